/*
 * Drives VantorLink tick by tick against a FakeUnitPort and a FakeMessageBus, with no poll timer
 * running. The fixture's port answers through a lambda that keeps a settings image, so a written
 * "$ST" line changes what the next "$ST" read returns. Tests check the lines the port was sent,
 * the link's flags, what it posted to Talkgate, and key requests delivered as if from other bus
 * clients. Most tests begin with one pollTick, which opens the port and reads the settings before
 * anything else happens.
 */
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include "platform/bus/messagebus.h"
#include "platform/wait.h"
#include "testing/fakes.h"
#include "tools/vantor/tests/fakeunitport.h"
#include "tools/vantor/vantorlink.h"

using namespace qvn::vantor;
using qvn::FakeMessageBus;
using qvn::vantor::testing::FakeUnitPort;

namespace {

// A unit that answers like the real one: "$ST" with its image and firmware
// 1.03, "$IN" with its state, anything else with an echo of the command.
struct Fixture : ::testing::Test {
    FakeUnitPort port;
    FakeMessageBus bus;
    VantorLink link{port, bus};
    // The image the fake returns for "$ST", replaced whenever a longer "$ST..." line is written.
    QByteArray image = "4442050A281400";
    // The state payload the fake returns for "$IN".
    QByteArray state = "000000000000ABCD";

    void SetUp() override
    {
        port.answer = [this](const QByteArray& cmd) -> QByteArray {
            if (cmd == "$ST")
                return "$ST" + image + "0067\r";
            // A write replaces the image and then falls through to the echo below.
            if (cmd.startsWith("$ST"))
                image = cmd.mid(3);
            if (cmd == "$IN")
                return "$IN" + state + "\r";
            return cmd + "\r";
        };
    }
    // Keeps only the messages posted to QVNTALKGATE, in posting order.
    QList<FakeMessageBus::Message> talkgate() const
    {
        QList<FakeMessageBus::Message> out;
        for (const auto& m : bus.posted)
            if (m.name == "QVNTALKGATE")
                out.append(m);
        return out;
    }
};

}  // namespace

TEST_F(Fixture, FirstTickOpensReadsSettingsThenPolls)
{
    link.pollTick();
    EXPECT_TRUE(link.PortOpen);
    // The first tick sends exactly two commands: the settings read, then the state read.
    EXPECT_EQ(port.sentLines(), (QList<QByteArray>{"$ST", "$IN"}));
    EXPECT_EQ(link.firmwareText(), "Firmware: 1.03");
    EXPECT_EQ(link.controls.mode, mode::FootTap);
    EXPECT_TRUE(link.controls.hushboxEn);
    EXPECT_FALSE(link.notFoundShown());
    EXPECT_FALSE(link.SettingsDirty);
}

TEST_F(Fixture, UnitMissingShowsNotFoundAndFreesThePortEveryTick)
{
    // The port reports no device, so nothing is sent and each tick posts -1, -1 to Talkgate.
    port.present = false;
    qvn::testing::TraceCapture trace;
    link.pollTick();
    link.pollTick();
    EXPECT_FALSE(link.PortOpen);
    EXPECT_TRUE(link.notFoundShown());
    EXPECT_TRUE(port.sent.isEmpty());
    const auto msgs = talkgate();
    // Two ticks give two messages, so the port is freed again on every tick, not only the first.
    ASSERT_EQ(msgs.size(), 2);
    EXPECT_EQ(msgs[0].wParam, -1);
    EXPECT_EQ(msgs[0].lParam, -1);
    EXPECT_TRUE(trace.lines.contains("Open The Port"));
    EXPECT_TRUE(trace.lines.contains("Report to VK"));
    // No tick counts as a miss while the port cannot be opened.
    EXPECT_EQ(link.MissCount, 0);
}

TEST_F(Fixture, SilentUnitShowsNotFoundAfterFiveTicks)
{
    link.pollTick();
    // An empty answer makes the fake reply to nothing from here on.
    port.answer = {};
    qvn::waitFor(20);  // the last reply arrives
    link.pollTick();  // its reply seen: MissCount 0
    // Four silent ticks leave the message hidden; the fifth shows it while the port stays open.
    for (int i = 0; i < 4; ++i)
        link.pollTick();
    EXPECT_FALSE(link.notFoundShown());
    link.pollTick();
    EXPECT_TRUE(link.notFoundShown());
    EXPECT_TRUE(link.PortOpen);
    port.answer = [](const QByteArray&) { return QByteArray("$IN000000000000ABCD\r"); };
    // One reply fed in is enough for the next tick to hide the message again.
    port.feed("$IN000000000000ABCD\r");
    link.pollTick();
    EXPECT_FALSE(link.notFoundShown());
}

