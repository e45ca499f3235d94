// What the installer substitutes may and may not do to the host store.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "installer/substitutes/hostsetup.h"
#include "platform/hoststore/hoststore.h"
#include "testing/tempenv.h"
#include "testing/usbids.h"

using namespace qvn;
using namespace qvn::hostsetup;

namespace {

void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("x");
}

}  // namespace

TEST(SetwrightHostSetup, FileDeletesStayInsideTheWindowsFolder)
{
    qvn::testing::TempEnv env;
    HostStore host(env.hostRoot());
    const QString win = host.windowsFolder();
    const QString outside = env.path() + "/outside.txt";
    touch(outside);
    touch(win + "system32/drivers/ftvspc.sys");
    QFile::link(env.path(), win + "system32/escape");

    EXPECT_EQ(scheduleDeleteAtRestart(host, outside), winerr::AccessDenied);
    EXPECT_EQ(scheduleDeleteAtRestart(host, win + "system32/../../outside.txt"), winerr::AccessDenied);
    EXPECT_EQ(scheduleDeleteAtRestart(host, win + "system32/escape/outside.txt"), winerr::AccessDenied);
    EXPECT_EQ(scheduleDeleteAtRestart(host, win + "system32/missing.sys"), winerr::FileNotFound);
    EXPECT_EQ(scheduleDeleteAtRestart(host, win + "system32/drivers/ftvspc.sys"), 0);
    EXPECT_TRUE(QFile::exists(win + "system32/drivers/ftvspc.sys"));  // not before the restart

    EXPECT_EQ(requestRestart(host, {"/t", "30", "/r"}), 0);
    EXPECT_FALSE(QFile::exists(win + "system32/drivers/ftvspc.sys"));
    EXPECT_TRUE(QFile::exists(outside));
    EXPECT_EQ(host.registry().stringValue("HKLM\\SOFTWARE\\QuorvaneHost", "RestartRequested"), "/t 30 /r");
}

TEST(SetwrightHostSetup, ReadOnlyHostRefusesEveryChange)
{
    qvn::testing::TempEnv env;
    QDir().mkpath(env.hostRoot());
    touch(env.hostRoot() + "/windows/system32/ftvspc.sys");
    touch(env.hostRoot() + "/READONLY");
    HostStore host(env.hostRoot());
    EXPECT_EQ(scheduleDeleteAtRestart(host, host.windowsFolder() + "system32/ftvspc.sys"),
              winerr::AccessDenied);
    EXPECT_EQ(requestRestart(host, {"/r"}), winerr::AccessDenied);
    EXPECT_EQ(installKitPackage(host, qvn::testing::sourceDir() +
                                          "/installer/substitutes/packages/SetupFbtDrivers64.msi"),
              msi::InstallFailure);
    EXPECT_TRUE(installDriverFolder(host, qvn::testing::sourceDir() + "/testing/drivers/QVNSERIAL") &
                DpFailedFlag);
}

TEST(SetwrightHostSetup, InfHardwareIdsAndVersion)
{
    const InfInfo info = readInf(qvn::testing::sourceDir() + "/testing/drivers/QvnFtdi/QVNFTDI.inf");
    EXPECT_EQ(info.version, "2.12.36.4");
    EXPECT_EQ(info.date, "03/15/2023");
    EXPECT_EQ(info.classGuid, "{36fc9e60-c465-11cf-8056-444553540000}");
    // The INF's hardware ids must follow the constants.
    EXPECT_EQ(info.hardwareIds, QStringList({"USB\\" + qvn::testing::vidPid(FTDI_VENDOR_ID, QVN_PRODUCT_ID_E),
                                             "USB\\" + qvn::testing::vidPid(FTDI_VENDOR_ID, QVN_PRODUCT_ID_G)}));
}
