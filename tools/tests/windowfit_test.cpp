// Every window and box of the companion tools and the installer, opened over
// fakes at each desktop font: no text drawn narrower than it needs, and the
// window fits a 1366x768 screen. Set QVN_SHOTS=<folder> for a picture of each.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <functional>
#include <memory>
#include <vector>

#include "common/folders.h"
#include "installer/driverlist.h"
#include "installer/installerwindow.h"
#include "platform/audio/fakeaudio.h"
#include "platform/bus/messagebus.h"
#include "platform/hoststore/hoststore.h"
#include "platform/serial/fakeserialport.h"
#include "platform/tasks.h"
#include "platform/wait.h"
#include "testing/fakes.h"
#include "testing/hostbuilder.h"
#include "testing/modulesim/moduledevice.h"
#include "testing/modulesim/modulesim.h"
#include "testing/tempenv.h"
#include "testing/textfit.h"
#include "tools/hushbox/arraydumpdialog.h"
#include "tools/hushbox/hushboxwindow.h"
#include "tools/hushbox/newfielddialog.h"
#include "tools/hushbox/portpicker.h"
#include "tools/shared/tests/moduletesthelp.h"
#include "tools/sonprobe/probewindow.h"
#include "tools/sonprobe/scopewindow.h"
#include "tools/sonprobe/waterfallwindow.h"
#include "tools/talkgate/keyerwindow.h"
#include "tools/vantor/diagmodel.h"
#include "tools/vantor/diagnosticswindow.h"
#include "tools/vantor/modulewindow.h"
#include "tools/vantor/settingswindow.h"
#include "tools/vantor/tests/fakeunitport.h"
#include "tools/vantor/vantorlink.h"
#include "tools/vantor/widgets.h"

using namespace qvn;
namespace fit = qvn::testing;

