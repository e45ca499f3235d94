// The installer window against scripted dialogs and a recording launcher.
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTableWidget>
#include <QTest>

#include "common/folders.h"
#include "platform/files/savefile.h"
#include "installer/installerwindow.h"
#include "platform/hoststore/hoststore.h"
#include "testing/fakes.h"
#include "testing/tempenv.h"
#include "testing/usbids.h"

using namespace qvn;
using namespace qvn::setwright;
using qvn::testing::FakeDialogs;
using qvn::testing::FakeLauncher;

namespace {

// Programs launched by the window are named under this folder; started() strips it for readable
// expectations.
const QString Prog = QStringLiteral("/prog/");

// Unlike the end-to-end fixture, the launcher is fake: it records each start and can script exit
// codes, failures and an onStart hook.
class SetwrightWindow : public ::testing::Test {
protected:
    qvn::testing::TempEnv env;
    QString drivers;
    std::unique_ptr<HostStore> host;
    FakeDialogs dialogs;
    FakeLauncher launcher;
    std::unique_ptr<InstallerWindow> w;

    void SetUp() override
    {
        driverTables().clear();  // as at program start
        drivers = GetDriversFolder();
        qvn::testing::copyTree(qvn::testing::sourceDir() + "/testing/drivers", drivers);
        // The device log holds one old line before start-up, so tests can tell new lines from old
        // ones.
        QDir().mkpath(env.hostRoot() + "/windows/inf");
        QFile log(env.hostRoot() + "/windows/inf/setupapi.dev.log");
        log.open(QIODevice::WriteOnly);
        log.write("old line\r\n");
    }

    // Writes through a separate HostStore on the same root before start(). is64 decides whether
    // dpinst64 or dpinst32 is launched.
    void setVersion(const QString& version, bool is64 = true)
    {
        HostStore h(env.hostRoot());
        h.registry().setString("HKLM\\SOFTWARE\\QuorvaneHost", "WindowsVersion", version);
        h.registry().setValue("HKLM\\SOFTWARE\\QuorvaneHost", "Is64Bit", RegValue::makeDWord(is64 ? 1 : 0));
    }

    bool start(const QStringList& args = {})
    {
        // A fresh HostStore each time, so values written by setVersion are read.
        host = std::make_unique<HostStore>(env.hostRoot());
        w = std::make_unique<InstallerWindow>(*host, dialogs, launcher, drivers, Prog);
        w->busyPauseSeconds = 0.01;
        return w->FormCreate(args);
    }

    // Returns -1 when no row has the name.
    int row(const QString& name) const
    {
        for (int i = 0; i < w->rowCount(); ++i)
            if (w->List->item(i, 2)->text() == name)
                return i;
        return -1;
    }

    // Each entry is the number in column 0 and the name in column 2, e.g. "1 QVNSERIAL".
    QStringList names() const
    {
        QStringList out;
        for (int i = 0; i < w->rowCount(); ++i)
            out << w->List->item(i, 0)->text() + " " + w->List->item(i, 2)->text();
        return out;
    }

    // Leaves exactly the named rows selected.
    void selectOnly(const QStringList& wanted)
    {
        for (int i = 0; i < w->rowCount(); ++i)
            if ((w->mark(i) == 1) != wanted.contains(w->List->item(i, 2)->text()))
                w->ListClick(i, 2);
    }

    QString preinstall(const QString& folder) const { return drivers + folder + "/preinstall.txt"; }

    // Each launch becomes the program relative to Prog, its arguments, and " (no wait)" when the
    // window did not wait for it, e.g. "shutdown /t 30 /r (no wait)".
    QStringList started() const
    {
        QStringList out;
        for (const auto& s : launcher.starts)
            out << s.program.mid(Prog.size()) + (s.args.isEmpty() ? "" : " " + s.args.join(' ')) +
                       (s.wait ? "" : " (no wait)");
        return out;
    }
};

}  // namespace

TEST_F(SetwrightWindow, WithoutAdministratorRightsTheProgramEnds)
{
    // The READONLY marker at start-up ends the program with the administrator message and no rows.
    QFile(env.hostRoot() + "/READONLY").open(QIODevice::WriteOnly);
    EXPECT_FALSE(start());
    EXPECT_EQ(dialogs.texts(), QStringList{"Run this program \"AS ADMINISTRATOR\""});
    EXPECT_EQ(w->rowCount(), 0);
}

