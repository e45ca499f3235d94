/*
 * Tests BtChannel sending one command line to the interface and waiting for its reply, on the
 * shared fixture where a fake serial device is answered by the simulated unit. Each test first
 * shapes the unit (its values, line end, echo, delay, inquiry list) or replaces the channel's
 * waitStep hook. It then checks what SendBtCommand or SendBtRawLine returned against what the
 * recorder caught: traces, failure messages, inquiry devices and progress. Time limits are counted
 * in wait steps, so useFastSteps turns them into counted rounds of event processing with no clock.
 * The last test runs the same commands over a pseudo-terminal and a real serial port class instead
 * of the fake.
 */
#include <QCoreApplication>
#include <gtest/gtest.h>

#include "diagnostics/bluetooth/btchannel.h"
#include "diagnostics/bluetooth/btprotocol.h"
#include "diagnostics/bluetooth/tests/btfixture.h"
#include "platform/hoststore/hoststore.h"
#include "platform/serial/qtserialport.h"
#include "testing/btsim/btsim.h"
#include "testing/tempenv.h"

using namespace qvn;
using namespace qvn::caldera;
using qvn::caldera::bttest::ChannelFixture;

namespace {

// Joins the gtest fixture with ChannelFixture, so every test starts with a fresh port, simulator,
// channel and recorder, built in that member order.
class BtChannelTest : public ::testing::Test, public ChannelFixture {};

}  // namespace

TEST_F(BtChannelTest, SetSucceedsOnlyWhenTheReplyEchoesTheValue)
{
    // Which replies count as an echo of "AT*MGANH=13": case is ignored and CR LF or LF alone may
    // end the line. A trailing extra character or a bare "OK" fails.
    const struct {
        const char* reply;
        bool ok;
    } cases[] = {
        {"AT*MGANH=13\r\n", true},
        {"at*mganh=13\n", true},
        {"AT*MGANH=13X\r\n", false},
        {"OK\r\n", false},
    };
    // Silences the simulator so that the only reply each case gets is the one fed by the onWrite
    // hook below.
    sim.unit.answer = false;
    for (const auto& c : cases) {
        reports.messages.clear();
        QByteArray reply = c.reply;
        // The lambda copies reply, so each write is answered with this case's text even after c
        // moves on.
        device->onWrite = [this, reply](const QByteArray&) { device->feed(reply); };
        EXPECT_EQ(channel.SendBtCommand(btcmd::MGainH, true, 0, "13"), c.ok) << c.reply;
        if (!c.ok) {
            // A failed set is reported once, naming the command by its description and not by the
            // raw line.
            ASSERT_EQ(reports.messages.size(), 1);
            EXPECT_EQ(reports.messages[0], "Command Failed!|Unexpected response from \"Set Master Mic Gain 13\"");
        }
    }
    // After every case, failing ones included, the channel must not be left busy.
    EXPECT_FALSE(channel.busy());
}

TEST_F(BtChannelTest, GetRepliesAndLineEnds)
{
    // A get answered without "=" gives the whole line.
    device->onWrite = [this](const QByteArray&) { device->feed("1.1 beta\n"); };
    // The device is fed a line with no "=", so replyValue is the whole line without its line end.
    ASSERT_TRUE(channel.SendBtCommand(btcmd::Version, false, 0, {}));
    EXPECT_EQ(channel.replyValue(), "1.1 beta");

    // An empty set succeeds only with an empty echo.
    sim.attach(*device);
    EXPECT_TRUE(channel.SendBtCommand(btcmd::Label, true, 0, {}));
    sim.unit.values["AT*LABEL"] = "x";
    sim.unit.wrongEcho.insert("AT*LABEL");
    // With a stored value and a wrong echo for AT*LABEL, the echo no longer matches the empty
    // value, so the same set now fails.
    EXPECT_FALSE(channel.SendBtCommand(btcmd::Label, true, 0, {}));

    // LF alone ends a line as CR LF does.
    sim.unit.lineEnd = "\n";
    ASSERT_TRUE(channel.SendBtCommand(btcmd::Baud, false, 0, {}));
    // The baud rate is read with LF alone as the line end; "9600" is the value the simulator
    // holds.
    EXPECT_EQ(channel.replyValue(), "9600");

    // The device reply broken after "AT" is one line.
    sim.unit.values["AT*DVICE"] = "00:1A:7D:DA:71:13";
    sim.unit.splitDeviceReply = true;
    // The unit's reply arrives in two writes. The channel joins them until a line end, so one
    // value comes out.
    ASSERT_TRUE(channel.SendBtCommand(btcmd::Device, false, 0, {}));
    EXPECT_EQ(channel.replyValue(), "00:1A:7D:DA:71:13");
}

