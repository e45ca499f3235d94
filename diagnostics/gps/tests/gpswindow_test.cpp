// The GPS window over fakes, its wiring to the main window, and the whole
// path to a simulated receiver on a pseudo-terminal through the real serial
// service.
#include <QCheckBox>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QFile>
#include <gtest/gtest.h>

#include "diagnostics/gps/gpswire.h"
#include "diagnostics/gps/gpswindow.h"
#include "diagnostics/mainwindow.h"
#include "diagnostics/probes.h"
#include "platform/bundle.h"
#include "platform/clock/fakeclock.h"
#include "platform/hoststore/hoststore.h"
#include "platform/inifile/inifile.h"
#include "platform/serial/fakeserialport.h"
#include "platform/serial/qtserialport.h"
#include "platform/wait.h"
#include "testing/fakes.h"
#include "testing/gpssim/gpssim.h"
#include "testing/tempenv.h"

using namespace qvn;
using namespace qvn::caldera;
using qvn::testing::FakeDialogs;
using qvn::testing::FakeLauncher;

namespace {

// The exact text the dialog must show when the clock may not be set.
const QString AdminText = QStringLiteral("Program is not running in Admin mode so the PC clock can not be changed.");

class GpsWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The platform hands out the fixture's serial factory and clock, so anything built from
        // the platform uses these fakes.
        platform.serial = &ports;
        platform.clock = &clock;
        ports.addDevice(QStringLiteral("COM7"));
        port = ports.create();
        // GpsSetting is global state the tests change, so it is reset to true here and again in
        // TearDown, which keeps one test's value out of the next.
        GpsSetting = true;
    }
    void TearDown() override { GpsSetting = true; }

    // The status colour is read from the WindowText role of the label's palette.
    static QColor statusColour(const GpsWindow& w) { return w.status->palette().color(QPalette::WindowText); }

    qvn::testing::TempEnv env;
    // The platform is built from env's host root, so env must be declared first to be initialized
    // first.
    qvn::testing::FakePlatform platform{env.hostRoot()};
    // These point into the platform, which is declared above them and so exists before they are
    // initialized.
    qvn::testing::FakeDialogs* dialogs = platform.fakeDialogs;
    qvn::testing::FakeLauncher* launcher = platform.fakeLauncher;
    FakeSerialPortFactory ports;
    FakeClock clock;
    std::unique_ptr<SerialPort> port;
};

}  // namespace

TEST_F(GpsWindowTest, CreatedWithCaptionsThresholdAndTheSavedSetting)
{
    GpsSetting = false;
    GpsWindow w(platform, *port, GpsSetting);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("GPS"));
    EXPECT_EQ(w.size(), QSize(334, 271));
    const QStringList captions{"Correction Threshold", "GPS Time", "PC Time", "Time Difference (secs)",
                               "Correction Count", "Latitude", "Longitude", "Maidenhead Grid"};
    // Column 0 holds the captions in row order; this is the order the gpsrow indices follow, with
    // Threshold at 0 and Grid at 7.
    for (int r = 0; r < 8; ++r)
        EXPECT_EQ(w.GRID->item(r, 0)->text(), captions[r]);
    EXPECT_EQ(w.thresholdText(), QStringLiteral("00.100"));
    EXPECT_FALSE(w.GPS_enabled->isChecked());
    EXPECT_EQ(w.status->text(), QStringLiteral("GPS not connected"));
    EXPECT_EQ(statusColour(w), QColor(Qt::red));
    EXPECT_EQ(w.mapButton->toolTip(), QStringLiteral("View on map"));
    EXPECT_TRUE(w.status->font().bold());
    EXPECT_EQ(w.status->font().pixelSize(), 16);
    // Building the window asks nothing.
    EXPECT_TRUE(dialogs->calls.isEmpty());
}

