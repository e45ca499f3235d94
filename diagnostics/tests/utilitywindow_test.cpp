/*
 * Tests SetStartOnLogon and the Utility window against a fake platform. Each test gets a temporary
 * environment with the "basic" fixture host, a scheduler that writes autostart entries under the
 * temporary config home, and a clock whose right to set the time the test switches. SetUp builds
 * and wires the main window with the tray, DVD and startup-mode globals fixed. TearDown frees the
 * window before finalizing the unit and restores the globals. The tests click buttons, then check
 * the task entry, the settings file, the log, the dialogs shown and the launcher's recorded starts
 * and URLs.
 */
#include <QAction>
#include <QApplication>
#include <QDir>
#include <functional>
#include <QFile>
#include <QFileInfo>
#include <cstring>
#include <QPushButton>
#include <QRegularExpression>
#include <QSystemTrayIcon>
#include <QTimer>
#include <gtest/gtest.h>

#include "diagnostics/mainwindow.h"
#include "diagnostics/utilitywindow.h"
#include "common/folders.h"
#include "diagnostics/startup.h"
#include "platform/bundle.h"
#include "platform/clock/clock.h"
#include "platform/files/savefile.h"
#include "platform/inifile/inifile.h"
#include "platform/tasks.h"
#include "testing/fakes.h"
#include "testing/tempenv.h"

using namespace qvn;
using namespace qvn::caldera;

namespace {

// Reports the real time and zone and never sets the time. canSetTime answers with the rights
// field, which makes SetStartOnLogon trace "ADMIN" or "Not Admin".
class RightsClock final : public SystemClock {
public:
    // Starts false, so a first call traces "Not Admin" until a test grants rights.
    bool rights = false;
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    QTimeZone timeZone() const override { return QTimeZone::systemTimeZone(); }
    bool setTime(const QDateTime&) override { return false; }
    bool canSetTime() const override { return rights; }
};

class UtilityTest : public ::testing::Test {
protected:
    // The platform gets its tasks and clock before the main window is built from it. TrayAvailable
    // is forced true so a tray icon can exist without a real tray.
    void SetUp() override
    {
        env.useFixtureHost("basic");
        platform.tasks = &tasks;
        platform.clock = &clock;
        TrayAvailable = [] { return true; };
        DvdFlag = false;
        InitMainUnit();
        main = std::make_unique<MainWindow>(platform);
        // Stopping the main timer keeps its ticks out of the assertions.
        main->mainTimer->stop();
        TraySetting = true;
        StartupModeSetting = false;
        // Wired last, once the globals hold their test values, so the main window's feature
        // callbacks call this fixture's platform.
        WireUtility(*main, platform);
    }
    // The window goes before FinalizeMainUnit. TrayAvailable returns to asking Qt whether a system
    // tray exists.
    void TearDown() override
    {
        main.reset();
        FinalizeMainUnit();
        DvdFlag = false;
        TrayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    }
    // Returns "-" when the log cannot be opened, so a test can tell a missing log from an empty
    // one.
    QString logText()
    {
        QFile f(GetMakerDataFolder() + "qvnlog.txt");
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString("-");
    }