TEST_F(BtChannelTest, CarriageReturnAloneNeverEndsALine)
{
    useFastSteps();
    sim.unit.lineEnd = "\r";
    EXPECT_FALSE(channel.SendBtCommand(btcmd::Version, false, 0, {}));
    // Since CR alone never ends the line, the get uses all 200 of its steps and then fails.
    EXPECT_EQ(steps, 200);
    ASSERT_EQ(reports.messages.size(), 1);
    EXPECT_EQ(reports.messages[0],
              "Command Failed!|Timed out waiting for response(s) from \"Get Version\"\r\n"
              "Make sure you are connected to the correct port.");
    // Besides the failure message, the timeout is traced as "Error: Timeout".
    EXPECT_TRUE(reports.traces.contains("Error: Timeout"));
}

TEST_F(BtChannelTest, ReplyInTheLastStepIsStillATimeout)
{
    sim.unit.answer = false;
    // A reply fed during step 199 is accepted; one fed during step 200, the last, is not. So a
    // reply that lands in the final step still counts as a timeout.
    for (int at : {199, 200}) {
        // The step count is reset per case so that the hook fires at the intended step.
        steps = 0;
        channel.waitStep = [this, at](int, const std::function<bool()>&) {
            if (++steps == at)
                device->feed("AT*VERSN=1.1\n");
            // Processing events is what lets the fed bytes reach the channel within this step.
            QCoreApplication::processEvents();
        };
        EXPECT_EQ(channel.SendBtCommand(btcmd::Version, false, 0, {}), at < 200) << at;
    }
}

TEST_F(BtChannelTest, TextWhileIdleIsTracedAndDropped)
{
    device->feed("AT*LABEL=stray\n");
    // With no command pending, the incoming line is only traced as RX. It must not be taken as the
    // reply to the get that follows.
    QCoreApplication::processEvents();
    EXPECT_EQ(reports.traces, QStringList{"RX:\tAT*LABEL=stray\n"});
    ASSERT_TRUE(channel.SendBtCommand(btcmd::Version, false, 0, {}));
    EXPECT_EQ(channel.replyValue(), "1.1");
    // One command traces TX with its line end, RX as received, then MSG with the line end
    // stripped, in that order.
    EXPECT_EQ(reports.traces.mid(1), (QStringList{"TX:\tAT*VERSN?\n", "RX:\tAT*VERSN=1.1\r\n",
                                                "MSG:\tAT*VERSN=1.1"}));
}

TEST_F(BtChannelTest, InquiryEndsWithItsMarkerOrAfter25Seconds)
{
    useFastSteps();
    // The blank entry "  " is skipped, so only the two real devices are listed.
    sim.unit.inquiryDevices = {"00:1A:7D:DA:71:13 One", "  ", "A0:B1:C2:D3:E4:F5 Two"};
    // inquiryStarted clears the recorder's list, so "old" must be gone afterwards.
    reports.devices = {"old"};
    EXPECT_TRUE(channel.SendBtCommand(btcmd::Inquiry, false, 0, {}));
    EXPECT_EQ(reports.devices, (QStringList{"00:1A:7D:DA:71:13 One", "A0:B1:C2:D3:E4:F5 Two"}));

    // Without the end marker the inquiry runs to its limit, which is 500 steps.
    sim.unit.endInquiry = false;
    reports.progress.clear();
    steps = 0;
    EXPECT_FALSE(channel.SendBtCommand(btcmd::Inquiry, false, 0, {}));
    EXPECT_EQ(steps, 500);
    // Devices found before the timeout stay listed.
    EXPECT_EQ(reports.devices.size(), 2);  // found so far, still listed
    // Progress is reported 100 times over the 500 steps, rising from 1 to 100.
    ASSERT_EQ(reports.progress.size(), 100);
    EXPECT_EQ(reports.progress.first(), 1);
    EXPECT_EQ(reports.progress.last(), 100);
    EXPECT_TRUE(reports.messages.last().startsWith("Command Failed!|Timed out waiting for response(s) from \"Get Inquiry Scan\""));
}