TEST_F(GpsWindowTest, OnlyTheThresholdCellIsSelectableAndItsEditorIsMasked)
{
    GpsWindow w(platform, *port, GpsSetting);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 2; ++c) {
            // Only row 0, column 1, the threshold value, may be selected or edited.
            const bool editable = r == 0 && c == 1;
            EXPECT_EQ(bool(w.GRID->item(r, c)->flags() & Qt::ItemIsSelectable), editable) << r << "," << c;
            EXPECT_EQ(bool(w.GRID->item(r, c)->flags() & Qt::ItemIsEditable), editable) << r << "," << c;
        }
    w.show();
    w.GRID->setCurrentCell(0, 1);
    w.GRID->editItem(w.GRID->item(0, 1));
    auto* editor = w.GRID->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    // The mask drops the letters and the "x" and puts the digits 0, 2, 5, 0, 0 into its places,
    // giving "02.500".
    QTest::keyClicks(editor, QStringLiteral("ab0250x0"));
    EXPECT_EQ(editor->text(), QStringLiteral("02.500"));
    QTest::keyClick(editor, Qt::Key_Return);  // commits from the event loop
    // The commit comes through the event loop, so the test waits for the threshold text to change.
    EXPECT_TRUE(waitFor(1000, [&] { return w.thresholdText() == QStringLiteral("02.500"); }))
        << w.thresholdText().toStdString();
}

TEST_F(GpsWindowTest, TickingMonitoringChecksTheRightToSetTheClock)
{
    clock.allowed = false;
    GpsSetting = false;
    GpsWindow w(platform, *port, GpsSetting);
    w.show();
    // A click inside the box, at mid height, toggles it the way a user would, so the window's
    // click handling runs.
    QTest::mouseClick(w.GPS_enabled, Qt::LeftButton, {}, QPoint(8, w.GPS_enabled->height() / 2));
    ASSERT_TRUE(w.GPS_enabled->isChecked());
    EXPECT_EQ(dialogs->texts(), QStringList{AdminText});
    // The dialog is captioned with the application's title.
    EXPECT_EQ(dialogs->calls.value(0).caption, Dialogs::applicationTitle());
    QTest::mouseClick(w.GPS_enabled, Qt::LeftButton, {}, QPoint(8, w.GPS_enabled->height() / 2));
    EXPECT_FALSE(w.GPS_enabled->isChecked());
    EXPECT_EQ(dialogs->calls.size(), 1);  // unticking asks nothing
    clock.allowed = true;
    QTest::mouseClick(w.GPS_enabled, Qt::LeftButton, {}, QPoint(8, w.GPS_enabled->height() / 2));
    EXPECT_EQ(dialogs->calls.size(), 1);
    // Ticking with the right to set the clock asks nothing, and checking the right sets nothing.
    EXPECT_TRUE(clock.sets.isEmpty());  // checking never moves the clock
}

TEST_F(GpsWindowTest, ViewOnMapSearchesForThePositionPercentEncoded)
{
    GpsWindow w(platform, *port, GpsSetting);
    const struct {
        const char* host;  // nullptr: no host given
        const char* latitude;
        const char* longitude;
        const char* url;
    } cases[] = {
        {nullptr, "-5.20567", "-.12500",
         "https://www.google.com/search?q=gps+location+-5.20567%2C+-.12500&ie=utf-8&oe=utf-8"},
        {" maps.example.test ", "48.11717", "11.51667",
         "https://maps.example.test/search?q=gps+location+48.11717%2C+11.51667&ie=utf-8&oe=utf-8"},
        {"", "-3&.78467", "1 2#x+%",
         "https://www.google.com/search?q=gps+location+-3%26.78467%2C+1%202%23x%2B%25&ie=utf-8&oe=utf-8"},
    };
    for (const auto& c : cases) {
        const QString host = QString::fromLatin1(c.host);
        // An empty function means no host hook; both the null hook and one returning an empty
        // string fall back to the default host.
        w.mapSearchHost = c.host ? std::function<QString()>([host] { return host; }) : nullptr;
        // In the cases, the host is trimmed; the comma between the values becomes "%2C" and the
        // space after it "+". Inside the values, '&', space, '#', '+' and '%' become %26, %20,
        // %23, %2B and %25.
        w.setRow(gpsrow::Latitude, QString::fromLatin1(c.latitude));
        w.setRow(gpsrow::Longitude, QString::fromLatin1(c.longitude));
        w.mapButton->click();
        EXPECT_EQ(launcher->urls.value(launcher->urls.size() - 1), QString::fromLatin1(c.url));
    }
    EXPECT_TRUE(dialogs->calls.isEmpty());

    // When the launcher reports failure, the window shows the URL it tried.
    launcher->succeed = false;
    w.mapButton->click();
    EXPECT_EQ(dialogs->texts(), QStringList{QStringLiteral("Unable to open ") + launcher->urls.last()});
}