TEST_F(Fixture, UnpluggedUnitIsClosedAndFoundAgain)
{
    link.pollTick();
    // Both flags change: the open port is lost and the device is gone.
    port.open_ = false;  // the device went away
    port.present = false;
    link.pollTick();
    EXPECT_FALSE(link.PortOpen);
    EXPECT_TRUE(link.notFoundShown());
    ASSERT_FALSE(talkgate().isEmpty());
    EXPECT_EQ(talkgate().last().wParam, -1);
    port.present = true;
    port.sent.clear();
    link.pollTick();
    EXPECT_TRUE(link.PortOpen);
    EXPECT_FALSE(link.notFoundShown());
    // Reopening starts again with the settings read.
    EXPECT_EQ(port.sentLines().first(), "$ST");
}

TEST_F(Fixture, ChangedSettingsAreWrittenOnTheNextTickAndSaveShows)
{
    link.pollTick();
    port.sent.clear();
    link.controls.tone = tone::RTTY;
    link.controls.pttDelay = 12750;
    link.markDirty();
    link.pollTick();
    // Only the write is sent on this tick, as one "$ST" line carrying the whole changed image.
    ASSERT_EQ(port.sentLines().size(), 1);
    // Tone RTTY forces RTS: byte 0 bit 7, byte 1 bit 4 and VOX/RTS 3.
    EXPECT_EQ(port.sentLines()[0], "$STE472FF0A281400");
    EXPECT_TRUE(link.saveShown());
    EXPECT_FALSE(link.controls.voxRtsPanelEnabled);
    EXPECT_FALSE(link.SettingsDirty);

    // Save sends "$EE" and hides the Save prompt.
    link.save();
    EXPECT_EQ(port.sentLines().last(), "$EE");
    EXPECT_FALSE(link.saveShown());
}

TEST_F(Fixture, ChangeMadeWhileTheSettingsCommandWaitsIsNotLost)
{
    link.pollTick();
    qvn::waitFor(20);
    port.answer = {};  // no reply: each next command waits its full second
    link.SendUnitCommand("$IN");
    link.controls.maxUp = 50;
    link.markDirty();
    // The second change comes 0.1 s in, while the link still waits for a reply; SettingsDirty
    // stays set after the tick, so the next tick writes again.
    QTimer::singleShot(100, [this] {
        link.controls.maxDown = 100;
        link.markDirty();
    });
    link.pollTick();
    EXPECT_TRUE(link.SettingsDirty);
    link.pollTick();
    // The last write carries the later change as well as the first.
    EXPECT_TRUE(port.sentLines().last().endsWith("0201" "00"));
}

TEST_F(Fixture, SaveStaysShownWhenTheCommandCannotGo)
{
    link.pollTick();
    link.markDirty();
    link.pollTick();
    ASSERT_TRUE(link.saveShown());
    // With the port marked closed, Save cannot send, so the prompt stays.
    link.PortOpen = false;
    link.save();
    EXPECT_TRUE(link.saveShown());
}

TEST_F(Fixture, ResetToDefaultReadsTheSettingsAgain)
{
    link.pollTick();
    port.sent.clear();
    // The reset blanks the image, so the read that follows it yields mode Off.
    port.answer = [this](const QByteArray& cmd) -> QByteArray {
        if (cmd == "$EEDEF") {
            image = "00000000000000";
            return "$EEDEF\r";
        }
        if (cmd == "$ST")
            return "$ST" + image + "0067\r";
        return {};
    };
    link.resetToDefault();
    EXPECT_EQ(port.sentLines(), (QList<QByteArray>{"$EEDEF", "$ST"}));
    // The re-read reply is handled when it arrives, hence the wait.
    EXPECT_TRUE(qvn::waitFor(1000, [this] { return link.controls.mode == mode::Off; }));
    EXPECT_FALSE(link.controls.hushboxEn);
}

TEST_F(Fixture, StateRepliesSetAcSwitchAndBroadcastOnChangeOnly)
{
    link.pollTick();
    bus.posted.clear();
    QList<bool> acSeen;
    QObject::connect(&link, &VantorLink::acSwitchChanged, [&](bool on) { acSeen << on; });
    QList<QByteArray> payloads;
    QObject::connect(&link, &VantorLink::inputState, [&](const QByteArray& p) { payloads << p; });
    port.sent.clear();
    // Two identical lines and then a changed one: the switch signal fires only on a change, and
    // Talkgate hears only the two distinct states.
    port.feed("$IN010203040206ABCD\r");
    port.feed("$IN010203040206ABCD\r");
    port.feed("$IN01020304000680CD\r");
    // A non-hex character makes the whole line ignored: no signal, no broadcast, and LastInputLine
    // keeps the line before it.
    port.feed("$IN01020304000Z80CD\r");  // malformed: ignored
    EXPECT_EQ(acSeen, (QList<bool>{true, false}));
    EXPECT_EQ(payloads.size(), 3);
    EXPECT_EQ(payloads[0], "010203040206ABCD");
    const auto msgs = talkgate();
    ASSERT_EQ(msgs.size(), 2);
    // wParam takes the first two bytes and lParam the next four; the last two, ABCD, are not
    // broadcast.
    EXPECT_EQ(msgs[0].wParam, 0x0102);
    EXPECT_EQ(msgs[0].lParam, 0x03040206);
    EXPECT_TRUE(port.sent.isEmpty());  // setting the switch from the unit sends nothing
    EXPECT_EQ(link.LastInputLine, "$IN01020304000680CD");
}

