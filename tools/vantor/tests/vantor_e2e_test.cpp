// VANTOR's windows against the simulated unit on a pseudo-terminal that is
// registered in a temporary host, over the real serial service and the
// session bus.
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <gtest/gtest.h>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QTimer>

#include "common/qvnconstants.h"
#include "platform/bus/messagebus.h"
#include "platform/hoststore/hoststore.h"
#include "platform/serial/qtserialport.h"
#include "platform/wait.h"
#include "testing/fakes.h"
#include "testing/tempenv.h"
#include "testing/vantorsim/vantorsim.h"
#include "tools/shared/usbseriallink.h"
#include "tools/vantor/diagmodel.h"
#include "tools/vantor/diagnosticswindow.h"
#include "tools/vantor/settingswindow.h"
#include "tools/vantor/usbserialunitport.h"
#include "tools/vantor/vantorlink.h"
#include "tools/vantor/widgets.h"

using namespace qvn::vantor;

namespace {

// One message the listener bus received, kept so tests can look for what was broadcast to
// Talkgate.
struct Heard {
    QString name;
    qint32 w, l;
};

// Members are built in declaration order: the host exists before the simulated unit and the serial
// factory use it, and the link is built on the USB port and bus above it. The windows wait until
// SetUp has plugged in the unit.
struct Vantor : ::testing::Test {
    qvn::testing::TempEnv env;
    qvn::HostStore host{env.hostRoot()};
    qvn::sim::VantorSim sim{host, 21};
    qvn::QtSerialPortFactory serial{host};
    qvn::UsbSerialLink usbLink{serial, host.devices()};
    UsbSerialUnitPort port{usbLink, qvn::QVN_VENDOR_ID};
    qvn::DBusMessageBus bus;
    qvn::DBusMessageBus listener;  // stands for Talkgate
    QList<Heard> heard;
    VantorLink link{port, bus};
    DiagModel diagModel{link};
    qvn::testing::FakeDialogs dialogs;
    qvn::testing::FakeLauncher launcher;
    std::unique_ptr<SettingsWindow> win;
    std::unique_ptr<DiagnosticsWindow> diag;

    void SetUp() override
    {
        // Every test depends on the session bus, so the fixture stops here when none is reachable.
        ASSERT_TRUE(bus.isConnected()) << "run under dbus-run-session";
        QObject::connect(&listener, &qvn::MessageBus::received,
                         [this](const QString& n, qint32 w, qint32 l) { heard.append({n, w, l}); });
        // The unit is plugged in before the windows exist, so the first poll tick can already find
        // it.
        ASSERT_TRUE(sim.plug());
        win = std::make_unique<SettingsWindow>(link, dialogs, launcher);
        // The diagnostics window is parented to the settings window and handed to it, so both work
        // through the one link.
        diag = std::make_unique<DiagnosticsWindow>(diagModel, win.get());
        win->setDiagnostics(diag.get());
        win->show();
    }
    void TearDown() override
    {
        // Stops the poll so no tick reaches the link or the unit after the test body has finished.
        if (win)
            win->pollTimer->stop();
    }
    // Pumps events through waitFor until the predicate holds, five seconds by default; false means
    // it timed out.
    bool until(const std::function<bool()>& p, int ms = 5000) { return qvn::waitFor(ms, p); }
    // True when any message to QVNTALKGATE carried exactly these two values.
    bool heardValues(qint32 w, qint32 l) const
    {
        for (const Heard& h : heard)
            if (h.name == "QVNTALKGATE" && h.w == w && h.l == l)
                return true;
        return false;
    }
    QString diagValue(const QString& name) const
    {
        // Outputs are searched before inputs; a name found in neither gives an empty string, so a
        // missing row fails the comparison instead of crashing.
        for (const auto* g : {&diagModel.outputs, &diagModel.inputs})
            for (const SignalRow& r : *g)
                if (r.name == name)
                    return r.value;
        return {};
    }
    void shot(QWidget* w, const char* name)
    {
        // Screenshots are saved only when QVN_SCREENSHOT_DIR is set; otherwise nothing is written.
        const QString dir = qEnvironmentVariable("QVN_SCREENSHOT_DIR");
        if (!dir.isEmpty())
            w->grab().save(dir + '/' + name);
    }
};

}  // namespace

