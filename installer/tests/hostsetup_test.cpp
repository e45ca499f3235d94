// What the installer substitutes may and may not do to the host store.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include "installer/substitutes/hostsetup.h"
#include "platform/hoststore/hoststore.h"
#include "testing/smallfs.h"
#include "testing/tempenv.h"
#include "testing/usbids.h"

using namespace qvn;
using namespace qvn::hostsetup;

namespace {

// Creates the parent folders first, then writes the single byte "x" that later checks compare to
// see that a file was left untouched.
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
    // A symbolic link inside system32 that points at the folder holding outside.txt.
    QFile::link(env.path(), win + "system32/escape");

    // Three ways out of the Windows folder are each refused with AccessDenied: an absolute path
    // outside it, a ".." climb, and a link.
    EXPECT_EQ(scheduleDeleteAtRestart(host, outside), winerr::AccessDenied);
    EXPECT_EQ(scheduleDeleteAtRestart(host, win + "system32/../../outside.txt"), winerr::AccessDenied);
    EXPECT_EQ(scheduleDeleteAtRestart(host, win + "system32/escape/outside.txt"), winerr::AccessDenied);
    // A missing file inside the folder returns FileNotFound, which is distinct from a refusal.
    EXPECT_EQ(scheduleDeleteAtRestart(host, win + "system32/missing.sys"), winerr::FileNotFound);
    EXPECT_EQ(scheduleDeleteAtRestart(host, win + "system32/drivers/ftvspc.sys"), 0);
    EXPECT_TRUE(QFile::exists(win + "system32/drivers/ftvspc.sys"));  // not before the restart

    // The restart carries out the scheduled delete; the file outside is untouched. The arguments
    // are recorded joined by spaces.
    EXPECT_EQ(requestRestart(host, {"/t", "30", "/r"}), 0);
    EXPECT_FALSE(QFile::exists(win + "system32/drivers/ftvspc.sys"));
    EXPECT_TRUE(QFile::exists(outside));
    EXPECT_EQ(host.registry().stringValue("HKLM\\SOFTWARE\\QuorvaneHost", "RestartRequested"), "/t 30 /r");
}

// The READONLY marker exists before the HostStore is built, and every action below must fail with
// its own kind of error.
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
    // installDriverFolder returns a set of flags; failure is shown by the DpFailedFlag bit, not by
    // the whole value.
    EXPECT_TRUE(installDriverFolder(host, qvn::testing::sourceDir() + "/testing/drivers/QVNSERIAL") &
                DpFailedFlag);
}

// The same INF is parsed twice, once as the Latin-1 source and once re-encoded as UTF-16LE behind
// an FF FE byte-order mark, and both must give the same fields.
TEST(SetwrightHostSetup, InfHardwareIdsAndVersion)
{
    const QString source = qvn::testing::sourceDir() + "/testing/drivers/QvnFtdi/QVNFTDI.inf";
    QFile in(source);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QString text = QString::fromLatin1(in.readAll());
    // Many driver INF files are UTF-16 with a byte-order mark.
    QStringEncoder utf16(QStringEncoder::Utf16LE);
    QTemporaryDir dir;
    const QString wide = dir.filePath("QVNFTDI.inf");
    QFile out(wide);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // The byte-order mark comes first, followed by the re-encoded text.
    out.write("\xFF\xFE" + QByteArray(utf16(text)));
    out.close();

    for (const QString& path : {source, wide}) {
        // Names which of the two files a failure belongs to.
        SCOPED_TRACE(path.toStdString());
        const InfInfo info = readInf(path);
        EXPECT_EQ(info.version, "2.12.36.4");
        EXPECT_EQ(info.date, "03/15/2023");
        EXPECT_EQ(info.classGuid, "{36fc9e60-c465-11cf-8056-444553540000}");
        // The INF's hardware ids must follow the constants.
        EXPECT_EQ(info.hardwareIds, QStringList({"USB\\" + qvn::testing::vidPid(FTDI_VENDOR_ID, QVN_PRODUCT_ID_E),
                                                 "USB\\" + qvn::testing::vidPid(FTDI_VENDOR_ID, QVN_PRODUCT_ID_G)}));
    }
}