// The channel reports through its own signals and needs no window: a
// listener of its own hears every report while the command runs, in the
// order it happened (here an inquiry that finds two devices and then runs
// out of time).
TEST_F(BtChannelTest, ListenersHearEachReportInOrderWhileTheCommandRuns)
{
    useFastSteps();
    sim.unit.inquiryDevices = {"00:1A:7D:DA:71:13 One", "A0:B1:C2:D3:E4:F5 Two"};
    sim.unit.endInquiry = false;
    QStringList heard;
    // Only "Error" traces are kept, so that the expected order stays short.
    QObject::connect(&channel, &BtChannel::traced, [&](const QString& line) {
        if (line.startsWith("Error"))
            heard << line;
    });
    QObject::connect(&channel, &BtChannel::inquiryStarted, [&] { heard << "started"; });
    QObject::connect(&channel, &BtChannel::deviceFound, [&](const QString& item) { heard << item; });
    // Only the first and last progress values are kept.
    QObject::connect(&channel, &BtChannel::inquiryProgress, [&](int position) {
        if (position == 1 || position == 100)
            heard << QString::number(position);
    });
    QObject::connect(&channel, &BtChannel::failed,
                     [&](const QString& title, const QString&) { heard << title; });
    EXPECT_FALSE(channel.SendBtCommand(btcmd::Inquiry, false, 0, {}));
    // Start, each device, progress, the timeout trace and the failure title arrive in the order
    // they happened, all through the channel's own signals.
    EXPECT_EQ(heard, (QStringList{"started", "00:1A:7D:DA:71:13 One", "A0:B1:C2:D3:E4:F5 Two", "1", "100",
                                  "Error: Timeout", "Command Failed!"}));
}

TEST_F(BtChannelTest, FailedWriteIsReported)
{
    // With the port closed every write fails, so both send paths report a COM error.
    port->close();
    EXPECT_FALSE(channel.SendBtCommand(btcmd::MGainH, true, 0, "13"));
    EXPECT_EQ(reports.messages, QStringList{"COM Error!|Failed to send \"Set Master Mic Gain 13\""});
    // A raw line is named by its own text in the message.
    EXPECT_FALSE(channel.SendBtRawLine("at*versn?"));
    EXPECT_EQ(reports.messages.last(), "COM Error!|Failed to send \"at*versn?\"");
    // Each failed write leaves exactly one "Error: COM Error" trace.
    EXPECT_EQ(reports.traces.count("Error: COM Error"), 2);
}

TEST_F(BtChannelTest, ControlCharactersNeverReachTheWire)
{
    // Each value holds a line break, a tab, an escape, DEL or a non-ASCII control character. The
    // first one would smuggle a second command onto the wire.
    const char* const values[] = {"Shack\nAT*DNAME=Intruder", "Shack\r", "a\tb", "\x1b[2J", "x\x7f",
                                  "\xc2\x85next"};
    for (const char* v : values) {
        const QString value = QString::fromUtf8(v);
        reports.messages.clear();
        // The set is refused before anything is written, and the message quotes the command's
        // description.
        EXPECT_FALSE(channel.SendBtCommand(btcmd::Label, true, 0, value)) << v;
        ASSERT_EQ(reports.messages.size(), 1) << v;
        EXPECT_TRUE(reports.messages[0].startsWith("Command Failed!|Not sent: \"Set Friendly Name ")) << v;
        EXPECT_TRUE(reports.messages[0].endsWith("\" holds a line break or another control character.")) << v;
        // The same text as a raw line is refused too; messages.value(1) gives an empty string if
        // no second message came.
        EXPECT_FALSE(channel.SendBtRawLine("AT*LABEL=" + value)) << v;
        EXPECT_EQ(reports.messages.value(1), "Command Failed!|Not sent: \"AT*LABEL=" + value +
                                              "\" holds a line break or another control character.");
    }
    // Nothing reached the simulator or the fake device, and no TX trace exists.
    EXPECT_TRUE(sim.unit.received.isEmpty());
    EXPECT_TRUE(device->written.isEmpty());
    // Two control-character traces are expected per value: one for the command and one for the raw
    // line.
    EXPECT_EQ(reports.traces.count("Error: Control Character"), 2 * int(std::size(values)));
    EXPECT_FALSE(reports.traces.join('|').contains("TX:"));
    // Printable text beyond ASCII still goes.
    EXPECT_TRUE(channel.SendBtCommand(btcmd::Label, true, 0, QString::fromUtf8("Bj\xc3\xb6rn's shack")));
}

TEST_F(BtChannelTest, RawLinesAndInquiries)
{
    // A raw line succeeds on any reply; its echo is not compared with what was sent.
    ASSERT_TRUE(channel.SendBtRawLine("AT*LABEL=WRONG-ECHO-IS-FINE"));
    sim.unit.inquiryDevices = {"00:1A:7D:DA:71:13 One"};
    // A raw inquiry line still fills the device list as the inquiry command does.
    ASSERT_TRUE(channel.SendBtRawLine("AT*INQRY?"));
    EXPECT_EQ(reports.devices, QStringList{"00:1A:7D:DA:71:13 One"});
}

