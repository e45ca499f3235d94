// Opening a port by its COM name on a machine whose devices come from the
// udev source: a sysfs of the test's own (umockdev), whose tty nodes are
// pseudo-terminals the test reads at their far end.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "platform/devices/udevdevicesource.h"
#include "platform/hoststore/devicestore.h"
#include "platform/hoststore/hoststore.h"
#include "platform/serial/ptyport.h"
#include "platform/serial/qtserialport.h"
#include "testing/tempenv.h"
#include "testing/umockdevbed.h"

using namespace qvn;
using qvn::testing::Testbed;

namespace {

// The CP210x bridge of cp210x.umockdev without its root hub (which stays
// plugged in), its tty renamed: the same bridge plugged in again and given
// another node by the kernel.
QByteArray bridgeOn(const QByteArray& tty, int minor)
{
    QFile f(qvn::testing::sourceDir() + "/testing/umockdev/cp210x.umockdev");
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray text = f.readAll();
    text.truncate(text.indexOf("P: /devices/pci0000:00/0000:00:14.0/usb1\n"));
    text.replace("ttyUSB0", tty);
    text.replace("MINOR=0", "MINOR=" + QByteArray::number(minor));
    return text;
}

const QByteArray kBridgeDevice = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2";
const QList<QByteArray> kBridgeTree = {kBridgeDevice, kBridgeDevice + "/1-2:1.0",
                                       kBridgeDevice + "/1-2:1.0/ttyUSB0",
                                       kBridgeDevice + "/1-2:1.0/ttyUSB0/tty/ttyUSB0"};

// What reached a tty's far end within ms milliseconds.
QByteArray farEndReads(int fd, int ms)
{
    QByteArray got;
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, ms) > 0 && (p.revents & POLLIN)) {
        char buf[256];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        got.append(buf, qsizetype(n));
        ms = 50;
    }
    return got;
}

class SerialOverUdev : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!qvn::testing::underUmockdev())
            GTEST_SKIP() << "needs umockdev-run";
    }
};

}  // namespace

// The bridge is unplugged and plugged in again, and the kernel gives it
// another tty; no device walk runs in between. Opening its COM name reaches
// the new node, not the one the last walk left in the COM name map.
TEST_F(SerialOverUdev, APortPluggedInAgainOnAnotherNodeIsOpenedThereByItsComName)
{
    Testbed tb;
    ASSERT_TRUE(tb.load("cp210x.umockdev"));
    qvn::testing::TempEnv env;
    HostStore host(env.hostRoot());
    UdevDeviceSource source(UdevDeviceSource::Kernel{"6.1.0-test", "9-29-2023"});
    host.devices().addSource(&source);
    host.devices().beginWalk();
    ASSERT_EQ(host.devices().nodeForComName("COM1"), "/dev/ttyUSB0");
    // A simulator's pseudo-terminal in the same map stays reachable.
    PtyPort sim(host, "COM40");
    ASSERT_TRUE(sim.isValid());

    const int oldEnd = tb.ttyFarEnd("/dev/ttyUSB0");
    ASSERT_GE(oldEnd, 0);
    QtSerialPort port(host);
    ASSERT_TRUE(port.open("COM1")) << port.errorString().toStdString();
    ASSERT_TRUE(port.write("a"));
    ASSERT_EQ(farEndReads(oldEnd, 2000), "a");
    port.close();

    // Unplugged as the kernel does it: each remove event before its entry goes.
    for (auto it = kBridgeTree.rbegin(); it != kBridgeTree.rend(); ++it) {
        tb.uevent(*it, "remove");
        tb.remove(*it);
    }
    ASSERT_TRUE(tb.loadText(bridgeOn("ttyUSB1", 1)));
    const int newEnd = tb.ttyFarEnd("/dev/ttyUSB1");
    ASSERT_GE(newEnd, 0);

    // The events may take a moment to reach the source's monitor.
    QByteArray atNew;
    for (int i = 0; i < 50 && atNew.isEmpty(); ++i) {
        if (port.open("COM1") && port.write("b"))
            atNew = farEndReads(newEnd, 100);
        port.close();
        if (atNew.isEmpty())
            QThread::msleep(20);
    }
    EXPECT_EQ(atNew, "b");
    EXPECT_EQ(farEndReads(oldEnd, 0), "");
    EXPECT_EQ(host.devices().nodeForComName("COM1"), "/dev/ttyUSB1");

    // The walk on opening left the simulator's entry alone.
    QtSerialPort simPort(host);
    ASSERT_TRUE(simPort.open("COM40")) << simPort.errorString().toStdString();
    ASSERT_TRUE(simPort.write("c"));
    for (int i = 0; i < 100 && sim.bytesAvailable() == 0; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    EXPECT_EQ(sim.readAll(), "c");
}