TEST(SetwrightHostSetup, DriverStoreNamesAndKitFilesStayInsideTheWindowsFolder)
{
    qvn::testing::TempEnv env;
    HostStore host(env.hostRoot());
    const QString win = host.windowsFolder();
    QDir().mkpath(win + "inf");
    const QString outside = env.hostRoot() + "/outside.txt";
    touch(outside);

    // A driver store entry whose copy is named by a path out of "inf".
    const QString storeKey = QString::fromLatin1(DriverPackagesKey) + "\\qvnserial.inf";
    // A stored OemInf that climbs out of "inf" is not reused. The install assigns the new name
    // oem0.inf inside the folder.
    host.registry().setString(storeKey, "OemInf", "../../outside.txt");
    const QString package = qvn::testing::sourceDir() + "/testing/drivers/QVNSERIAL";
    EXPECT_FALSE(installDriverFolder(host, package) & DpFailedFlag);
    const QString oem = host.registry().stringValue(storeKey, "OemInf");
    EXPECT_EQ(oem, "oem0.inf");
    EXPECT_TRUE(QFile::exists(win + "inf/oem0.inf"));
    // The bad name is planted again before the uninstall; the outside file must still hold "x"
    // afterwards, so the uninstall deleted nothing through that name.
    host.registry().setString(storeKey, "OemInf", "../../outside.txt");
    EXPECT_FALSE(uninstallDriverInf(host, package + "/qvnserial.inf") & DpFailedFlag);
    QFile f(outside);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "x");

    // A kit file to be written through a link that leads out of the folder.
    QDir().mkpath(env.path() + "/elsewhere");
    QDir().mkpath(win + "system32");
    // system32/drivers is made a link to a folder outside, so the kit install fails and must leave
    // nothing there.
    QFile::link(env.path() + "/elsewhere", win + "system32/drivers");
    EXPECT_EQ(installKitPackage(host, qvn::testing::sourceDir() +
                                          "/installer/substitutes/packages/SetupFbtDrivers64.msi"),
              msi::InstallFailure);
    EXPECT_FALSE(QFile::exists(env.path() + "/elsewhere/ftvspc.sys"));
    // Paths that do not exist yet, even several levels deep, are accepted and returned resolved.
    EXPECT_TRUE(insideWindowsFolder(host, win + "system32/new/deeper/file.sys").endsWith("file.sys"));
}

// A host beside a folder outside its Windows folder, for links leading out.
class SetwrightHostLinks : public ::testing::Test {
protected:
    // Member order matters: env is constructed before host, and host before win, because each
    // initializer uses the member before it.
    qvn::testing::TempEnv env;
    HostStore host{env.hostRoot()};
    const QString win = host.windowsFolder();
    const QString outside = env.path() + "/outside";

    void SetUp() override { QDir().mkpath(outside); }
};