TEST_F(Vantor, ReadsShowsWritesSavesResetsAndRecoversFromUnplugging)
{
    // Reads the unit's settings on the first tick.
    ASSERT_TRUE(until([&] { return win->firmwarel->text() == "Firmware: 1.03"; }));
    // The simulated unit starts in foot tap mode, so choice 11 is checked and choice 1 is not.
    EXPECT_TRUE(win->choice(11)->isChecked());  // Foot tap
    EXPECT_EQ(win->choice(11)->text(), "Foot tap");
    EXPECT_FALSE(win->choice(1)->isChecked());
    EXPECT_EQ(win->w_ptt_delay->value(), 100);
    EXPECT_EQ(win->w_voice_key_max_down->value(), 600);
    EXPECT_FALSE(win->w_vox_delay_user->isChecked());
    EXPECT_FALSE(win->calmvoicebutton->isVisible());
    EXPECT_FALSE(win->notfound->isVisible());
    EXPECT_FALSE(win->Savebut->isVisible());

    // Shows the inputs: in the diagnostics grids and to Talkgate.
    sim.unit.io = {0x01, 0x08, 0x01, 0x00, 0x02, 0x60};
    // The grids are filled before the window is shown; their values appear only after later state
    // replies.
    diag->fillGrids();
    diag->show();
    ASSERT_TRUE(until([&] { return diagValue("RTS 1") == "1" && diagValue("Voice Key") == "3"; }));
    EXPECT_EQ(diagValue("Right Audio Now"), "1");
    EXPECT_EQ(diagValue("AC Control (J2)"), "1");
    EXPECT_TRUE(win->acswitch->isChecked());
    EXPECT_EQ(diag->diagl->text(), "VT01");
    // The expected pair is the six io bytes packed in order: 01 08 into w and 01 00 02 60 into l.
    ASSERT_TRUE(until([&] { return heardValues(0x0108, 0x01000260); }));

    // Toggling an output reaches the unit through its mask.
    const int hushPtt = 13;
    ASSERT_EQ(diagModel.outputs[hushPtt - 1].name, "Hushbox PTT");
    // Grid row 13, column 2 belongs to outputs[12], as the assertion above checks; double-clicking
    // it toggles Hushbox PTT.
    emit diag->outputGrid->cellDoubleClicked(hushPtt, 2);
    // The mask command is already in the unit's log when the signal returns, before any waiting.
    EXPECT_TRUE(sim.unit.commands.contains("$MK1FFF1F"));
    // io[4] goes from 0x02 to 0x82 once the output is set on the unit.
    ASSERT_TRUE(until([&] { return sim.unit.io[4] == 0x82; }));
    // The unit's next state reply shows it in test mode with the output on.
    ASSERT_TRUE(until([&] { return diag->dmode->text() == "Test Mode"; }));
    EXPECT_EQ(diagValue("Hushbox PTT"), "1");
    shot(diag.get(), "vantor-diagnostics.png");
    diag->hide();

    // A change is written on the next tick, and "Save" stores it.
    win->choice(23)->click();  // RTTY
    // The change is sent on a later poll tick, not by the click itself, hence the wait.
    ASSERT_TRUE(until([&] { return (sim.unit.settings[0] & 0x80) != 0; }, 3000));
    EXPECT_EQ((sim.unit.settings[1] >> 5) & 3, 3);  // Force RTS
    ASSERT_TRUE(until([&] { return win->Savebut->isVisible(); }));
    EXPECT_FALSE(win->voxRtsPanel->isEnabled());
    EXPECT_TRUE(win->choice(34)->isChecked());
    shot(win.get(), "vantor-settings.png");
    // The unit's stored copy still differs, so Save has something to store.
    EXPECT_NE(sim.unit.stored, sim.unit.settings);
    win->Savebut->click();
    // The button hides at once, while the stored copy catches up only after the unit handles the
    // command.
    EXPECT_FALSE(win->Savebut->isVisible());
    ASSERT_TRUE(until([&] { return sim.unit.stored == sim.unit.settings; }));

    // Factory default, confirmed, is read back.
    dialogs.buttons = {qvn::id::Yes};
    win->defualtbutton->click();
    // Exactly one confirmation is asked, and its Yes lets the reset go ahead.
    ASSERT_EQ(dialogs.calls.size(), 1);
    EXPECT_EQ(dialogs.calls[0].text, "Reset all settings to factory default?");
    // Checked without waiting: the reset is already on the unit when the click returns.
    EXPECT_EQ(sim.unit.settings, qvn::sim::VantorUnit::factoryDefaults());
    ASSERT_TRUE(until([&] { return win->choice(3)->isChecked(); }));  // Tone Off again
    EXPECT_FALSE(win->choice(23)->isChecked());
    const int n = int(sim.unit.commands.size());
    ASSERT_GE(n, 2);
    // The reset is followed directly by a fresh read of the settings.
    EXPECT_EQ(sim.unit.commands.mid(sim.unit.commands.indexOf("$EEDEF"), 2),
              (QList<QByteArray>{"$EEDEF", "$ST"}));

    // The unit is pulled away: "VanTor Not found" and the port freed for Talkgate.
    heard.clear();
    sim.unplug();
    ASSERT_TRUE(until([&] { return win->notfound->isVisible(); }, 8000));
    // isVisibleTo is used because the diagnostics window itself was hidden earlier.
    EXPECT_TRUE(diag->notfound->isVisibleTo(diag.get()));
    ASSERT_TRUE(until([&] { return heardValues(-1, -1); }, 8000));
    EXPECT_FALSE(link.PortOpen);

    // And put back: found again without a restart.
    sim.unit.commands.clear();
    ASSERT_TRUE(sim.plug());
    ASSERT_TRUE(until([&] { return !win->notfound->isVisible(); }, 8000));
    EXPECT_TRUE(link.PortOpen);
    // value(0) gives an empty array when nothing was sent, so a silent link fails here too.
    EXPECT_EQ(sim.unit.commands.value(0), "$ST");
}

