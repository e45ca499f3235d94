/*
 * Tests that the report features wired into the main window save the report lines to a chosen
 * file, send them with the user's comment through the e-mail dialog, and download and start the
 * GPS port driver only when its SHA-256 is pinned in the settings. The fixture builds a main
 * window on a fixture host, with a fake platform and a fake HTTP transport. It wires the report
 * hooks into that window and seeds ReportLines before each test. The last test checks the e-mail
 * dialog's fixed sizes and can save a picture of it.
 */
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QTimer>
#include <gtest/gtest.h>

#include "diagnostics/mainwindow.h"
#include "diagnostics/refresh.h"
#include "diagnostics/report/wirereport.h"
#include "common/folders.h"
#include "diagnostics/windows/alertwindow.h"
#include "diagnostics/windows/reportemaildialog.h"
#include "platform/bundle.h"
#include "platform/http/fakehttp.h"
#include "platform/inifile/inifile.h"
#include "testing/fakes.h"
#include "testing/tempenv.h"

using namespace qvn;
using namespace qvn::caldera;
using qvn::testing::FakeDialogs;
using qvn::testing::FakeLauncher;

namespace {

// Each test gets a fresh temporary environment, a new main window and freshly wired report hooks;
// TearDown undoes SetUp in reverse order so the next test starts clean.
class ReportWiringTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        env.useFixtureHost("basic");
        env.env().set("QVN_MAKER_SITE", "http://maker.test/");
        platform.http = &http;
        TrayAvailable = [] { return false; };
        // Runs before the window is built, and TearDown calls FinalizeMainUnit only after the
        // window has been destroyed.
        InitMainUnit();
        main = std::make_unique<MainWindow>(platform);
        main->mainTimer->stop();  // no refresh runs inside the waits of these tests
        // Wiring comes after the window exists and its timer is stopped, so the hooks tested below
        // are the ones WireReport installs.
        WireReport(*main, platform);
        ReportLines = {"14-Dec-26 10:00", "Computer name: shack"};
    }
    void TearDown() override
    {
        main.reset();
        ReportLines.clear();
        FinalizeMainUnit();
    }

    qvn::testing::TempEnv env;
    qvn::testing::FakePlatform platform{env.hostRoot()};
    // Both point into platform, so they are usable only while platform lives; the tests queue file
    // answers on dialogs and read back shown texts and started programs.
    qvn::testing::FakeDialogs* dialogs = platform.fakeDialogs;
    qvn::testing::FakeLauncher* launcher = platform.fakeLauncher;
    FakeHttpTransport http;
    std::unique_ptr<MainWindow> main;
};

}  // namespace

TEST_F(ReportWiringTest, SaveAndSendGoThroughTheHooks)
{
    MainWindowFeatures& f = main->features();
    const QString path = env.path() + "/saved.txt";
    // The fake save dialog answers with this queued path.
    dialogs->files.push_back(path);
    f.saveReport();
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The file holds one line per ReportLines entry, each ending in CR LF.
    EXPECT_EQ(saved.readAll(), "14-Dec-26 10:00\r\nComputer name: shack\r\n");

    http.handler = [](const HttpRequest&) { return FakeHttpTransport::okBody("tok"); };
    QString shown;
    // The dialog is modal, so this zero-delay timer runs inside its event loop: it reads the shown
    // report, fills the address and comment, and clicks send.
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<ReportEmailDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(d);
        shown = d->ereadonly->toPlainText();
        d->eemail->setText("ham@example.org");
        d->ebody->setPlainText("first\nsecond");
        d->sendButton->click();
    });
    f.sendSurveyReport();
    // The read-only box shows the lines joined with LF, unlike the saved file.
    EXPECT_EQ(shown, "14-Dec-26 10:00\nComputer name: shack\n");
    ASSERT_EQ(http.requests.size(), 2);
    // A token is fetched first and then passed as the ts field of the contact form.
    EXPECT_EQ(http.requests[0].url, "http://maker.test/token.php");
    EXPECT_EQ(http.requests[1].url, "http://maker.test/contactEmail.php?dept=ts");
    EXPECT_TRUE(http.requests[1].body.contains("&email=ham@example.org&"));
    // The comment's line break goes as CR LF, like the report's.
    EXPECT_TRUE(http.requests[1].body.contains("&message=first%0D%0Asecond%0D%0A%0D%0A14-Dec-26+10%3A00%0D%0A"));
    EXPECT_TRUE(http.requests[1].body.endsWith("&ts=tok"));
}

