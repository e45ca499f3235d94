// Every Caldera window and box, opened over fakes with long device names, at
// Qt's default font and the desktops' wider ones: no text may show cut, and
// each window fits a 1366x768 screen.
#include <QApplication>
#include <QComboBox>
#include <QSystemTrayIcon>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

#include "common/devicemanager.h"
#include "common/qvnconstants.h"
#include "diagnostics/bluetooth/bluetoothwindow.h"
#include "diagnostics/bluetooth/btcommandwindow.h"
#include "diagnostics/bluetooth/btdebugwindow.h"
#include "diagnostics/bluetooth/waitwindow.h"
#include "diagnostics/comtest/civaddressdialog.h"
#include "diagnostics/comtest/comtestwindow.h"
#include "diagnostics/firmware/firmwarewindow.h"
#include "diagnostics/gps/gpskeeper.h"
#include "diagnostics/gps/gpswindow.h"
#include "diagnostics/gps/nmea.h"
#include "diagnostics/mainwindow.h"
#include "diagnostics/sound/audiotestwindow.h"
#include "diagnostics/sound/volumewindow.h"
#include "diagnostics/splitter/splitterwindow.h"
#include "diagnostics/startup.h"
#include "diagnostics/utilitywindow.h"
#include "diagnostics/windows/alertwindow.h"
#include "diagnostics/windows/configuredialog.h"
#include "diagnostics/windows/devicedetaildialog.h"
#include "diagnostics/windows/reportemaildialog.h"
#include "platform/audio/fakeaudio.h"
#include "platform/clock/fakeclock.h"
#include "platform/hoststore/devicestore.h"
#include "platform/hoststore/hoststore.h"
#include "platform/mixer/fakesoundmixer.h"
#include "platform/serial/fakeserialport.h"
#include "platform/usb/fakeusb.h"
#include "platform/vport/fakeportkit.h"
#include "testing/fakes.h"
#include "testing/tempenv.h"
#include "testing/textfit.h"

using namespace qvn;
using namespace qvn::caldera;

namespace {

// Long device names for the fake mixer and the device table, so labels and combo boxes get their
// widest text.
const QString CodecIn = QStringLiteral("Microphone (USB Audio CODEC Analog Stereo)");
const QString CodecOut = QStringLiteral("Speakers (USB Audio CODEC Analog Stereo)");
const QString BridgeName = QStringLiteral("Silicon Labs CP210x USB to UART Bridge");

// The services the windows need, all fakes, with devices of long names.
struct Bench {
    // No refresh runs here, so the first two entries of the global DeviceTable are filled by hand;
    // windows that read it then see long names.
    Bench()
    {
        env.useFixtureHost("basic");
        platform.serial = &ports;
        platform.usb = &usb;
        platform.vport = &kit;
        platform.clock = &clock;
        // kit is built with no host because it is declared as a member; it gets the platform's
        // host here, once the platform exists.
        kit.setHost(platform.host.get());
        ports.addDevice(QStringLiteral("COM5"));
        ports.addDevice(QStringLiteral("COM7"));
        mixer.add("Microphone (Built-in Audio Analog Stereo)", true, 0, {0, 65536}, "hda_in");
        mixer.add(CodecIn, true, 0, {0, 65536}, "usb_in");
        mixer.add("Speakers (Built-in Audio Analog Stereo)", false, 0, {0, 65536}, "hda_out");
        mixer.add(CodecOut, false, 0, {0, 65536}, "usb_out");
        DeviceCount = 2;
        DeviceTable[1].Name = BridgeName;
        DeviceTable[1].Port = QStringLiteral("COM5");
        DeviceTable[2].Name = QStringLiteral("Linkvaro Airo Bluetooth Interface");
        DeviceTable[2].Port = QStringLiteral("COM12");
    }
    // Child windows go first, then the main window together with FinalizeMainUnit, which pairs
    // with InitMainUnit in mainWindow. The global device table is emptied last so the next bench
    // starts with no devices.
    ~Bench()
    {
        windows.clear();
        if (main) {
            main.reset();
            FinalizeMainUnit();
        }
        for (DeviceTableEntry& e : DeviceTable)
            e = DeviceTableEntry{};
        DeviceCount = 0;
    }
    // Builds the main window on first use only. With no tray it cannot start hidden, and its timer
    // is stopped so no refresh fires during the check. The tray hook is then set back to ask Qt.
    MainWindow& mainWindow()
    {
        if (!main) {
            TrayAvailable = [] { return false; };
            InitMainUnit();
            main = std::make_unique<MainWindow>(platform);
            main->mainTimer->stop();
            TrayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
        }
        return *main;
    }
    // The bench owns the window until it is destroyed; the plain pointer lets the case prepare it.
    template <class W>
    W* keep(std::unique_ptr<W> w)
    {
        W* raw = w.get();
        windows.push_back(std::move(w));
        return raw;
    }