// The default host version lists three rows, all marked and shown pink as not installed. Version
// 5.1.2600 replaces PORTSPLIT with QVNXPONLY.
TEST_F(SetwrightWindow, ListsThePackagesForTheWindowsVersion)
{
    ASSERT_TRUE(start());
    EXPECT_EQ(names(), QStringList({"1 QVNSERIAL", "2 QVNFTDI", "3 PORTSPLIT"}));
    EXPECT_EQ(w->List->item(1, 3)->text(), "FmqzDebrik-R2 programmer,Flashor-Q");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(w->RowStatusCodes[i], status::NotInstalled);
        EXPECT_EQ(w->mark(i), 1);
        EXPECT_EQ(w->List->item(i, 2)->background().color(), QColor(255, 183, 219));
    }
    EXPECT_EQ(w->RowVersions[0].Inf, "6.7.4.261");
    EXPECT_EQ(w->RowVersions[2].Inf, "1.7.2.5");

    setVersion("5.1.2600");
    ASSERT_TRUE(start());
    EXPECT_EQ(names(), QStringList({"1 QVNSERIAL", "2 QVNFTDI", "3 QVNXPONLY"}));
}

// Without the list the window stays open but empty, and Install launches nothing.
TEST_F(SetwrightWindow, MissingDriverListGivesAnEmptyWindow)
{
    QFile::remove(drivers + "qvndrivers.csv");
    ASSERT_TRUE(start());
    EXPECT_EQ(dialogs.texts(), QStringList{"Can not find:  " + drivers + "qvndrivers.csv"});
    EXPECT_EQ(w->rowCount(), 0);
    w->installClick();
    EXPECT_TRUE(launcher.starts.isEmpty());
}

TEST_F(SetwrightWindow, InstallRunsTheInstallerAndRecordsOnlyWhatSucceeded)
{
    ASSERT_TRUE(start());
    selectOnly({"QVNSERIAL", "QVNFTDI"});
    QStringList alerts;
    // Runs during each launch, when starts already holds that launch. A size of 1 therefore means
    // the first package, whose installer succeeds; the second gets exit code 1.
    launcher.onStart = [&](const FakeLauncher::Start&) {
        alerts << w->alert->text();
        EXPECT_TRUE(w->installButton->isHidden());
        EXPECT_FALSE(w->viewlogb->isHidden());
        // The second package's installer fails.
        launcher.exitCode = launcher.starts.size() == 1 ? 0 : 1;
    };
    w->installClick();
    EXPECT_EQ(started(), QStringList({"dpinst64 /f /q /sa /sw /se /path " + drivers + "QVNSERIAL/",
                                      "dpinst64 /f /q /sa /sw /se /path " + drivers + "QvnFtdi/"}));
    EXPECT_EQ(alerts, QStringList({"Installing driver: QVNSERIAL", "Installing driver: QVNFTDI"}));
    // preinstall.txt holds the INF version and is written only for the package whose installer
    // succeeded.
    EXPECT_EQ(readFirstLine(preinstall("QVNSERIAL")), "6.7.4.261");
    EXPECT_FALSE(QFile::exists(preinstall("QvnFtdi")));
    // Nothing new in the device log: no log1.txt, an empty log2.txt.
    EXPECT_FALSE(QFile::exists(drivers + "QVNSERIAL/log1.txt"));
    EXPECT_TRUE(QFile::exists(drivers + "QVNSERIAL/log2.txt"));
    // After the refresh: plug in to finish, not selected; the failed one stays selected.
    EXPECT_EQ(w->RowStatusCodes[row("QVNSERIAL")], status::PlugInToFinish);
    EXPECT_EQ(w->mark(row("QVNSERIAL")), 0);
    EXPECT_EQ(w->List->item(row("QVNSERIAL"), 2)->background().color(), QColor(128, 255, 255));
    EXPECT_EQ(w->RowStatusCodes[row("QVNFTDI")], status::NotInstalled);
    EXPECT_FALSE(w->installButton->isHidden());
    EXPECT_EQ(w->alert->text(), "");
    EXPECT_FALSE(w->busy());
}