TEST_F(ReportWiringTest, GpsDriverDownloadFromTheRefreshShowsTheAlertAndStartsOnlyWhenPinned)
{
    MainWindowFeatures& f = main->features();
    ASSERT_TRUE(f.refresh.installGpsPortDriver);
    const QByteArray installer = "installer bytes";
    http.handler = [&](const HttpRequest&) { return FakeHttpTransport::okBody(installer); };
    // driversite gives the base of the download address checked at the end.
    IniFile ini(SettingsFilePath());
    ASSERT_TRUE(ini.writeString("web", "driversite", "http://dl.test"));

    QStringList seen;
    QTimer poll;
    // Records each distinct message of a visible alert while the hook runs; with
    // QVN_SCREENSHOT_DIR set it also saves a numbered picture of each.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (main->alertWindow->isVisible() && !seen.contains(main->alertWindow->message())) {
            seen << main->alertWindow->message();
            const QString dir = qEnvironmentVariable("QVN_SCREENSHOT_DIR");
            if (!dir.isEmpty())
                main->alertWindow->grab().save(QDir(dir).filePath(QString("alert%1.png").arg(seen.size())));
        }
    });
    poll.start(50);
    f.refresh.installGpsPortDriver();  // no pin: not started
    EXPECT_TRUE(launcher->starts.isEmpty());
    // Without the pin the user gets exactly one dialog text.
    EXPECT_EQ(dialogs->texts().size(), 1);
    EXPECT_EQ(seen, QStringList({"<FONT style=\"font-size:12pt\"><B>Loading driver from internet</B></FONT>",
                                 "<FONT style=\"font-size:12pt\"><B>Installing</B></FONT>"}));

    // Pins the installer by the hex SHA-256 of the bytes the fake serves, so this run may start
    // it.
    ASSERT_TRUE(ini.writeString(
        "web", "gpsdriversha256",
        QString::fromLatin1(QCryptographicHash::hash(installer, QCryptographicHash::Sha256).toHex())));
    f.installGpsPortDriver();
    ASSERT_EQ(launcher->starts.size(), 1);
    EXPECT_EQ(launcher->starts[0].program, GetMakerDataFolder() + "vcpdriver.exe");
    // The installer comes from driversite plus /downloads/vcpdriver.exe and is started from the
    // maker data folder.
    EXPECT_EQ(http.requests.last().url, "http://dl.test/downloads/vcpdriver.exe");
}

TEST(EmailDialog, Layout)
{
    ReportEmailDialog d;
    EXPECT_EQ(d.windowTitle(), "e-mail");
    // Sizes are fixed pixel values, checked without showing the dialog.
    EXPECT_EQ(d.size(), QSize(339, 421));
    EXPECT_EQ(d.ebody->size(), QSize(297, 135));
    EXPECT_EQ(d.ereadonly->size(), QSize(297, 134));
    // Pictures for a review of the layout, when asked for.
    const QString dir = qEnvironmentVariable("QVN_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        d.eemail->setText("ham@example.org");
        d.ebody->setPlainText("The GPS receiver is not found.");
        d.ereadonly->setPlainText("14-Dec-26 10:00\r\nCPU Speed: 2.4 Ghz\r\nComputer name: shack\r\n"
                                  "COM3;  USB Serial Port;  1.0");
        d.show();
        QApplication::processEvents();
        d.grab().save(QDir(dir).filePath("email.png"));
    }
}