TEST_F(Vantor, RepliesArrivingTogetherAreAllHandledAtOnce)
{
    // With the timer stopped, ticks happen only where the test calls pollTick.
    win->pollTimer->stop();
    link.pollTick();
    ASSERT_TRUE(link.PortOpen);
    ASSERT_TRUE(until([&] { return link.firmwareText() == "Firmware: 1.03"; }));
    // "$OK" and the state reply in one chunk: the AC switch follows the
    // state line at once, with no further chunk to push it out.
    sim.holdReplies = true;
    link.SendUnitCommand("$ACON");
    link.SendUnitCommand("$IN");
    ASSERT_TRUE(until([&] { return sim.unit.commands.size() >= 2 && sim.unit.commands.last(2) == QList<QByteArray>{"$ACON", "$IN"}; }));
    EXPECT_FALSE(win->acswitch->isChecked());
    sim.releaseReplies();
    EXPECT_TRUE(until([&] { return win->acswitch->isChecked(); }));
    // Nothing is left waiting in the line buffer once both lines are handled.
    EXPECT_TRUE(link.receiver().lineBuffer().isEmpty());
}

TEST_F(Vantor, KeyRequestsAreAnsweredOnceSetAndDroppedWhenTheRequesterLeaves)
{
    win->pollTimer->stop();
    // Without the port there is nothing to key: refused.
    EXPECT_FALSE(listener.request("QVNVANTOR", 4097, 0, 1000));
    link.pollTick();
    ASSERT_TRUE(link.PortOpen);
    EXPECT_TRUE(listener.request("QVNVANTOR", 4097, 0, 1000));
    EXPECT_EQ(usbLink.GetLine(2, -1), 1);
    EXPECT_TRUE(listener.request("QVNVANTOR", 4096, 0, 1000));
    EXPECT_EQ(usbLink.GetLine(2, -1), 0);

    // Another program keys and leaves the bus without unkeying.
    {
        // A separate named connection plays the other program, so its leaving the bus is visible
        // to the link.
        QDBusConnection talkgate = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "talkgate");
        QDBusMessage m = QDBusMessage::createMethodCall(qvn::DBusMessageBus::serviceName("QVNVANTOR"),
                                                        "/org/quorvane/Messages", "org.quorvane.Messages",
                                                        "Request");
        m << QString("QVNVANTOR") << 4097 << 0;
        QDBusPendingCall call = talkgate.asyncCall(m, 2000);
        ASSERT_TRUE(until([&] { return call.isFinished(); }));
        EXPECT_EQ(call.reply().arguments().value(0), QVariant(true));
        EXPECT_EQ(usbLink.GetLine(2, -1), 1);
    }
    QDBusConnection::disconnectFromBus("talkgate");
    EXPECT_TRUE(until([&] { return usbLink.GetLine(2, -1) == 0; }, 3000));
}