TEST_F(SetwrightWindow, FilesThatCannotBeWrittenAreReported)
{
    // Folders in the way of "preinstall.txt" and "log2.txt".
    ASSERT_TRUE(QDir().mkpath(preinstall("QVNSERIAL")));
    ASSERT_TRUE(QDir().mkpath(drivers + "QVNSERIAL/log2.txt"));
    ASSERT_TRUE(start());
    selectOnly({"QVNSERIAL"});
    w->installClick();
    const QString reason = QString::fromLocal8Bit(strerror(EISDIR));
    EXPECT_EQ(dialogs.texts(), QStringList({cannotCreateFileText(preinstall("QVNSERIAL"), reason),
                                            cannotCreateFileText(drivers + "QVNSERIAL/log2.txt", reason)}));
    EXPECT_TRUE(QFileInfo(preinstall("QVNSERIAL")).isDir());
    EXPECT_FALSE(w->busy());
}

TEST_F(SetwrightWindow, UpdateFromWebInstallsTheSameWay32Bit)
{
    // A 32-bit host; the update button takes the same path as Install, with dpinst32.
    setVersion("6.1.7601", false);
    ASSERT_TRUE(start());
    selectOnly({"QVNSERIAL"});
    w->updateButton->click();
    EXPECT_EQ(started(), QStringList({"dpinst32 /f /q /sa /sw /se /path " + drivers + "QVNSERIAL/"}));
    EXPECT_TRUE(QFile::exists(preinstall("QVNSERIAL")));
}

TEST_F(SetwrightWindow, MissingInstallerIsReportedAndTheWindowReturnsToIdle)
{
    ASSERT_TRUE(start());
    // The first launch fails, and no later row is tried even though every row is marked.
    launcher.succeed = false;
    w->installClick();
    EXPECT_EQ(dialogs.texts(), QStringList{"Can not start: " + Prog + "dpinst64"});
    EXPECT_EQ(launcher.starts.size(), 1);
    EXPECT_FALSE(QFile::exists(preinstall("QVNSERIAL")));
    EXPECT_FALSE(w->busy());
    EXPECT_FALSE(w->uninstallButton->isHidden());
}

TEST_F(SetwrightWindow, MissingDeviceLogIsReportedForEachPackage)
{
    // The device log is missing: one dialog per package, yet both installers still run.
    QFile::remove(env.hostRoot() + "/windows/inf/setupapi.dev.log");
    ASSERT_TRUE(start());
    selectOnly({"QVNSERIAL", "QVNFTDI"});
    w->installClick();
    const QString text = "Can not find: " + env.hostRoot() + "/windows/inf/setupapi.dev.log";
    EXPECT_EQ(dialogs.texts(), QStringList({text, text}));
    EXPECT_EQ(launcher.starts.size(), 2);
    EXPECT_FALSE(QFile::exists(drivers + "QVNSERIAL/log2.txt"));
    EXPECT_EQ(w->RowStatusCodes[row("QVNFTDI")], status::PlugInToFinish);
}

TEST_F(SetwrightWindow, UninstallRunsTheInstallerForEachInfAndForgetsThePreinstall)
{
    // Every INF in the folder is uninstalled, whatever the case of its extension.
    QFile(preinstall("QVNSERIAL")).open(QIODevice::WriteOnly);
    QFile(drivers + "QVNSERIAL/second.INF").open(QIODevice::WriteOnly);
    ASSERT_TRUE(start());
    selectOnly({"QVNSERIAL"});
    w->uninstallClick();
    const QString sw = "dpinst64 /f /q /sa /sw /se /d /u " + drivers + "QVNSERIAL/";
    EXPECT_EQ(started(), QStringList({sw + "qvnserial.inf", sw + "second.INF"}));
    EXPECT_FALSE(QFile::exists(preinstall("QVNSERIAL")));
}

TEST_F(SetwrightWindow, PortSplitterInstallAskedInTheWindow)
{
    ASSERT_TRUE(start());
    selectOnly({"PORTSPLIT"});
    // No leaves everything untouched; exactly one Yes/No question is asked.
    dialogs.buttons = {id::No};
    w->installClick();
    EXPECT_TRUE(launcher.starts.isEmpty());
    EXPECT_FALSE(QFile::exists(preinstall("PORTSPLIT")));
    ASSERT_EQ(dialogs.calls.size(), 1);
    EXPECT_EQ(dialogs.calls[0].caption, "Confirm");
    EXPECT_EQ(dialogs.calls[0].text, "Install COM port splitter drivers (restart will be required)?");
    EXPECT_EQ(dialogs.calls[0].flags, mb::IconInformation | mb::YesNo);

    // With Yes, the ordinary package goes first, then the kit, then a restart that is not waited
    // for; the window minimizes.
    selectOnly({"PORTSPLIT", "QVNSERIAL"});
    dialogs.buttons = {id::Yes};
    w->installClick();
    EXPECT_EQ(started(), QStringList({"dpinst64 /f /q /sa /sw /se /path " + drivers + "QVNSERIAL/",
                                      "msiexec /i " + Prog + "SetupFbtDrivers64.msi",
                                      "shutdown /t 30 /r (no wait)"}));
    EXPECT_EQ(readFirstLine(preinstall("PORTSPLIT")), "1.7.2.5");
    EXPECT_TRUE(w->isMinimized());
}