    qvn::testing::TempEnv env;
    qvn::testing::FakePlatform platform{env.hostRoot()};
    FakeSerialPortFactory ports;
    FakeUsbService usb;
    FakePortKit kit{nullptr};
    FakeClock clock;
    FakeSoundMixer mixer;
    FakeAudioSystem audio;
    // Owns the port a GpsWindow reads. The destructor clears the windows before the members go, so
    // this port outlives its window.
    std::unique_ptr<SerialPort> gpsPort;
    std::unique_ptr<MainWindow> main;
    std::vector<std::unique_ptr<QWidget>> windows;
};

// Lets the fakes' answers and the layouts settle.
void settle()
{
    // Repeats so that events posted while earlier ones were handled, such as replies from fakes
    // and the layouts they cause, are also delivered.
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// A name for the trace and a function that builds and prepares one window on a bench and returns
// it unshown.
struct WindowCase {
    const char* name;
    std::function<QWidget*(Bench&)> open;
};

const QList<WindowCase>& windowCases()
{
    // Built once and reused for every font. Each case gets a new Bench, so cases share only
    // globals.
    static const QList<WindowCase> cases{
        {"main window",
         [](Bench& b) -> QWidget* {
             // With the rows its first refresh lists.
             b.mainWindow().RefreshDeviceList(false);
             return &b.mainWindow();
         }},
        {"main window, one short name",
         [](Bench& b) -> QWidget* {
             // Every column wider than its text: the grid has no reason to
             // scroll sideways.
             MainWindow& w = b.mainWindow();
             // Cleared first so only the hand-added rows decide the column widths.
             w.clearGrid();
             w.addRow({2, QStringLiteral("COM1"), QStringLiteral("Communications Port"), QString()});
             return &w;
         }},
        {"main window, many short names",
         [](Bench& b) -> QWidget* {
             MainWindow& w = b.mainWindow();
             w.clearGrid();
             for (int n = 1; n <= 20; ++n)
                 w.addRow({2, QStringLiteral("COM%1").arg(n), QStringLiteral("Communications Port"), QString()});
             return &w;
         }},
        {"main window, Show All",
         [](Bench& b) -> QWidget* {
             b.mainWindow().BtnZoomInClick();
             return &b.mainWindow();
         }},
        {"utility window",
         [](Bench& b) -> QWidget* {
             return b.keep(std::make_unique<UtilityWindow>(b.mainWindow(), b.platform));
         }},
        {"Volume",
         [](Bench& b) -> QWidget* {
             auto* w = b.keep(std::make_unique<VolumeWindow>(b.mixer));
             w->Prepare(CodecOut);
             return w;
         }},
        {"Audio Test",
         [](Bench& b) -> QWidget* {
             auto* w = b.keep(std::make_unique<AudioTestWindow>(b.audio, b.mixer));
             w->Prepare(CodecOut);
             settle();
             // Set after settle so the combo box has been filled before the long input name is
             // looked up.
             w->incombo->setCurrentIndex(w->incombo->findText(CodecIn));
             return w;
         }},
        {"Bluetooth Config",
         [](Bench& b) -> QWidget* { return b.keep(std::make_unique<BluetoothWindow>(b.platform)); }},
        {"Bluetooth Config, port choice",
         [](Bench& b) -> QWidget* {
             auto* w = b.keep(std::make_unique<BluetoothWindow>(b.platform));
             w->OpenBtPort(QStringLiteral("UTIL_PORT_OPEN"), false, false);
             return w;
         }},
        {"Please Wait",
         [](Bench& b) -> QWidget* {
             auto* w = b.keep(std::make_unique<WaitWindow>(b.platform));
             ShowWaitWindow(w, QStringLiteral("Reading Configuration... <br>Please wait"), true);
             return w;
         }},
        {"Blast Commands", [](Bench& b) -> QWidget* { return b.keep(std::make_unique<BtCommandWindow>(b.platform)); }},
        {"Bluetooth debug log", [](Bench& b) -> QWidget* { return b.keep(std::make_unique<BtDebugWindow>(b.platform)); }},
        {"GPS",
         [](Bench& b) -> QWidget* {
             // Made by the fake factory and held by the bench so it outlives the window built on
             // it.
             b.gpsPort = b.ports.create();
             auto* w = b.keep(std::make_unique<GpsWindow>(b.platform, *b.gpsPort, true));
             // The widest values a receiver gives.
             const QDateTime t(QDate(2026, 12, 15), QTime(23, 58, 58, 888));
             w->setRow(gpsrow::GpsTime, FormatGpsTime(t));
             w->setRow(gpsrow::PcTime, FormatGpsTime(t));
             w->setRow(gpsrow::Difference, QStringLiteral("-3600.888"));
             w->setRow(gpsrow::Latitude, QStringLiteral("-33.888888"));
             w->setRow(gpsrow::Longitude, QStringLiteral("-151.888888"));
             w->setRow(gpsrow::Grid, QStringLiteral("QF56od"));
             return w;
         }},
        {"firmware loader", [](Bench& b) -> QWidget* { return b.keep(std::make_unique<FirmwareWindow>(b.platform)); }},
        {"port splitter", [](Bench& b) -> QWidget* { return b.keep(std::make_unique<SplitterWindow>(b.platform)); }},
        {"port splitter, two interfaces",
         [](Bench& b) -> QWidget* {
             // Two interfaces: the window shows both frames.
             for (const QString& com : {QStringLiteral("COM3"), QStringLiteral("COM4")}) {
                 // Each pass writes a present device key with a friendly name and status, maps a
                 // tty name to the COM name, and lists the port as openable. The splitter is built
                 // only after both passes because it reads them on construction.
                 const QString key = QString(DeviceStore::EnumKey)
                                     + QStringLiteral("\\USB\\VID_10C4&PID_%1\\%2")
                                           .arg(QVN_PRODUCT_ID_A, 4, 16, QLatin1Char('0'))
                                           .toUpper()
                                           .arg(com);
                 b.platform.host->registry().setString(key, QStringLiteral("FriendlyName"),
                                                      QStringLiteral("Linkvaro (%1)").arg(com));
                 b.platform.host->registry().setValue(key, QStringLiteral("Present"), RegValue::makeDWord(1));
                 b.platform.host->registry().setValue(key, QStringLiteral("DevNodeStatus"),
                                                     RegValue::makeDWord(0x0180600a));
                 b.platform.host->devices().setComName(QStringLiteral("/dev/tty") + com, com);
                 b.ports.addDevice(com);
             }
             auto* w = b.keep(std::make_unique<SplitterWindow>(b.platform));
             // Checked before show: the width the window takes for two frames.
             EXPECT_EQ(w->windowWidth(), 728);
             return w;
         }},
        {"COM port test", [](Bench& b) -> QWidget* { return b.keep(std::make_unique<ComTestWindow>(b.platform)); }},
        {"CI-V address", [](Bench& b) -> QWidget* { return b.keep(std::make_unique<CivAddressDialog>()); }},
        {"Configure", [](Bench& b) -> QWidget* { return b.keep(std::make_unique<ConfigureDialog>(b.platform)); }},
        {"device detail", [](Bench& b) -> QWidget* { return b.keep(std::make_unique<DeviceDetailDialog>()); }},
        {"report e-mail", [](Bench& b) -> QWidget* { return b.keep(std::make_unique<ReportEmailDialog>()); }},
        {"alert", [](Bench& b) -> QWidget* { return b.keep(std::make_unique<AlertWindow>()); }},
    };
    return cases;
}

TEST(CalderaTextFit, EveryWindowShowsItsTextsWholeAndFitsTheScreen)
{
    // The font stays applied while appFont lives, that is, for every window case of this font.
    for (const qvn::testing::FontCase& font : qvn::testing::fontCases()) {
        qvn::testing::AppFont appFont(font.font);
        for (const WindowCase& c : windowCases()) {
            SCOPED_TRACE(std::string(c.name) + ", " + font.name);
            Bench bench;
            QWidget* w = c.open(bench);
            ASSERT_NE(w, nullptr);
            // Shown and settled before measuring, since cut text and the final size are known only
            // after layout.
            w->show();
            settle();
            const QList<qvn::testing::CutText> cuts = qvn::testing::cutTexts(w);
            EXPECT_TRUE(cuts.isEmpty()) << qvn::testing::describe(cuts).toStdString();
            EXPECT_TRUE(qvn::testing::fitsScreen(w)) << w->width() << "x" << w->height();
            // One shot per case and font, named after both so a failing pair can be found.
            qvn::testing::saveShot(w, QStringLiteral("%1 - %2").arg(QLatin1String(c.name), QLatin1String(font.name)));
            w->hide();
        }
    }
}

}  // namespace