TEST_F(BtChannelTest, SecondCommandWhileOneWaitsIsRefused)
{
    // The reply delay keeps the channel waiting long enough for the hook below to run while the
    // command is pending.
    sim.replyDelayMs = 30;
    bool nested = true;
    // In the first wait step a second send is attempted and must be refused; each step then waits
    // for real with qvn::waitFor.
    channel.waitStep = [&](int ms, const std::function<bool()>& done) {
        if (nested) {
            nested = false;
            EXPECT_FALSE(channel.SendBtRawLine("AT*VERSN?"));
        }
        qvn::waitFor(ms, done);
    };
    ASSERT_TRUE(channel.SendBtCommand(btcmd::MGainH, true, 0, "13"));
    // Only the first command reached the simulator.
    EXPECT_EQ(sim.unit.received, QList<QByteArray>{"AT*MGANH=13"});
}

TEST_F(BtChannelTest, SecretIsNeverTraced)
{
    const QString value = "SET BT AUTH * 7294";
    sim.replyDelayMs = 5;
    ASSERT_TRUE(channel.SendBtCommand(btcmd::Blast, true, 10, value, "7294"));
    sim.unit.wrongEcho.insert("AT*BLAST");
    ASSERT_FALSE(channel.SendBtCommand(btcmd::Blast, true, 10, value, "7294"));
    EXPECT_EQ(sim.unit.blastLines.size(), 2);
    // The interface receives the line unmasked, even though the traces never show the PIN.
    EXPECT_EQ(sim.unit.blastLines[0], value.toLatin1());  // the interface gets it
    for (const QString& t : reports.traces)
        EXPECT_FALSE(t.contains("7294")) << qPrintable(t);
    // Traces replace the secret with its kind and length, both in the sent line and in the echo
    // the channel expected.
    EXPECT_TRUE(reports.traces.contains("TX:\tAT*BLAST=SET BT AUTH * [PIN, 4 characters]\n"));
    EXPECT_TRUE(reports.traces.contains("Expected: AT*BLAST=SET BT AUTH * [PIN, 4 characters]"));
    EXPECT_EQ(reports.messages.last(), "Command Failed!|Unexpected response from \"Set Reset BT Settings Blast[10]\"");

    // An echo that comes after the wait gave up, in two pieces, is traced by
    // its length only.
    useFastSteps();
    sim.unit.answer = false;
    // With the unit silent the blast times out, so the echo fed next arrives while the channel is
    // idle.
    ASSERT_FALSE(channel.SendBtCommand(btcmd::Blast, true, 10, value, "7294"));
    reports.traces.clear();
    device->feed("AT*BLAST=SET BT AUTH * 72");
    QCoreApplication::processEvents();
    device->feed("94\r\n");
    QCoreApplication::processEvents();
    // The idle RX traces give only lengths: 25 for "AT*BLAST=SET BT AUTH * 72" and 4 for "94" with
    // its CR LF, so the PIN split across pieces still never shows.
    EXPECT_EQ(reports.traces, (QStringList{"RX:\t[25 characters]", "RX:\t[4 characters]"}));
}

TEST(BtChannelPty, CommandsOverAPseudoTerminal)
{
    qvn::testing::TempEnv env;
    HostStore hostStore(env.hostRoot());
    sim::BtSim sim;
    sim.replyDelayMs = 20;
    // The simulator plugs a pseudo-terminal into the host store as port 31, which the real serial
    // port class then opens as "COM31".
    ASSERT_TRUE(sim.plugPty(hostStore, 31));
    BtChannel channel;
    QtSerialPort port(hostStore);
    // 9600 baud, 8 data bits, no parity, one stop bit.
    port.setLineSettings(LineSettings{9600, 8, Parity::None, StopBits::One});
    ASSERT_TRUE(port.open("COM31")) << qPrintable(port.errorString());
    channel.setPort(&port);
    ASSERT_TRUE(channel.SendBtCommand(btcmd::Version, false, 0, {}));
    EXPECT_EQ(channel.replyValue(), "1.1");
    ASSERT_TRUE(channel.SendBtCommand(btcmd::Label, true, 0, "Shack Airo"));
    // The set value reached the simulator's stored values over the terminal.
    EXPECT_EQ(sim.unit.values["AT*LABEL"], "Shack Airo");
}
