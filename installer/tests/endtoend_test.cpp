// Setwright with the real installer substitutes on a temporary host: the
// packages' state in the host store, their status and log extracts.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTableWidget>

#include "common/folders.h"
#include "installer/installerwindow.h"
#include "installer/substitutes/hostsetup.h"
#include "platform/hoststore/hoststore.h"
#include "platform/launcher.h"
#include "platform/wait.h"
#include "testing/fakes.h"
#include "testing/tempenv.h"
#include "testing/usbids.h"

using namespace qvn;
using namespace qvn::setwright;
using qvn::testing::FakeDialogs;

namespace {

// Registry prefix for device entries in the host store; the setup writes under EnumKey +
// LinkvaroId, and the uninstall check reads the "Driver" value back from the same key.
const QString EnumKey = QStringLiteral("HKLM\\SYSTEM\\CurrentControlSet\\Enum\\");
// A Linkvaro's hardware id; testing/drivers/QVNSERIAL/qvnserial.inf must list it.
const QString LinkvaroHardwareId = "USB\\" + qvn::testing::vidPid(SILABS_VENDOR_ID, QVN_PRODUCT_ID_A);
// Instance id is the hardware id plus "\\0001"; the log checks below expect it in "Installed on
// ..." and "Driver removed from ..." lines.
const QString LinkvaroId = LinkvaroHardwareId + "\\0001";

// Returns an empty array when the file cannot be opened, so a contains() check on a missing log
// simply fails.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Uses a real ProcessLauncher, so the installer substitutes in binDir actually run. Each test gets
// a fresh temporary environment and host store, and start() builds the window.
class SetwrightEndToEnd : public ::testing::Test {
protected:
    qvn::testing::TempEnv env;
    QString drivers;
    std::unique_ptr<HostStore> host;
    FakeDialogs dialogs;
    ProcessLauncher launcher;
    std::unique_ptr<InstallerWindow> w;

    void SetUp() override
    {
        // Empties the shared driver tables so rows loaded by an earlier test in the same process
        // cannot carry over.
        driverTables().clear();  // as at program start
        drivers = GetDriversFolder();
        // The packages are copied into the drivers folder, so preinstall.txt and the log extracts
        // are written to a throwaway copy and not to the source tree.
        qvn::testing::copyTree(qvn::testing::sourceDir() + "/testing/drivers", drivers);
        host = std::make_unique<HostStore>(env.hostRoot());
        // A Linkvaro that was plugged in once, without its driver.
        host->registry().setString(EnumKey + LinkvaroId, "DeviceDesc", "Linkvaro radio interface");
        // The revision-specific id comes first and the plain id second. The plain id is the one
        // the package's INF has to list for the install to reach this device.
        host->registry().setValue(EnumKey + LinkvaroId, "HardwareID",
                                  RegValue::makeMultiString({LinkvaroHardwareId + "&REV_0100",
                                                             LinkvaroHardwareId}));
        // Present is 0: the device is known to the host but not attached.
        host->registry().setValue(EnumKey + LinkvaroId, "Present", RegValue::makeDWord(0));
        // This line exists before the window starts; the test later checks that it is not in any
        // extract, so extracts begin at start-up.
        hostsetup::appendLog(hostsetup::deviceLogPath(*host), {"line before start-up"});
    }

    // Each call replaces the previous window, which lets one test act as several program runs. It
    // returns FormCreate's result: false when a command-line action ends the program, true when
    // the window stays open.
    bool start(const QStringList& args = {})
    {
        w = std::make_unique<InstallerWindow>(*host, dialogs, launcher, drivers,
                                              qvn::testing::binDir() + "/");
        // Shortens the hold on each busy text so the tests do not sit through the real pauses.
        w->busyPauseSeconds = 0.01;
        return w->FormCreate(args);
    }

    // Finds the row by its name in column 2 and returns -1 when no row matches, so a missing row
    // fails any comparison with a status.
    int code(const QString& name) const
    {
        for (int i = 0; i < w->rowCount(); ++i)
            if (w->List->item(i, 2)->text() == name)
                return w->RowStatusCodes[i];
        return -1;
    }

    // ListClick on column 2 toggles a row's mark. Only rows whose mark disagrees with the wanted
    // list are clicked, which leaves exactly the wanted rows marked; names that match no row are
    // ignored.
    void selectOnly(const QStringList& wanted)
    {
        for (int i = 0; i < w->rowCount(); ++i)
            if ((w->mark(i) == 1) != wanted.contains(w->List->item(i, 2)->text()))
                w->ListClick(i, 2);
    }

    quint32 restarts() const
    {
        // An absent RestartCount counts as 0, so a host that never restarted reads as zero.
        return host->registry()
            .value("HKLM\\SOFTWARE\\QuorvaneHost", "RestartCount")
            .value_or(RegValue::makeDWord(0))
            .dword();
    }

    // The restart is not waited for: give it a moment to record itself.
    bool waitForRestarts(quint32 n) const
    {
        // Returns false if the count is not reached within waitFor's limit; the callers assert on
        // that result.
        return qvn::waitFor(10000, [&] { return restarts() >= n; });
    }
};

}  // namespace

