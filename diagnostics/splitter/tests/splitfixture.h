#pragma once
// A fake machine for the splitter: a host with serial ports and interface
// devices, fake serial ports, a fake kit, scripted dialogs.
#include <gtest/gtest.h>

#include "common/qvnconstants.h"
#include "diagnostics/splitter/splitengine.h"
#include "platform/bundle.h"
#include "platform/hoststore/devicestore.h"
#include "platform/hoststore/hoststore.h"
#include "platform/serial/fakeserialport.h"
#include "platform/vport/fakeportkit.h"
#include "testing/fakes.h"
#include "testing/tempenv.h"

namespace qvn::caldera::test {

class SplitFixture : public ::testing::Test {
protected:
    SplitFixture()
    {
        platform.serial = &serial;
        platform.vport = &kit;
        kit.setHost(platform.host.get());
        SplitWaits = {2, 1, 3, 1, 2, 1};
    }
    ~SplitFixture() override { SplitWaits = SplitTimings{}; }

    HostStore& host() { return *platform.host; }
    // A present USB device with its port in the map.
    void addDevice(const QString& instance, const QString& friendly, const QString& node,
                   const QString& com)
    {
        const QString key = QString(DeviceStore::EnumKey) + "\\" + instance;
        host().registry().setString(key, "FriendlyName", friendly);
        host().registry().setValue(key, "Present", RegValue::makeDWord(1));
        host().registry().setValue(key, "DevNodeStatus", RegValue::makeDWord(0x0180600a));
        host().devices().setComName(node, com);
        serial.addDevice(com);
    }
    // A Linkvaro interface (Silicon Labs id, product A) on com.
    void addLinkvaro(const QString& com, const QString& serialNo = "0001")
    {
        addDevice(QString("USB\\VID_10C4&PID_%1\\%2").arg(QVN_PRODUCT_ID_A, 4, 16, QChar('0')).toUpper().arg(serialNo),
                  "Linkvaro (" + com + ")", "/dev/ttyUSB" + serialNo, com);
    }
    // The virtual ports as the probe opens them.
    void addVirtualPorts(const QStringList& names)
    {
        for (const QString& n : names)
            serial.addDevice(n);
    }

    qvn::testing::TempEnv env;
    qvn::testing::FakePlatform platform{env.hostRoot()};
    qvn::testing::FakeDialogs* dialogs = platform.fakeDialogs;
    qvn::testing::FakeLauncher* launcher = platform.fakeLauncher;
    FakeSerialPortFactory serial;
    FakePortKit kit{nullptr};
};

}  // namespace qvn::caldera::test