TEST_F(GpsWindowTest, StatusColoursFollowTheKeeper)
{
    GpsWindow w(platform, *port, GpsSetting);
    w.keeper().pause = {};
    w.keeper().PollGpsPort(QStringLiteral("COM7"));
    EXPECT_EQ(w.status->text(), QStringLiteral("GPS Active"));
    // The keeper's green status is drawn in Qt::darkGreen; red stays Qt::red.
    EXPECT_EQ(statusColour(w), QColor(Qt::darkGreen));
    w.GPS_enabled->setChecked(false);
    w.keeper().PollGpsPort(QStringLiteral("COM7"));
    EXPECT_EQ(w.status->text(), QStringLiteral("GPS not Enabled"));
    EXPECT_EQ(statusColour(w), QColor(Qt::red));
}

TEST_F(GpsWindowTest, WiredHooksCreateShowPollAndCheck)
{
    // The tray is reported as unavailable before the main window is built.
    TrayAvailable = [] { return false; };
    InitMainUnit();
    auto mainWindow = std::make_unique<MainWindow>(platform);
    MainWindow& main = *mainWindow;
    // The main timer is stopped, so only the test's explicit calls poll the port.
    main.mainTimer->stop();
    MainWindowFeatures& f = main.features();
    WireGps(main, platform, *port);
    // Before the GPS window exists, the monitoring hook answers with the saved setting, which
    // SetUp made true.
    EXPECT_TRUE(f.gpsMonitoring());  // the saved setting until the window exists
    f.pollGpsPort(QStringLiteral("COM7"));  // no window yet: nothing happens
    EXPECT_FALSE(ports.device(QStringLiteral("COM7"))->isOpen());

    f.createGpsWindow();
    GpsWindow* w = nullptr;
    // The created window is not handed back, so it is found among the top-level widgets.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* g = qobject_cast<GpsWindow*>(top))
            w = g;
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(w->isVisible());
    w->GPS_enabled->setChecked(false);
    // Once the window exists, the hook follows its checkbox.
    EXPECT_FALSE(f.gpsMonitoring());
    w->GPS_enabled->setChecked(true);
    w->keeper().pause = {};
    f.pollGpsPort(QStringLiteral("COM7"));
    EXPECT_TRUE(ports.device(QStringLiteral("COM7"))->isOpen());
    // The refresh's GPS test passes the open port and leaves it alone; another
    // receiver does not take its place.
    EXPECT_TRUE(TestGpsPort(*port, QStringLiteral("COM7")));
    EXPECT_FALSE(TestGpsPort(*port, QStringLiteral("COM9")));
    EXPECT_TRUE(ports.device(QStringLiteral("COM7"))->isOpen());

    main.setGeometry(100, 100, 800, 600);
    f.showGpsWindow();
    EXPECT_TRUE(w->isVisible());
    // Showing the window centres it on the main window to within 40 pixels, measured as a
    // Manhattan distance.
    EXPECT_LT((w->frameGeometry().center() - main.frameGeometry().center()).manhattanLength(), 40);

    // "View on map" searches on the host of the settings.
    ASSERT_TRUE(IniFile(SettingsFilePath()).writeString("web", "searchhost", "maps.example.test"));
    w->setRow(gpsrow::Latitude, QStringLiteral("48.11717"));
    w->mapButton->click();
    EXPECT_TRUE(launcher->urls.value(0).startsWith("https://maps.example.test/search?q=gps+location+48.11717%2C+"))
        << launcher->urls.value(0).toStdString();

    clock.allowed = false;
    f.checkClockAccess();
    EXPECT_EQ(dialogs->texts(), QStringList{AdminText});

    // The window goes with the main window's hooks.
    QPointer<GpsWindow> gone(w);
    // Destroying the main window also destroys the GPS window, which the guarded pointer shows by
    // turning null.
    mainWindow.reset();
    EXPECT_TRUE(gone.isNull());
    FinalizeMainUnit();
}

