/*
 * Tests the start-up path of the diagnostic program: how command-line switches are read, and what
 * StartCaldera, CreateOtherWindows, WireMainWindow and the first RefreshDeviceList do with a
 * Platform built over a temporary host and fake dialogs, launcher and HTTP. The tests call them in
 * that order: the main window is created, the other windows are added, and the window is wired
 * before its first refresh. Flags read from the switches are globals that later steps consume and
 * clear, which the tests check after the refresh.
 */
#include <QApplication>
#include <QDir>
#include <gtest/gtest.h>

#include "diagnostics/mainwindow.h"
#include "diagnostics/programmain.h"
#include "diagnostics/startup.h"
#include "common/sysinfo.h"
#include "diagnostics/refresh.h"
#include "platform/bundle.h"
#include "platform/http/fakehttp.h"
#include "platform/inifile/inifile.h"
#include "testing/fakes.h"
#include "testing/tempenv.h"

using namespace qvn::caldera;

// Arguments match whole and without regard to case, and most switches count at any position.
// +TOOLTRAY counts only as the first argument and only at a tick of at most 30000 ms. +STARTUP
// also sets the tray flag, with no time limit, and a repeated switch counts once.
TEST(Switches, ReadAsTheStartUpTableSays)
{
    struct Case {
        QStringList args;
        quint32 tick;
        StartupSwitches want;  // Install, Startup, ToolTray, BtDebug, Dvd
    } cases[] = {
        {{}, 0, {}},
        {{"x", "+install"}, 0, {true, false, false, false, false}},        // lower case, 2nd
        {{" +INSTALL"}, 0, {}},                                             // leading blank
        {{"+INSTALLX"}, 0, {}},                                             // no prefix match
        {{"+TOOLTRAY"}, 30000, {false, false, true, false, false}},        // 30000 ms still early
        {{"+TOOLTRAY"}, 30001, {}},                                         // later: dropped
        {{"x", "+TOOLTRAY"}, 0, {}},                                        // only position 1
        {{"x", "+STARTUP"}, 999999, {false, true, true, false, false}},    // implies tray, no limit
        {{"+STARTUP", "+TOOLTRAY"}, 31000, {false, true, true, false, false}},
        {{"+INSTALL", "+STARTUP"}, 0, {true, true, true, false, false}},
        {{"+INSTALL", "a", "b", "+dvd", "+BtDebug"}, 0, {true, false, false, true, true}},
        {{"+BTDEBUG"}, 0, {false, false, false, true, false}},             // never also +DVD
        {{"+INSTALL", "x", "+INSTALL"}, 0, {true, false, false, false, false}},
    };
    for (const Case& c : cases) {
        const StartupSwitches got = ReadSwitches(c.args, c.tick);
        EXPECT_EQ(got, c.want) << c.args.join(' ').toStdString() << " @" << c.tick;
    }
}

// A tick of 1000000 is past the tray window, so the window starts shown and the other windows
// exist only after CreateOtherWindows.
TEST(Startup, CreatesFoldersAndTheMainWindowWithItsCaption)
{
    qvn::testing::TempEnv env;
    qvn::Platform p;
    p.host = std::make_unique<qvn::HostStore>(env.hostRoot());
    p.dialogs = std::make_unique<qvn::testing::FakeDialogs>();
    p.launcher = std::make_unique<qvn::testing::FakeLauncher>();

    auto w = StartCaldera(p, {}, 1000000);
    ASSERT_TRUE(w->main);
    EXPECT_EQ(w->main->windowTitle(), "QVN Device Diagnostic Utility (1.50)");
    EXPECT_TRUE(w->main->isVisible());
    EXPECT_TRUE(w->others.empty());
    CreateOtherWindows(*w, p);
    EXPECT_EQ(w->others.size(), 7u);
    EXPECT_TRUE(QDir(env.configHome() + "/Quorvane/Drivers").exists());
    EXPECT_EQ(QApplication::applicationName(), "Device Diagnostics Program");

    // Started hidden with "+TOOLTRAY" soon after boot; the flag is consumed.
    TrayAvailable = [] { return true; };
    auto hidden = StartCaldera(p, {"+TOOLTRAY"}, 5000);
    EXPECT_FALSE(hidden->main->isVisible());
    EXPECT_FALSE(ToolTrayFlag);

    // Without a notification area the window could not be shown again: it
    // starts minimised instead of hidden.
    TrayAvailable = [] { return false; };
    auto minimised = StartCaldera(p, {"+TOOLTRAY"}, 5000);
    EXPECT_TRUE(minimised->main->isMinimized());
    EXPECT_FALSE(ToolTrayFlag);
}

TEST(Startup, InstallSwitchStartsSetwrightFromTheFirstRefresh)
{
    qvn::testing::TempEnv env;
    qvn::Platform p;
    p.host = std::make_unique<qvn::HostStore>(env.hostRoot());
    p.dialogs = std::make_unique<qvn::testing::FakeDialogs>();
    auto launcher = std::make_unique<qvn::testing::FakeLauncher>();
    // Kept before ownership moves into the Platform, so the test can still read the launches
    // through the fake.
    auto* starts = &launcher->starts;
    p.launcher = std::move(launcher);

    auto w = StartCaldera(p, {"+INSTALL"}, 1000000);
    CreateOtherWindows(*w, p);
    WireMainWindow(*w->main, p, nullptr);
    w->main->RefreshDeviceList(false);
    // Without "+STARTUP" the program is told to end; drop that request here
    // so it cannot end the waits of later tests.
    QCoreApplication::removePostedEvents(qApp, QEvent::MetaCall);
    ASSERT_EQ(starts->size(), 1);
    EXPECT_EQ(starts->at(0).program, "setwright.exe");
    EXPECT_TRUE(starts->at(0).args.isEmpty());
    EXPECT_FALSE(starts->at(0).wait);
    EXPECT_FALSE(InstallFlag);
}

// The fake transport answers the first request with a JSON body holding an address. The test
// checks that exactly one request goes to the site set under web/ipinfosite with "/json" appended,
// and that the report carries the name and version the real OS helpers return.
TEST(Startup, AFreshAccountShowsAndReportsTheRealSystemAndAsksTheConfiguredAddressService)
{
    qvn::testing::TempEnv env;
    qvn::Platform p;
    p.host = std::make_unique<qvn::HostStore>(env.hostRoot());
    p.dialogs = std::make_unique<qvn::testing::FakeDialogs>();
    p.launcher = std::make_unique<qvn::testing::FakeLauncher>();
    qvn::FakeHttpTransport http;
    http.responses.push_back(qvn::FakeHttpTransport::okBody("{\"ip\":\"203.0.113.7\"}"));
    p.http = &http;

    auto w = StartCaldera(p, {}, 1000000);
    CreateOtherWindows(*w, p);
    // Written before the window is wired and refreshed, so the refresh reads this site rather than
    // the default.
    qvn::IniFile(SettingsFilePath()).writeString("web", "ipinfosite", "https://ip.example.test");
    WireMainWindow(*w->main, p, nullptr);
    w->main->RefreshDeviceList(false);
    QCoreApplication::removePostedEvents(qApp, QEvent::MetaCall);

    EXPECT_TRUE(ReportLines.contains("Windows name: " + qvn::GetOsName())) << ReportLines.join('\n').toStdString();
    EXPECT_TRUE(ReportLines.contains("Windows version: " + qvn::GetOsVersionText()));
    EXPECT_FALSE(qvn::GetOsName().isEmpty());
    ASSERT_EQ(http.requests.size(), 1);
    EXPECT_EQ(http.requests[0].url, "https://ip.example.test/json");
}