namespace {

// Names as sound servers and serial ports give them: long, the end telling
// devices apart.
const QStringList kOutputs = {"Built-in Audio Analog Stereo", "USB Audio CODEC Analog Stereo",
                              "VANTOR MAIN/SUB USB Audio CODEC Analog Stereo"};
const QStringList kInputs = {"Built-in Audio Analog Stereo", "Monitor of Built-in Audio Analog Stereo",
                             "VANTOR Main USB Audio CODEC Analog Stereo"};

// Options shared by the module cases: 60 ms per attempt and 100 ms of busy wait, so that talks
// with the simulated module end quickly.
ModuleTransactor::Options quickModule()
{
    ModuleTransactor::Options o;
    o.attemptMs = 60;
    o.busyWaitMs = 100;
    return o;
}

// A window made for one case, with what it needs, and the states it is
// looked at in (the first as opened).
struct Opened {
    // The test holds each case as unique_ptr<Opened>, so the virtual destructor is what destroys
    // the derived case's windows, ports and fakes.
    virtual ~Opened() = default;
    // Each case's constructor must set this; the test asserts that it is not null.
    QWidget* window = nullptr;
    // Each entry pairs a name with a function that puts the window into that state. The test
    // applies them in order to the same window, so later states build on earlier ones. Cases
    // either append states or replace the first one.
    std::vector<std::pair<QString, std::function<void()>>> states{{QStringLiteral("opened"), [] {}}};
    // As a member of the base class, env is constructed before any member of a derived case, so
    // initialisers such as TalkgateMain's tasks can already use env.path().
    fit::TempEnv env;
    // Passed to the windows in place of real dialogs.
    fit::FakeDialogs dialogs;
};

struct VantorSettings : Opened {
    vantor::testing::FakeUnitPort port;
    FakeMessageBus bus;
    // The link is built from port and bus, which are declared above it and are therefore
    // constructed first; this declaration order must be kept.
    vantor::VantorLink link{port, bus};
    fit::FakeLauncher launcher;
    std::unique_ptr<vantor::SettingsWindow> win;
    VantorSettings()
    {
        // The fake port answers "$ST" with one fixed reply and every other command with "$OK".
        port.answer = [](const QByteArray& cmd) -> QByteArray {
            return cmd == "$ST" ? "$ST4442050A2814000067\r" : "$OK\r";
        };
        win = std::make_unique<vantor::SettingsWindow>(link, dialogs, launcher);
        // The timer is stopped and one poll is run by hand, so the window shows exactly one reply,
        // whichever font is in use; the short wait lets that reply arrive.
        win->pollTimer->stop();
        win->pollTick();
        qvn::waitFor(20);
        window = win.get();
        // Every control the bottom row may show.
        states.emplace_back(QStringLiteral("not found, unsaved"), [this] {
            win->notfound->show();
            win->Savebut->show();
        });
    }
};

struct VantorDiagnostics : Opened {
    vantor::testing::FakeUnitPort port;
    FakeMessageBus bus;
    vantor::VantorLink link{port, bus};
    // The model is declared after the link it is built on, so the link already exists.
    vantor::DiagModel model{link};
    std::unique_ptr<vantor::DiagnosticsWindow> win;
    VantorDiagnostics()
    {
        port.answer = [](const QByteArray& cmd) -> QByteArray {
            if (cmd == "$ST")
                return "$ST4442050A2814000067\r";
            return cmd == "$IN" ? "$IN000000000000ABCD\r" : "$OK\r";
        };
        win = std::make_unique<vantor::DiagnosticsWindow>(model);
        // fillGrids makes the model rebuild its rows, and the model's changed signal then fills
        // both grids.
        win->fillGrids();
        window = win.get();
        // setChecked emits no clicked signal, so the switch is only drawn as checked and the model
        // queues no command.
        states.emplace_back(QStringLiteral("not found, test mode"), [this] {
            win->notfound->show();
            win->dmode->setChecked(true);
        });
    }
};

struct VantorModulePanel : Opened {
    sim::ModuleDevice dev;
    // The device is declared before the transactor that answers through it.
    ModuleTransactor transactor{fit::answerLater(dev, transactor), quickModule()};
    std::unique_ptr<vantor::ModuleWindow> win;
    VantorModulePanel()
    {
        win = std::make_unique<vantor::ModuleWindow>(transactor, dialogs);
        window = win.get();
        // The rows as the panel shows them once the module has answered.
        states.front().second = [this] {
            win->logic().PanelShown();
            win->logic().refreshTimer.stop();
            win->logic().refreshTick();
        };
    }
};

struct HushboxMain : Opened {
    FakeSerialPortFactory ports;
    sim::ModuleDevice module;
    std::unique_ptr<HostStore> host;
    std::unique_ptr<hushbox::HushboxWindow> win;
    HushboxMain()
    {
        // One host device record is written before the HostStore reads the host root. Its port
        // "COM7" is the same fake port the module simulation is attached to below.
        fit::FixtureDevice d;
        d.id = "FTDIBUS\\VID_0403+PID_6010+QV7A\\0000";
        d.friendly = "USB Serial Port (COM7)";
        d.port = "COM7";
        d.type = 27;
        fit::writeHostDevices(env.hostRoot(), {d});
        host = std::make_unique<HostStore>(env.hostRoot());
        sim::ModuleSim::attach(module, *ports.addDevice("COM7"));
        // The window sees the fake ports, the stored device list and the shortened module timings.
        win = std::make_unique<hushbox::HushboxWindow>(ports, host->devices(), dialogs, quickModule());
        window = win.get();
    }
};

// For a dialog built with no arguments: it is a plain member, and window points at it.
template <class Dialog>
struct Plain : Opened {
    Dialog win;
    Plain() { window = &win; }
};

struct HushboxPortPicker : Plain<hushbox::PortPicker> {
    HushboxPortPicker()
    {
        // Two long port names are added, so the combo's width is checked against text of real
        // length.
        win.choiceCombo->addItems({"Silicon Labs CP210x USB to UART Bridge (COM5)", "USB Serial Port (COM7)"});
    }
};

struct HushboxArrayDump : Opened {
    sim::ModuleDevice dev;
    ModuleTransactor transactor{fit::answerLater(dev, transactor), quickModule()};
    // The dialog is declared after the transactor it uses.
    hushbox::ArrayDumpDialog win{transactor, dialogs};
    HushboxArrayDump() { window = &win; }
};

struct SonprobeMain : Opened {
    FakeAudioSystem audio;
    std::unique_ptr<sonprobe::ProbeWindow> win;
    SonprobeMain()
    {
        // One short device name is put before the long lists, so the lists hold both short and
        // long names.
        audio.outputs = QStringList{"Speakers (Vantor Audio)"} + kOutputs;
        audio.inputs = QStringList{"Vantor Main/Sub (USB)"} + kInputs;
        win = std::make_unique<sonprobe::ProbeWindow>(dialogs, audio);
        window = win.get();
        // One state is added per tab page, named by the tab's own text, so every page is checked.
        for (int page = 0; page < win->pages->count(); ++page)
            states.emplace_back(win->pages->tabText(page), [this, page] { win->pages->setCurrentIndex(page); });
    }
};

// A scope or waterfall window of the program's table of them.
template <class Window, auto create, auto& table>
struct SonprobeView : Opened {
    // A fake capture is built with the argument 2.
    FakeAudioCapture capture{2};
    // The window comes from the create function with the capture, 0, the channel name and a null
    // last argument; the case does not own it.
    SonprobeView() { window = create(&capture, 0, QStringLiteral("Main (Left)"), nullptr); }
    ~SonprobeView() override
    {
        // The destructor deletes the data() pointer of every entry in the table, so the windows
        // the create function made are gone before the next case.
        for (auto& w : table)
            delete w.data();
    }
};

struct TalkgateMain : Opened {
    vantor::testing::FakeUnitPort port;
    FakeMessageBus bus;
    FakeAudioSystem audio;
    // env.path() is usable here because env belongs to the base class and is already constructed.
    AutostartTaskScheduler tasks{env.path() + "/autostart"};
    std::unique_ptr<talkgate::KeyerWindow> win;
    TalkgateMain()
    {
        audio.outputs = kOutputs;
        audio.inputs = kInputs;
        // The talkgate folder is created before the window is built with it.
        QDir().mkpath(env.path() + "/talkgate");
        win = std::make_unique<talkgate::KeyerWindow>(
            port, bus, audio, dialogs, tasks, talkgate::TalkgateFolders{env.path() + "/talkgate/", env.path()});
        window = win.get();
        // The last state clicks the Setup button, so the window is checked as that click leaves
        // it.
        states.emplace_back(QStringLiteral("Setup pressed"), [this] { win->setupButton->click(); });
    }
};

struct SetwrightMain : Opened {
    std::unique_ptr<HostStore> host;
    fit::FakeLauncher launcher;
    std::unique_ptr<setwright::InstallerWindow> win;
    SetwrightMain()
    {
        // The global driver tables are cleared, so each new installer case starts from none, even
        // after a case built for an earlier font.
        driverTables().clear();
        const QString drivers = GetDriversFolder();
        // The test drivers are copied from the source tree into the drivers folder before the
        // window reads that folder.
        fit::copyTree(fit::sourceDir() + "/testing/drivers", drivers);
        // The windows/inf folder is created under the host root before the HostStore and the
        // window use it.
        QDir().mkpath(env.hostRoot() + "/windows/inf");
        host = std::make_unique<HostStore>(env.hostRoot());
        win = std::make_unique<setwright::InstallerWindow>(*host, dialogs, launcher, drivers, "/prog/");
        win->FormCreate({});
        window = win.get();
        // A tiny busy pause keeps the busy state from slowing the test.
        win->busyPauseSeconds = 0.01;
        // The busy state is shown with a long driver name, so its text is checked for width.
        states.emplace_back(QStringLiteral("busy"),
                            [this] { win->ShowBusy(QStringLiteral("Installing driver: QVNSERIAL")); });
    }
};

struct WindowCase {
    const char* name;
    // Each call builds a new case; the test calls it once for every font.
    std::function<std::unique_ptr<Opened>()> open;
};

template <class T>
WindowCase windowCase(const char* name)
{
    return {name, [] { return std::unique_ptr<Opened>(new T); }};
}

class WindowFit : public ::testing::TestWithParam<WindowCase> {};

TEST_P(WindowFit, EveryTextShowsWholeAndTheWindowFitsTheScreen)
{
    // For each font the font is set for the application, a new case is built under that font, the
    // window is shown, and every state is checked in turn.
    for (const fit::FontCase& font : fit::fontCases()) {
        const fit::AppFont appFont(font.font);
        // A new case per font, so each window is laid out with the font that is now set.
        const std::unique_ptr<Opened> opened = GetParam().open();
        QWidget* window = opened->window;
        ASSERT_NE(window, nullptr);
        window->show();
        qvn::waitFor(100);  // the work after the first frame (device lists) is done
        for (const auto& [state, enter] : opened->states) {
            // States are not reset between entries: each one starts from where the previous one
            // left the window.
            enter();
            qvn::waitFor(20);
            const QString where = QStringLiteral("%1, %2, %3").arg(GetParam().name, state, font.name);
            // The picture is named by case, state and font, the same text that failure messages
            // use.
            fit::saveShot(window, where);
            const QList<fit::CutText> cuts = fit::cutTexts(window);
            // EXPECT rather than ASSERT, so one failure still lets every remaining state and font
            // be checked.
            EXPECT_TRUE(cuts.isEmpty()) << where.toStdString() << ":\n" << fit::describe(cuts).toStdString();
            EXPECT_TRUE(fit::fitsScreen(window))
                << where.toStdString() << ": " << window->width() << "x" << window->height();
        }
        // The window is hidden before the case that owns it is destroyed at the end of this round.
        window->hide();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tools, WindowFit,
    ::testing::Values(windowCase<VantorSettings>("VANTOR settings"),
                      windowCase<VantorDiagnostics>("VANTOR I/O diagnostics"),
                      windowCase<VantorModulePanel>("VANTOR module panel"),
                      windowCase<HushboxMain>("HUSHBOX main"),
                      windowCase<Plain<hushbox::NewFieldDialog>>("HUSHBOX new field"),
                      windowCase<HushboxArrayDump>("HUSHBOX array dump"),
                      windowCase<HushboxPortPicker>("HUSHBOX port choice"),
                      windowCase<SonprobeMain>("Sonprobe main"),
                      windowCase<SonprobeView<sonprobe::ScopeWindow, sonprobe::CreateScope,
                                              sonprobe::ScopeWindows>>("Sonprobe scope"),
                      windowCase<SonprobeView<sonprobe::WaterfallWindow, sonprobe::CreateWaterfall,
                                              sonprobe::WaterfallWindows>>("Sonprobe waterfall"),
                      windowCase<TalkgateMain>("Talkgate"),
                      windowCase<SetwrightMain>("Setwright")),
    [](const ::testing::TestParamInfo<WindowCase>& info) {
        // Test names may hold only letters and digits here, so every other character is dropped:
        // "VANTOR I/O diagnostics" becomes "VANTORIOdiagnostics".
        QString name = QString::fromLatin1(info.param.name);
        name.remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")));
        return name.toStdString();
    });

}  // namespace