// The receiver on a pseudo-terminal, registered in the host under its COM
// name; the window opens it through the real serial service.
TEST_F(GpsWindowTest, ASimulatedReceiverOnAPseudoTerminalSetsTheClock)
{
    // The real serial service, backed by the host store, reaches the simulator's pseudo-terminal
    // registered as COM31.
    QtSerialPortFactory realPorts(*platform.host);
    std::unique_ptr<SerialPort> gpsPort = realPorts.create();
    sim::GpsSim receiver(*platform.host, 31);
    ASSERT_TRUE(receiver.plug());
    clock.current = QDateTime(QDate(2026, 12, 14), QTime(17, 5, 0), QTimeZone::utc());
    // The receiver always reports the fake clock's time plus 1.5 s, which is the difference the
    // test expects.
    receiver.utcNow = [this] { return clock.now().toUTC().addMSecs(1500); };

    GpsWindow w(platform, *gpsPort, GpsSetting);
    w.keeper().PollGpsPort(QStringLiteral("COM31"));
    ASSERT_TRUE(gpsPort->isOpen()) << gpsPort->errorString().toStdString();
    // The configuration arrives asynchronously, so the test waits until the simulator has taken at
    // least five lines.
    ASSERT_TRUE(waitFor(3000, [&] { return receiver.receiver.configLines.size() >= 5; }));
    EXPECT_TRUE(receiver.receiver.badLines.isEmpty());
    EXPECT_EQ(receiver.receiver.usbRate.value("GSV"), 0);

    for (int fix = 1; fix <= 6; ++fix) {
        const int before = w.keeper().fixCount();
        receiver.sendEpoch();
        ASSERT_TRUE(waitFor(3000, [&] { return w.keeper().fixCount() > before; })) << fix;
        // The clock does not move after the sixth fix, so the rows still show that fix's 1.500 s
        // difference.
        if (fix < 6)
            clock.advanceMs(1000);
    }
    EXPECT_EQ(w.row(gpsrow::Difference), QStringLiteral("1.500"));
    EXPECT_EQ(w.row(gpsrow::Grid), QStringLiteral("JN58SC"));
    ASSERT_EQ(clock.sets.size(), 1);
    EXPECT_EQ(w.keeper().correctionCount(), 1);
    // The open, configured port passes the refresh's GPS test.
    EXPECT_TRUE(TestGpsPort(*gpsPort, QStringLiteral("COM31")));

    // A screenshot is taken only when the environment variable names a directory; one more epoch
    // is sent and the result of the short wait is not checked.
    const QString shots = qEnvironmentVariable("QVN_SCREENSHOT_DIR");
    if (!shots.isEmpty()) {
        receiver.sendEpoch();
        waitFor(500, [&] { return w.keeper().fixCount() > 6; });
        w.show();
        waitFor(200);
        w.grab().save(shots + QStringLiteral("/gps-window.png"));
    }
}