TEST_F(SetwrightEndToEnd, InstallThenUninstallPackages)
{
    ASSERT_TRUE(start());
    // The fixture's host has no driver store entries, so both packages start as not installed.
    EXPECT_EQ(code("QVNSERIAL"), status::NotInstalled);
    EXPECT_EQ(code("QVNFTDI"), status::NotInstalled);

    selectOnly({"QVNSERIAL", "QVNFTDI"});
    w->installClick();
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join('\n').toStdString();
    // The known Linkvaro now has the package's driver; the FTDI package
    // waits for its devices.
    EXPECT_EQ(code("QVNSERIAL"), status::Installed);
    // Row 0 is QVNSERIAL. The driver version read back from the host must match the package's INF
    // after the install.
    EXPECT_EQ(w->RowVersions[0].Drv, "6.7.4.261");
    // No device with the FTDI package's ids is known to the host.
    EXPECT_EQ(code("QVNFTDI"), status::PlugInToFinish);
    // The package folder is spelled QvnFtdi, unlike the row name QVNFTDI; files are looked up by
    // the folder's spelling.
    EXPECT_TRUE(QFile::exists(drivers + "QvnFtdi/preinstall.txt"));

    // Each package's log extracts hold its own lines only.
    const QByteArray serialLog1 = readAll(drivers + "QVNSERIAL/log1.txt");
    EXPECT_TRUE(serialLog1.contains("QVNSERIAL")) << serialLog1.constData();
    EXPECT_TRUE(serialLog1.contains("Installed on " + LinkvaroId.toLatin1()));
    EXPECT_FALSE(serialLog1.contains("line before start-up"));
    EXPECT_FALSE(serialLog1.contains("QvnFtdi"));
    // log1.txt and log2.txt carry different extracts: the INF version line in one, the installer's
    // result in the other.
    EXPECT_TRUE(readAll(drivers + "QvnFtdi/log1.txt").contains("QVNFTDI.inf version 2.12.36.4"));
    EXPECT_TRUE(readAll(drivers + "QVNSERIAL/log2.txt").contains("SUCCESS:qvnserial.inf"));
    EXPECT_TRUE(readAll(drivers + "QvnFtdi/log2.txt").contains("not known yet"));

    // Rows are selected again because the window clears the mark of rows it installed.
    selectOnly({"QVNSERIAL", "QVNFTDI"});
    w->uninstallClick();
    EXPECT_EQ(code("QVNSERIAL"), status::NotInstalled);
    EXPECT_EQ(code("QVNFTDI"), status::NotInstalled);
    EXPECT_FALSE(QFile::exists(drivers + "QvnFtdi/preinstall.txt"));
    EXPECT_FALSE(host->registry().value(EnumKey + LinkvaroId, "Driver").has_value());
    EXPECT_TRUE(readAll(drivers + "QVNSERIAL/log1.txt").contains("Driver removed from " + LinkvaroId.toLatin1()));
    // No oem*.inf copies remain in the host's inf folder after the uninstall.
    EXPECT_TRUE(QDir(env.hostRoot() + "/windows/inf").entryList({"oem*.inf"}).isEmpty());
    // None of these packages asks for a restart, on install or on uninstall.
    EXPECT_EQ(restarts(), 0u);
}

TEST_F(SetwrightEndToEnd, ReadOnlyHostRefusesTheInstall)
{
    ASSERT_TRUE(start());
    // The READONLY marker is created after start(). Created before it, the window would refuse to
    // start at all, as the window tests show.
    QFile(env.hostRoot() + "/READONLY").open(QIODevice::WriteOnly);
    selectOnly({"QVNSERIAL"});
    w->installClick();
    EXPECT_EQ(code("QVNSERIAL"), status::NotInstalled);
    EXPECT_FALSE(QFile::exists(drivers + "QVNSERIAL/preinstall.txt"));
    // The refusal reaches the package's log2.txt as the host's error text.
    EXPECT_TRUE(readAll(drivers + "QVNSERIAL/log2.txt").contains("Access is denied"));
}

TEST_F(SetwrightEndToEnd, PortSplitterFromTheCommandLine)
{
    const QString sys = env.hostRoot() + "/windows/system32/";
    // The confirmation for the port splitter is answered No.
    dialogs.buttons = {id::No};
    EXPECT_FALSE(start({"INSTALL", "PORTSPLIT"}));
    EXPECT_FALSE(QFile::exists(sys + "drivers/ftvspc.sys"));
    // A short wait only, because any restart would record itself asynchronously and must be given
    // time to appear.
    EXPECT_FALSE(qvn::waitFor(1000, [&] { return restarts() > 0; }));
    // The registry hive on disk gains no FTVSPCENUM entry after the refusal.
    EXPECT_EQ(readAll(env.hostRoot() + "/registry/HKLM.reg").contains("FTVSPCENUM"), false);

    dialogs.buttons = {id::Yes};
    EXPECT_FALSE(start({"INSTALL", "PORTSPLIT"}));
    EXPECT_TRUE(QFile::exists(sys + "drivers/ftvspc.sys"));
    EXPECT_TRUE(QFile::exists(sys + "ftvspcenum.sys"));
    // A Yes answer installs the kit files and requests one restart.
    ASSERT_TRUE(waitForRestarts(1));
    EXPECT_EQ(restarts(), 1u);

    // The kit's bus device reports 1.7.2.4 against the INF's 1.7.2.5: installed.
    ASSERT_TRUE(start());
    EXPECT_EQ(code("PORTSPLIT"), status::Installed);

    dialogs.buttons = {id::Yes};
    // Uninstalling also ends the program and requests a second restart.
    EXPECT_FALSE(start({"UNINSTALL", "PORTSPLIT"}));
    ASSERT_TRUE(waitForRestarts(2));
    // The restart of the host's Windows deletes the driver files.
    EXPECT_TRUE(qvn::waitFor(10000, [&] {
        return !QFile::exists(sys + "drivers/ftvspc.sys") && !QFile::exists(sys + "ftvspcenum.sys");
    }));
    // A fresh run reads the host again after the restart has removed the files.
    ASSERT_TRUE(start());
    EXPECT_EQ(code("PORTSPLIT"), status::NotInstalled);
}