TEST_F(SetwrightWindow, CommandLineUninstallRunsEveryStepInOrder)
{
    QFile(preinstall("PORTSPLIT")).open(QIODevice::WriteOnly);
    // Lower-case arguments are accepted. Kit removal, each INF and four scheduled file deletes run
    // before the restart.
    EXPECT_FALSE(start({"uninstall", "portsplit"}));
    const QString sw = "dpinst64 /f /q /sa /sw /se /d /u " + drivers + "PORTSPLIT/";
    const QString sys = env.hostRoot() + "/windows/system32/";
    EXPECT_EQ(started(), QStringList({"msiexec /q /norestart /x " + Prog + "SetupFbtDrivers64.msi",
                                      sw + "ftvserial.inf", sw + "ftvspcenum.inf",
                                      "movefile /nobanner " + sys + "drivers/ftvspc.sys ",
                                      "movefile /nobanner " + sys + "drivers/ftvspcenum.sys ",
                                      "movefile /nobanner " + sys + "ftvspc.sys ",
                                      "movefile /nobanner " + sys + "ftvspcenum.sys ",
                                      "shutdown /t 30 /r (no wait)"}));
    EXPECT_EQ(launcher.starts[3].args.value(2), "");  // no destination: delete at restart
    EXPECT_FALSE(QFile::exists(preinstall("PORTSPLIT")));
}

TEST_F(SetwrightWindow, CommandLineAnswers)
{
    // No: nothing runs, no restart, the program ends.
    dialogs.buttons = {id::No};
    EXPECT_FALSE(start({"INSTALL", "PORTSPLIT"}));
    EXPECT_TRUE(launcher.starts.isEmpty());

    // A failed kit install schedules no restart.
    launcher.exitCode = 1;
    EXPECT_FALSE(start({"INSTALL", "PORTSPLIT"}));
    EXPECT_EQ(started(), QStringList{"msiexec /i " + Prog + "SetupFbtDrivers64.msi"});

    launcher.starts.clear();
    // "DELETE" also ends the program, while "/I" with a quoted device id keeps the window open.
    // Neither launches anything.
    EXPECT_FALSE(start({"DELETE", "PORTSPLIT"}));
    EXPECT_TRUE(start({"/I", "\"USB\\" + qvn::testing::vidPid(SILABS_VENDOR_ID, QVN_PRODUCT_ID_A) + "\\0001\""}));
    EXPECT_TRUE(launcher.starts.isEmpty());

    // No "PORTSPLIT" row on Windows XP: nothing to remove, no question.
    setVersion("5.1.2600", false);
    const int questions = int(dialogs.calls.size());
    EXPECT_FALSE(start({"UNINSTALL", "PORTSPLIT"}));
    EXPECT_TRUE(launcher.starts.isEmpty());
    EXPECT_EQ(dialogs.calls.size(), questions);
}

TEST_F(SetwrightWindow, ViewLogOpensTheSelectedRowsLogs)
{
    ASSERT_TRUE(start());
    // With no row marked, View log opens nothing.
    selectOnly({});
    QFile(drivers + "QVNSERIAL/log2.txt").open(QIODevice::WriteOnly);
    QFile(drivers + "QvnFtdi/log1.txt").open(QIODevice::WriteOnly);
    QFile(drivers + "QvnFtdi/log2.txt").open(QIODevice::WriteOnly);
    w->viewlogbClick();
    EXPECT_TRUE(launcher.documents.isEmpty());
    selectOnly({"QVNSERIAL", "QVNFTDI", "PORTSPLIT"});
    // For each marked row, log1.txt is opened if it exists, else log2.txt; rows with neither open
    // nothing.
    w->viewlogbClick();
    EXPECT_EQ(launcher.documents,
              QStringList({drivers + "QVNSERIAL/log2.txt", drivers + "QvnFtdi/log1.txt"}));
}