// Captures of receivers' output played through a pseudo-terminal: the clock
// stands 2 s after the first epoch, the threshold is at its highest, and
// only the sixth fix, 600 s ahead, is far enough off to be corrected. The
// right to set the clock is withheld; every try is recorded.
TEST_F(GpsWindowTest, ReceiverCapturesThroughAPseudoTerminal)
{
    const struct {
        const char* file;
        int fixes;
        const char* gpsTime;  // row "GPS Time" at the end
        bool triesClock;      // to 17:15:05, the sixth fix's time
        const char* trace;    // a trace line that begins so
    } cases[] = {
        {"good.nmea", 6, "14-Dec-26 17:15:05.000", true, nullptr},
        {"bad-checksum.nmea", 5, "14-Dec-26 17:05:04.000", false, "Bad checksum: \"$GPRMC,171505.00,"},
        {"truncated.nmea", 5, "14-Dec-26 17:05:04.000", false, "No checksum: \"$GPRMC,171505.00,"},
        {"signed-date.nmea", 0, "", false, "Can not parse: \"$GPRMC,171505.00,"},
        {"no-fraction.nmea", 6, "14-Dec-26 17:15:05.000", true, nullptr},
        {"rmb-rte.nmea", 6, "14-Dec-26 17:15:05.000", true, nullptr},
        {"gn-talker.nmea", 6, "14-Dec-26 17:15:05.000", true, nullptr},
    };
    // The first epoch is at 17:05:00, and the sixth fix, 17:15:05, lies 603 s after this start.
    const QDateTime start(QDate(2026, 12, 14), QTime(17, 5, 2), QTimeZone::utc());
    QtSerialPortFactory realPorts(*platform.host);
    // Each capture gets its own COM number, from 41 upwards, and so its own pseudo-terminal.
    int com = 40;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        clock.current = start;
        // The clock is never advanced and every set is refused, so the PC time stays at start and
        // each try is only recorded.
        clock.allowed = false;
        clock.sets.clear();
        std::unique_ptr<SerialPort> gpsPort = realPorts.create();
        sim::GpsSim receiver(*platform.host, ++com);
        ASSERT_TRUE(receiver.plug());
        GpsWindow w(platform, *gpsPort, true);
        w.keeper().pause = {};
        // At the highest threshold only the sixth fix, 600 s off, is corrected.
        w.setRow(gpsrow::Threshold, QStringLiteral("99.999"));
        w.keeper().PollGpsPort(receiver.comName());
        ASSERT_TRUE(gpsPort->isOpen()) << gpsPort->errorString().toStdString();

        qvn::testing::TraceCapture trace;
        // One line at a time, as a receiver sends them: of the sentences
        // read together only the newest would count. A mark after each line
        // tells in the trace that the line has been read.
        QFile capture(qvn::testing::sourceDir() + "/testing/gpssim/captures/" + c.file);
        ASSERT_TRUE(capture.open(QIODevice::ReadOnly));
        const QByteArray bytes = capture.readAll();
        int marks = 0;
        for (qsizetype from = 0; from < bytes.size();) {
            const qsizetype end = bytes.indexOf('\n', from);
            // A last line without '\n' is sent whole.
            const qsizetype next = end < 0 ? bytes.size() : end + 1;
            // A mark line has no checksum, so its "No checksum" trace shows the line before it has
            // been read.
            const QByteArray mark = "$MARK" + QByteArray::number(++marks);
            receiver.sendRaw(bytes.mid(from, next - from) + mark + "\r\n");
            ASSERT_TRUE(waitFor(5000, [&] { return trace.lines.contains("No checksum: \"" + mark + '"'); }));
            from = next;
        }

        EXPECT_EQ(w.keeper().fixCount(), c.fixes);
        EXPECT_EQ(w.row(gpsrow::GpsTime), QString::fromLatin1(c.gpsTime));
        // A capture that reaches a good sixth fix tries once to set the clock, to start plus 603
        // s, which is 17:15:05.
        EXPECT_EQ(clock.sets, c.triesClock ? QList<QDateTime>{start.addSecs(603)} : QList<QDateTime>{});
        EXPECT_EQ(w.keeper().ticksWithoutRmc(), 0);
        if (c.fixes > 0) {
            EXPECT_EQ(w.row(gpsrow::Latitude), QStringLiteral("48.11717"));
            EXPECT_EQ(w.row(gpsrow::Longitude), QStringLiteral("11.51667"));
            EXPECT_EQ(w.row(gpsrow::Grid), QStringLiteral("JN58SC"));
        }
        if (c.trace)
            EXPECT_EQ(trace.lines.filter(QRegularExpression("^" + QRegularExpression::escape(c.trace))).size(),
                      1);
        else
            EXPECT_EQ(trace.lines.filter(QRegularExpression("^No checksum: \"\\$MARK\\d+\"$")), trace.lines);
    }
}