TEST_F(Vantor, TwoQuickTogglesAgainstASlowUnitBothTakeEffectInClickOrder)
{
    ASSERT_TRUE(until([&] { return link.firmwareText() == "Firmware: 1.03"; }));
    // Each reply takes 0.4 s, so the second click lands while the first toggle is still waiting.
    sim.replyDelayMs = 400;
    diag->fillGrids();
    const int hushReset = 11, hushPtt = 13;
    ASSERT_EQ(diagModel.outputs[hushReset - 1].name, "Hushbox Reset");
    ASSERT_EQ(diagModel.outputs[hushPtt - 1].name, "Hushbox PTT");
    sim.unit.commands.clear();
    // Collects only the output-setting commands, in the order the unit received them.
    const auto outputCommands = [&] {
        QList<QByteArray> out;
        for (const QByteArray& c : sim.unit.commands)
            if (c.startsWith("$OT"))
                out << c;
        return out;
    };
    // The second click comes 0.15 s after the first, while the first waits.
    QTimer::singleShot(150, diag.get(), [&] { emit diag->outputGrid->cellDoubleClicked(hushPtt, 2); });
    emit diag->outputGrid->cellDoubleClicked(hushReset, 2);
    ASSERT_TRUE(until([&] { return sim.unit.commands.count("$MK1FFF1F") == 2 &&
                                   outputCommands().size() == 2; }, 8000));
    // The second output command keeps the first one's bit and adds its own, so io[4] ends at 0xA0.
    EXPECT_EQ(outputCommands(), (QList<QByteArray>{"$OT002000", "$OT00A000"}));
    ASSERT_TRUE(until([&] { return sim.unit.io[4] == 0xA0; }, 3000));
    // The unit's state shows both, with the poll running meanwhile.
    ASSERT_TRUE(until([&] { return diagValue("Hushbox Reset") == "1" && diagValue("Hushbox PTT") == "1"; }, 8000));
}

TEST_F(Vantor, StartsTheOtherProgramsFromTheProgramFolder)
{
    // Each button starts one program, without arguments and without waiting for it.
    win->audioDiagnosticsButton->click();
    win->voiceKeyerButton->click();
    ASSERT_EQ(launcher.starts.size(), 2);
    EXPECT_EQ(launcher.starts[0].program, "sonprobe");
    EXPECT_EQ(launcher.starts[1].program, "talkgate");
    EXPECT_TRUE(launcher.starts[0].args.isEmpty());
    EXPECT_FALSE(launcher.starts[0].wait);
}

TEST_F(Vantor, ResetNotConfirmedSendsNothing)
{
    ASSERT_TRUE(until([&] { return link.PortOpen; }));
    dialogs.buttons = {qvn::id::No};
    win->defualtbutton->click();
    // Gives any sent command 0.3 s to reach the unit before the log is checked.
    qvn::waitFor(300);
    EXPECT_FALSE(sim.unit.commands.contains("$EEDEF"));
}