TEST_F(Fixture, UserAcSwitchSendsAtOnce)
{
    link.pollTick();
    port.sent.clear();
    // Each user change sends its command at once, without waiting for a tick.
    link.userSetAcSwitch(true);
    link.userSetAcSwitch(false);
    EXPECT_EQ(port.sentLines(), (QList<QByteArray>{"$ACON", "$ACOFF"}));
}

TEST_F(Fixture, KeyRequestsOnlyWhileHoldingThePortAndOnlyDefinedValues)
{
    // Answered true only once the line is set.
    EXPECT_FALSE(bus.deliverRequest(":1.7", "QVNVANTOR", 4097, 0));
    EXPECT_TRUE(port.lines.empty());
    link.pollTick();
    EXPECT_TRUE(bus.deliverRequest(":1.7", "QVNVANTOR", 4097, 0));
    EXPECT_TRUE(port.lines[2]);
    EXPECT_EQ(link.keyedBy(), ":1.7");
    // The requester is watched on the bus so that its leaving can drop the key.
    EXPECT_EQ(bus.watched, QStringList{":1.7"});
    EXPECT_TRUE(bus.deliverRequest(":1.7", "QVNVANTOR", 4096, 0));
    EXPECT_FALSE(port.lines[2]);
    EXPECT_TRUE(link.keyedBy().isEmpty());
    // Any other lParam, any other wParam, another target name or a different letter case is
    // refused.
    for (auto [n, w, l] : {std::tuple{"QVNVANTOR", 4097, 5}, {"QVNVANTOR", 4098, 0}, {"QVNTALKGATE", 4097, 0},
                           {"qvnvantor", 4097, 0}})
        EXPECT_FALSE(bus.deliverRequest(":1.7", n, w, l));
    // Plain messages key nothing.
    bus.deliver("QVNVANTOR", 4097, 0);
    EXPECT_FALSE(port.lines[2]);
    EXPECT_EQ(port.lines.size(), 1u);
    // A port lost on the way is no confirmation.
    port.open_ = false;
    EXPECT_FALSE(bus.deliverRequest(":1.7", "QVNVANTOR", 4097, 0));
}

TEST_F(Fixture, KeyIsDroppedWhenItsRequesterLeavesOrHoldsTooLong)
{
    link.pollTick();
    // Another program leaving changes nothing; the requester leaving unkeys.
    ASSERT_TRUE(bus.deliverRequest(":1.7", "QVNVANTOR", 4097, 0));
    bus.watchRequester(":1.9");
    bus.leave(":1.9");
    EXPECT_TRUE(port.lines[2]);
    bus.leave(":1.7");
    EXPECT_FALSE(port.lines[2]);
    EXPECT_TRUE(link.keyedBy().isEmpty());

    // Held past the longest key-down time: unkeyed; a new request in time
    // starts the time again.
    link.maxKeyDownMs = 300;
    ASSERT_TRUE(bus.deliverRequest(":1.8", "QVNVANTOR", 4097, 0));
    qvn::waitFor(200);
    ASSERT_TRUE(bus.deliverRequest(":1.8", "QVNVANTOR", 4097, 0));
    qvn::waitFor(200);
    EXPECT_TRUE(port.lines[2]);
    EXPECT_TRUE(qvn::waitFor(2000, [this] { return !port.lines[2]; }));
    EXPECT_TRUE(link.keyedBy().isEmpty());
    // The default limit is three minutes.
    EXPECT_EQ(link.DefaultMaxKeyDownMs, 180000);
}

TEST_F(Fixture, NoPortNoSend)
{
    qvn::testing::TraceCapture trace;
    // With no port open the send fails and traces only this one line.
    EXPECT_FALSE(link.SendUnitCommand("$IN"));
    EXPECT_EQ(trace.lines, QStringList{"Can nt send"});
}

TEST_F(Fixture, CommandWaitsForThePreviousReplyAtMostASecond)
{
    link.pollTick();
    port.answer = {};
    QElapsedTimer t;
    t.start();
    link.SendUnitCommand("$IN");
    // The reply to the first tick's last command had already come, so this send does not wait.
    EXPECT_LT(t.elapsed(), 200);  // the previous reply had arrived
    // The previous "$IN" got no reply, so this send waits about a second before going.
    link.SendUnitCommand("$IN");
    EXPECT_GE(t.elapsed(), 950);
    EXPECT_LT(t.elapsed(), 1500);
    // Any complete line counts as the awaited reply, so the next send goes at once.
    port.feed("$X\r");
    t.restart();
    link.SendUnitCommand("$IN");
    EXPECT_LT(t.elapsed(), 200);
}