TEST_F(SetwrightWindow, WhileBusyClicksAndClosingAreRefused)
{
    ASSERT_TRUE(start());
    selectOnly({"QVNSERIAL"});
    bool closed = true;
    int markDuring = -1;
    // During a launch, a click on a row is ignored (QVNFTDI stays unmarked) and closing is
    // refused. After the install, closing is accepted.
    launcher.onStart = [&](const FakeLauncher::Start&) {
        w->ListClick(row("QVNFTDI"), 1);
        markDuring = w->mark(row("QVNFTDI"));
        QCloseEvent e;
        QCoreApplication::sendEvent(w.get(), &e);
        closed = e.isAccepted();
    };
    w->installClick();
    EXPECT_EQ(markDuring, 0);
    EXPECT_FALSE(closed);
    QCloseEvent after;
    QCoreApplication::sendEvent(w.get(), &after);
    EXPECT_TRUE(after.isAccepted());
}

TEST_F(SetwrightWindow, BusyTextsStayAtLeastTheirPause)
{
    ASSERT_TRUE(start());
    // With a 1.5 s pause the first launch comes after two texts (at least 2 × 1450 ms) and the
    // second after one. The bounds leave a margin below 3000 and 1500.
    w->busyPauseSeconds = 1.5;
    selectOnly({"QVNSERIAL", "QVNFTDI"});
    QElapsedTimer t;
    QList<qint64> at;
    launcher.onStart = [&](const FakeLauncher::Start&) { at << t.elapsed(); };
    t.start();
    w->installClick();
    ASSERT_EQ(at.size(), 2);
    EXPECT_GE(at[0], 2900);         // "Installing drivers", then the first package
    EXPECT_GE(at[1] - at[0], 1450);  // the second package's text
}

TEST_F(SetwrightWindow, EmptyListLineNamesTheDriversFolder)
{
    QFile list(drivers + "qvndrivers.csv");
    ASSERT_TRUE(list.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The empty first line becomes a row with an empty name; its log is looked up in the drivers
    // folder itself.
    list.write("\r\nQVNSERIAL;Linkvaro radio interface{10C4/8A51};;\r\n");
    list.close();
    ASSERT_TRUE(start());
    ASSERT_EQ(names(), QStringList({"1 ", "2 QVNSERIAL"}));
    QFile(drivers + "log2.txt").open(QIODevice::WriteOnly);
    selectOnly({""});
    w->viewlogbClick();
    EXPECT_EQ(launcher.documents, QStringList({drivers + "log2.txt"}));
}

TEST_F(SetwrightWindow, FifteenRowsShowEveryNumberAndNeverScrollSideways)
{
    QFile list(drivers + "qvndrivers.csv");
    ASSERT_TRUE(list.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Fifteen packages, PKG1 to PKG15, with ids padded to two digits (EA01 to EA15) and long
    // descriptions, enough to need a vertical scroll bar.
    for (int i = 1; i <= 15; ++i)
        list.write(QStringLiteral("PKG%1;A driver package with a long description that fills the column, "
                                  "Serial port{10C4/EA%2};;\r\n").arg(i).arg(i, 2, 10, QChar('0')).toLatin1());
    list.close();
    ASSERT_TRUE(start());
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    ASSERT_EQ(w->rowCount(), 15);
    ASSERT_TRUE(w->List->verticalScrollBar()->isVisible());

    // Every number fits its cell with the cell's text margins.
    const int margin = 2 * (w->List->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, w->List) + 1);
    for (const QString& number : {QStringLiteral("15"), QStringLiteral("100")})
        EXPECT_LE(w->List->fontMetrics().horizontalAdvance(number) + margin, w->List->columnWidth(0)) << number.toStdString();
    // The columns fit beside the vertical scroll bar.
    int total = 0;
    for (int c = 0; c < 4; ++c)
        total += w->List->columnWidth(c);
    EXPECT_LE(total, w->List->viewport()->width());
    EXPECT_EQ(w->List->horizontalScrollBar()->maximum(), 0);
    EXPECT_FALSE(w->List->horizontalScrollBar()->isVisible());

    // A click on a description cell leaves the list where it is.
    const QRect cell = w->List->visualItemRect(w->List->item(4, 3));
    QTest::mouseClick(w->List->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(w->List->horizontalScrollBar()->value(), 0);
    EXPECT_EQ(w->List->columnViewportPosition(0), 0);
    // Every row starts marked, so the click on row 4's description toggled its mark to 0.
    EXPECT_EQ(w->mark(4), 0);  // the click toggled the row's mark
}