    qvn::testing::TempEnv env;
    AutostartTaskScheduler tasks;  // under the temporary XDG_CONFIG_HOME
    RightsClock clock;
    // Members are built in declaration order: env exists before platform takes its host root, and
    // dialogs and launcher are read from the finished platform.
    qvn::testing::FakePlatform platform{env.hostRoot()};
    qvn::testing::FakeDialogs* dialogs = platform.fakeDialogs;
    qvn::testing::FakeLauncher* launcher = platform.fakeLauncher;
    std::unique_ptr<MainWindow> main;
};

// The first call, without rights, creates the entry, records mode "1" and removes only the old
// shortcut names. The second call, with rights, deletes the task and records "0". Each call
// appends one log line.
TEST_F(UtilityTest, StartOnLogonCreatesTheTaskLogsAndRecordsTheSetting)
{
    const QString startup = GetStartupFolder();
    QDir().mkpath(startup);
    // Two of these names are ones SetStartOnLogon removes; "Keep me.lnk" is not, and it must
    // survive.
    for (const char* old : {"Shortcut to Caldera.exe.lnk", "QVN Diagnostic Utility.lnk", "Keep me.lnk"})
        QFile(startup + old).open(QIODevice::WriteOnly);

    qvn::testing::TraceCapture trace;
    SetStartOnLogon(platform, true);
    EXPECT_TRUE(trace.lines.contains("Not Admin"));
    EXPECT_TRUE(trace.lines.contains("Updating .ini"));
    EXPECT_TRUE(StartupModeSetting);
    EXPECT_EQ(IniFile(SettingsFilePath()).readString("startup", "mode", "-"), "1");

    QFile entry(tasks.entryPath("QVNTOOLS"));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    EXPECT_TRUE(entry.readAll().contains("\nExec=\"" + QApplication::applicationFilePath().toUtf8() +
                                         "\" \"+TOOLTRAY\"\n"));
    EXPECT_FALSE(QFile::exists(startup + "Shortcut to Caldera.exe.lnk"));
    EXPECT_FALSE(QFile::exists(startup + "QVN Diagnostic Utility.lnk"));
    EXPECT_TRUE(QFile::exists(startup + "Keep me.lnk"));
    // One "dd-MMM-yy hh:mm" line, CR LF ended.
    EXPECT_TRUE(QRegularExpression("^\\d\\d-[A-Z][a-z]{2}-\\d\\d \\d\\d:\\d\\d\r\n$").match(logText()).hasMatch())
        << logText().toStdString();

    clock.rights = true;
    SetStartOnLogon(platform, false);
    EXPECT_TRUE(trace.lines.contains("ADMIN"));
    EXPECT_FALSE(tasks.hasTask("QVNTOOLS"));
    EXPECT_FALSE(StartupModeSetting);
    EXPECT_EQ(IniFile(SettingsFilePath()).readString("startup", "mode", "-"), "0");
    // One line per call, so two calls leave exactly two CR LF endings.
    EXPECT_EQ(logText().count("\r\n"), 2);
}

// A folder at the settings path makes the save fail with EISDIR. The task is still created, one
// dialog carries the cannot-create text, and the folder is left as it was.
TEST_F(UtilityTest, StartOnLogonRecordThatCannotBeSavedIsTold)
{
    ASSERT_TRUE(QDir().mkpath(SettingsFilePath()));  // a folder in the way
    SetStartOnLogon(platform, true);
    EXPECT_TRUE(tasks.hasTask("QVNTOOLS"));
    EXPECT_EQ(dialogs->texts(),
              QStringList{cannotCreateFileText(SettingsFilePath(), QString::fromLocal8Bit(strerror(EISDIR)))});
    EXPECT_TRUE(QFileInfo(SettingsFilePath()).isDir());
}

// Under DvdFlag, SetStartOnLogon returns before writing the log ("-"). The window disables the
// driver, logon and tray buttons but keeps the web buttons.
TEST_F(UtilityTest, DvdRunChangesNothingAndDisablesItsButtons)
{
    DvdFlag = true;
    SetStartOnLogon(platform, true);
    EXPECT_FALSE(tasks.hasTask("QVNTOOLS"));
    EXPECT_FALSE(StartupModeSetting);
    EXPECT_EQ(logText(), "-");

    UtilityWindow form(*main, platform);
    EXPECT_FALSE(form.driversButton->isEnabled());
    EXPECT_FALSE(form.startOnLogonButton->isEnabled());
    EXPECT_FALSE(form.trayButton->isEnabled());
    EXPECT_TRUE(form.productsButton->isEnabled());
}

// rcstart starts checked while StartupModeSetting is false, so building the window unchecks it. At
// 395 x 298, every caption fits the 33 px minimum height.
TEST_F(UtilityTest, LogonAndTrayButtonsFollowTheirSettings)
{
    main->rcstart->setChecked(true);
    UtilityWindow form(*main, platform);
    EXPECT_EQ(form.windowTitle(), "Utility");
    EXPECT_EQ(form.size(), QSize(395, 298));
    EXPECT_EQ(form.startOnLogonButton->text(), "Start on Reboot");
    EXPECT_FALSE(main->rcstart->isChecked());  // the menu item follows the setting
    EXPECT_EQ(form.trayButton->text(), "Remove from tool tray");

    form.startOnLogonButton->click();
    EXPECT_EQ(form.startOnLogonButton->text(), "Do not start on Reboot");
    EXPECT_TRUE(main->rcstart->isChecked());
    EXPECT_TRUE(tasks.hasTask("QVNTOOLS"));
    form.startOnLogonButton->click();
    EXPECT_FALSE(tasks.hasTask("QVNTOOLS"));
    EXPECT_FALSE(main->rcstart->isChecked());

    // Turning the tray setting off drops the main window's tray icon and flips the caption.
    form.trayButton->click();
    EXPECT_FALSE(TraySetting);
    EXPECT_EQ(main->TrayIcon, nullptr);
    EXPECT_EQ(form.trayButton->text(), "Keep program running in tool tray");
    form.trayButton->click();
    EXPECT_TRUE(TraySetting);
}

// Showing the main window creates its tray icon, which the tray button then removes and restores.
TEST_F(UtilityTest, TheTrayIconFollowsTheSettingAtOnceSoAHiddenWindowCanAlwaysComeBack)
{
    main->show();
    ASSERT_NE(main->TrayIcon, nullptr);
    UtilityWindow form(*main, platform);
    form.trayButton->click();  // "Remove from tool tray"
    EXPECT_EQ(main->TrayIcon, nullptr);
    // Without an icon, minimising does not hide the window.
    main->setWindowState(Qt::WindowMinimized);
    EXPECT_TRUE(main->isVisible());
    main->setWindowState(Qt::WindowNoState);

    form.trayButton->click();  // "Keep program running in tool tray"
    ASSERT_NE(main->TrayIcon, nullptr);
    EXPECT_TRUE(main->TrayIcon->isVisible());
    EXPECT_EQ(main->TrayIcon->toolTip(), "Device Diagnostics Program");
    // With an icon, close is refused and only hides the window.
    EXPECT_TRUE(main->close() == false && !main->isVisible());  // hidden in the tray, with its icon
}

// Each case makes the autostart change fail: a file blocks the folder, a folder blocks the entry,
// or removal meets a non-empty folder. The setting, caption, menu item and settings file must stay
// as they were, with one error dialog.
TEST_F(UtilityTest, AnAutostartEntryThatCannotBeChangedIsReportedAndChangesNothing)
{
    const QString folder = env.configHome() + "/autostart";
    const QString entry = folder + "/QVNTOOLS.desktop";
    const struct {
        const char* name;
        std::function<void()> arrange;
        bool startupMode;  // before the click
    } cases[] = {
        {"a file stands where the folder goes", [&] { QFile f(folder); f.open(QIODevice::WriteOnly); }, false},
        {"a folder stands where the entry goes", [&] { QDir().mkpath(entry + "/inside"); }, false},
        {"the entry to remove is a folder with content", [&] { QDir().mkpath(entry + "/inside"); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the folder whether it is a directory or a file, and removes the settings file so
        // "-" proves nothing was written.
        QDir(folder).removeRecursively();
        QFile::remove(folder);
        QFile::remove(SettingsFilePath());
        c.arrange();
        StartupModeSetting = c.startupMode;
        dialogs->calls.clear();
        UtilityWindow form(*main, platform);
        const QString caption = form.startOnLogonButton->text();
        form.startOnLogonButton->click();
        EXPECT_EQ(StartupModeSetting, c.startupMode);
        EXPECT_EQ(form.startOnLogonButton->text(), caption);
        EXPECT_EQ(main->rcstart->isChecked(), c.startupMode);
        EXPECT_EQ(IniFile(SettingsFilePath()).readString("startup", "mode", "-"), "-");
        ASSERT_EQ(dialogs->texts().size(), 1);
        EXPECT_TRUE(dialogs->texts()[0].contains("QVNTOOLS.desktop") || dialogs->texts()[0].contains(folder))
            << dialogs->texts()[0].toStdString();
        EXPECT_EQ(dialogs->calls[0].flags, mb::Ok | mb::IconError);

        // The tray menu's item, which checks itself when clicked, goes back too.
        dialogs->calls.clear();
        // Triggering the checkable item flips its check before its handler runs. After the failed
        // change, the check is expected back at the old state, with one more dialog.
        main->rcstart->trigger();
        EXPECT_EQ(main->rcstart->isChecked(), c.startupMode);
        EXPECT_EQ(StartupModeSetting, c.startupMode);
        EXPECT_EQ(dialogs->texts().size(), 1);
    }
}

// The settings file's site wins over the environment variable. The products page shows the joined
// URL with a single slash.
TEST_F(UtilityTest, WebPagesUseTheSameSiteSettingAsTheReport)
{
    qvn::testing::EnvOverride site;
    site.set("QVN_MAKER_SITE", "https://from-environment.test");
    IniFile(SettingsFilePath()).writeString("web", "makersite", "https://from-settings.test/");
    UtilityWindow form(*main, platform);
    form.productsButton->click();
    form.questionButton->click();
    EXPECT_EQ(launcher->urls, (QStringList{"https://from-settings.test/",
                                           "https://from-settings.test/contactEmail.php?dept=ts"}));
    EXPECT_EQ(MakerWebSite(), "https://from-settings.test");
}

// The nine buttons are clicked once, in this order, while the port callback returns false. Then
// bluetooth is clicked again with the port picked, and only that click shows the config. "fw 1 []"
// is ask true with an empty product. The environment site's trailing slash is not doubled in the
// URLs.
TEST_F(UtilityTest, ButtonsStartProgramsPagesAndOtherWindows)
{
    qvn::testing::EnvOverride site;
    site.set("QVN_MAKER_SITE", "https://example.test/");
    QStringList calls;
    MainWindowFeatures& f = main->features();
    bool portPicked = false;
    f.openBtPort = [&](const QString& port, bool armRead, bool showMain) {
        calls << QString("bt %1 %2 %3").arg(port).arg(armRead).arg(showMain);
        return portPicked;
    };
    f.showBtConfig = [&] { calls << "bt config"; };
    f.openFirmwareLoader = [&](bool ask, const QString& product) { calls << QString("fw %1 [%2]").arg(ask).arg(product); };
    f.saveReport = [&] { calls << "save"; };
    f.sendSurveyReport = [&] { calls << "send"; };
    f.installGpsPortDriver = [&] { calls << "gps driver"; };

    UtilityWindow form(*main, platform);
    for (QPushButton* b : {form.driversButton, form.emailReportButton, form.saveReportButton, form.productsButton,
                           form.newsletterButton, form.questionButton, form.firmwareButton, form.gpsDriverButton,
                           form.bluetoothButton})
        b->click();
    portPicked = true;
    form.bluetoothButton->click();

    ASSERT_EQ(launcher->starts.size(), 1);
    EXPECT_EQ(launcher->starts[0].program, "setwright.exe");
    EXPECT_TRUE(launcher->starts[0].args.isEmpty());
    EXPECT_FALSE(launcher->starts[0].wait);
    EXPECT_EQ(launcher->urls, (QStringList{"https://example.test/", "https://example.test/newsletters.php",
                                           "https://example.test/contactEmail.php?dept=ts"}));
    EXPECT_EQ(calls, (QStringList{"send", "save", "fw 1 []", "gps driver", "bt UTIL_PORT_OPEN 1 0",
                                  "bt UTIL_PORT_OPEN 1 0", "bt config"}));
}

// A refused start produces exactly one dialog naming the program.
TEST_F(UtilityTest, ACompanionThatCannotStartSaysSo)
{
    launcher->succeed = false;
    main->features().launchCompanion("hushbox");
    EXPECT_EQ(dialogs->texts(), QStringList{"Unable to start hushbox"});
}

}  // namespace