TEST_F(SetwrightHostLinks, AreResolvedComponentByComponent)
{
    QDir().mkpath(win + "inf");
    QDir().mkpath(win + "system32/drivers");
    QFile::link(outside + "/new.sys", win + "system32/drivers/dangling-out.sys");
    QFile::link("../inf/new.inf", win + "system32/dangling-in.inf");
    QFile::link(outside, win + "linked-out");
    QFile::link("../../outside", win + "system32/up-out");
    QFile::link(win + "inf", win + "linked-in");
    QFile::link("loop-b", win + "loop-a");
    QFile::link("loop-a", win + "loop-b");
    QFile::link("..", win + "system32/parent");
    // Dangling links are judged by their targets: dangling-in resolves to inf/new.inf, and
    // dangling-out is refused. A loop is refused. "parent" resolves to the Windows folder, so
    // parent/inf/x.inf is accepted but parent/../outside/x climbs out. The Windows folder itself
    // ("system32/..") is refused too.
    struct Case {
        const char* path;
        QString expected;  // empty: refused
    } cases[] = {
        {"system32/drivers/dangling-out.sys", {}},
        {"system32/dangling-in.inf", win + "inf/new.inf"},
        {"linked-out/oem0.inf", {}},
        {"linked-out", {}},
        {"system32/up-out/file", {}},
        {"linked-in/oem0.inf", win + "inf/oem0.inf"},
        {"loop-a/file", {}},
        {"system32/parent/inf/x.inf", win + "inf/x.inf"},
        {"system32/parent/../outside/x", {}},
        {"system32/..", {}},
        {"system32/new/deeper/file.sys", win + "system32/new/deeper/file.sys"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(insideWindowsFolder(host, win + c.path), c.expected) << c.path;
}

TEST_F(SetwrightHostLinks, InstallersWriteNothingThroughOneLeadingOut)
{
    // The kit's driver file is a dangling link to a file outside.
    QDir().mkpath(win + "system32/drivers");
    // The kit's driver file path is a dangling link to a file outside, and the failure text must
    // name that file.
    QFile::link(outside + "/ftvspc.sys", win + "system32/drivers/ftvspc.sys");
    QString failure;
    EXPECT_EQ(installKitPackage(host, qvn::testing::sourceDir() +
                                          "/installer/substitutes/packages/SetupFbtDrivers64.msi",
                                &failure),
              msi::InstallFailure);
    EXPECT_TRUE(failure.contains("ftvspc.sys")) << failure.toStdString();

    // The "inf" folder is a link to a folder outside: no package copy and
    // no log lands there.
    QFile::link(outside, win + "inf");
    failure.clear();
    EXPECT_TRUE(installDriverFolder(host, qvn::testing::sourceDir() + "/testing/drivers/QVNSERIAL",
                                    &failure) &
                DpFailedFlag);
    EXPECT_FALSE(failure.isEmpty());
    // The outside folder must still hold no files, regular or system.
    EXPECT_EQ(QDir(outside).entryList(QDir::Files | QDir::System), QStringList());
}

TEST(SetwrightHostSetup, AFullDiskFailsEveryActionAndKeepsTheHost)
{
    // Skips where the small file system cannot be mounted rather than failing the test.
    qvn::testing::SmallFs fs(96);
    if (!fs.available())
        GTEST_SKIP() << "cannot mount a small file system here";
    HostStore host(fs.path() + "/host");
    const QString win = host.windowsFolder();
    touch(win + "system32/drivers/ftvspc.sys");
    // A delete is scheduled and the hive is saved while space remains, as a reference for the
    // final check.
    ASSERT_EQ(scheduleDeleteAtRestart(host, win + "system32/drivers/ftvspc.sys"), 0);
    const QString hive = fs.path() + "/host/registry/HKLM.reg";
    QFile f(hive);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();
    fs.fill();

    QString failure;
    // With the disk full the restart fails with WriteFault and gives a reason.
    EXPECT_EQ(requestRestart(host, {"/t", "30", "/r"}, &failure), winerr::WriteFault);
    EXPECT_FALSE(failure.isEmpty());
    // The failed restart did not carry out the scheduled delete.
    EXPECT_TRUE(QFile::exists(win + "system32/drivers/ftvspc.sys"));
    touch(win + "system32/ftvspc.sys");
    EXPECT_EQ(scheduleDeleteAtRestart(host, win + "system32/drivers/ftvspc.sys"), 0);  // no change
    failure.clear();
    EXPECT_EQ(installKitPackage(host, qvn::testing::sourceDir() +
                                          "/installer/substitutes/packages/SetupFbtDrivers64.msi",
                                &failure),
              msi::InstallFailure);
    EXPECT_FALSE(failure.isEmpty());
    failure.clear();
    EXPECT_TRUE(installDriverFolder(host, qvn::testing::sourceDir() + "/testing/drivers/QVNSERIAL",
                                    &failure) &
                DpFailedFlag);
    EXPECT_FALSE(failure.isEmpty());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The hive is byte-identical to before, so none of the failed actions left a partial write.
    EXPECT_EQ(f.readAll(), before);
}
