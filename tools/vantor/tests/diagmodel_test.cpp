/*
 * Tests the diagnostics model against a fake unit port whose script echoes each command back
 * followed by a carriage return. The tests check: the order of the signal rows and their
 * polarities, which follow the sequencer-inversion settings; how a state reply fills the cells bit
 * by bit; that toggling an output sends a mask line and then an outputs line; that modem-line rows
 * drive the port lines without sending anything; and the test-mode mask. Each test starts with the
 * port opened by one poll, the rows built and the send record cleared.
 */
#include <gtest/gtest.h>

#include "platform/bus/messagebus.h"
#include "tools/vantor/diagmodel.h"
#include "tools/vantor/tests/fakeunitport.h"
#include "tools/vantor/vantorlink.h"

using namespace qvn::vantor;
using qvn::vantor::testing::FakeUnitPort;

namespace {

struct Diag : ::testing::Test {
    FakeUnitPort port;
    qvn::FakeMessageBus bus;
    VantorLink link{port, bus};
    DiagModel diag{link};

    void SetUp() override
    {
        port.answer = [](const QByteArray& c) { return c + "\r"; };
        // The first poll opens the port. The record of sent commands is cleared afterwards, so
        // each test sees only its own sends.
        link.pollTick();  // opens the port
        diag.buildRows();
        port.sent.clear();
    }
    QString value(const QString& name) const
    {
        for (const auto* grid : {&diag.outputs, &diag.inputs})
            for (const SignalRow& r : *grid)
                if (r.name == name)
                    return r.value;
        // An unknown name gives "missing" rather than an empty string, so a misspelt row fails the
        // check instead of matching an empty cell.
        return "missing";
    }
    // Returns a 1-based row, because row 0 of the grid is the title row. -1 means no such output.
    int outputRow(const QString& name) const
    {
        for (int i = 0; i < diag.outputs.size(); ++i)
            if (diag.outputs[i].name == name)
                return i + 1;
        return -1;
    }
};

}  // namespace

TEST_F(Diag, RowsOfBothGridsInOrderWithPolarity)
{
    QStringList out, in;
    for (const SignalRow& r : diag.outputs)
        out << r.name + "|" + r.polarity;
    for (const SignalRow& r : diag.inputs)
        in << r.name + "|" + r.polarity;
    EXPECT_EQ(out.join(","),
              "DSR|AL,CTS 2|AL,DSR 2|AL,DCD 2|AL,RI 2|AL,AC Control (J2)|AH,FSK/CW (J7)(J8)|AH,"
              "Sequ Trigger (J14)|AL,Invert CAT/CIV|AH,PTT Activate|AH,Hushbox Reset|AL,Hushbox Audio en|AH,"
              "Hushbox PTT|AL,Foot Red LED (D1)|AH,Foot Green LED (D1)|AH,Sequ Trigger LED (D2)|AH,"
              "Sequ End LED (D3)|AH,Squelch LED (D4)|AH,UART RTS 2|AL,UART DTR 2|AL");
    EXPECT_EQ(in.join(","),
              "RTS 1|AL,DTR 1|AL,RTS 2|AL,DTR 2|AL,Squelch (J12)|AL,Foot In (J13)|AL,Sequ End (J15)|AL,"
              "COM en|AH,VOX en|AH,VOX|AH,VOX Delay|AH,Right Audio Now|AH,Right Audio Recent|AH,Voice Key|,"
              "UART DSR 1|AL,UART CTS 1|AL,UART RI 1|AL,UART DCD 1|AL");
    // With both inversions on, output 7 ("Sequ Trigger (J14)") and input 6 ("Sequ End (J15)")
    // change from AL to AH.
    link.controls.trigInv = true;
    link.controls.endInv = true;
    diag.buildRows();
    EXPECT_EQ(diag.outputs[7].polarity, "AH");
    EXPECT_EQ(diag.inputs[6].polarity, "AH");
}

TEST_F(Diag, StateReplyFillsTheCells)
{
    // The reply carries bytes 01–06 and the label ABCD. Byte 0 = 01 sets "RTS 1", byte 1 = 02 sets
    // "Foot In", byte 4 = 05 sets "PTT Activate" and "Sequ Trigger", and byte 5 = 06 sets the
    // trigger LED and the red LED. "DSR" reads 0 from byte 3, while "UART DSR 1" reads 1 from the
    // port line.
    port.inputs[3] = 1;  // DSR of the PC's port
    port.feed("$IN010203040506ABCD\r");
    struct {
        const char* name;
        const char* v;
    } const expect[] = {
        {"RTS 1", "1"}, {"DTR 2", "0"}, {"Squelch (J12)", "0"}, {"Foot In (J13)", "1"},
        {"Right Audio Now", "1"}, {"DSR", "0"}, {"CTS 2", "0"}, {"PTT Activate", "1"},
        {"AC Control (J2)", "0"}, {"Sequ Trigger (J14)", "1"}, {"Voice Key", "0"},
        {"Squelch LED (D4)", "0"}, {"Sequ Trigger LED (D2)", "1"}, {"Foot Red LED (D1)", "1"},
        {"UART DSR 1", "1"}, {"UART CTS 1", "0"},
    };
    for (const auto& e : expect)
        EXPECT_EQ(value(e.name), e.v) << e.name;
    EXPECT_EQ(diag.label, "ABCD");
    EXPECT_FALSE(diag.testMode);

    // This reply has no label. Byte 1 = 0x80 turns on test mode, and byte 5 = 0x60 puts 3 in bits
    // 5–6 for "Voice Key".
    port.feed("$IN008000000060\r");
    EXPECT_TRUE(diag.testMode);
    EXPECT_EQ(value("Voice Key"), "3");
    EXPECT_EQ(diag.label, "");
    EXPECT_TRUE(port.sent.isEmpty());  // showing test mode sends nothing
}

TEST_F(Diag, TogglingAnOutputSendsTheMaskAndTheOutputs)
{
    // "Hushbox PTT" is byte 4, bit 7, so 0x22 becomes 0xA2. The outputs line carries bytes 3–5 as
    // 11 A2 33.
    port.feed("$IN000000112233ABCD\r");
    const int row = outputRow("Hushbox PTT");
    diag.gridDblClickCell(row);
    EXPECT_EQ(diag.outputs[row - 1].value, "1");
    EXPECT_EQ(diag.state.bytes[4], 0xA2);
    EXPECT_EQ(port.sentLines(), (QList<QByteArray>{"$MK1FFF1F", "$OT11A233"}));
    diag.gridDblClickCell(row);
    EXPECT_EQ(port.sentLines().last(), "$OT112233");
    diag.gridDblClickCell(0);  // title row: nothing
    // Four lines in all after the two toggles and the click on the title row.
    EXPECT_EQ(port.sent.size(), 4);
}

TEST_F(Diag, AStateReplyWhileTheMaskWaitsDoesNotUndoTheToggle)
{
    port.feed("$IN000000112233ABCD\r");
    // The poll's "$IN" is under way when the user toggles: its reply, still
    // with the old outputs, is handled while the mask command waits.
    port.answer = [](const QByteArray& c) -> QByteArray {
        return c == "$IN" ? QByteArray("$IN000000112233ABCD\r") : c + "\r";
    };
    // The reply to this "$IN" is queued by the fake port and is still pending when the toggle
    // starts. The expected outputs line keeps A2, so the stale reply did not restore 0x22.
    link.SendUnitCommand("$IN");
    port.sent.clear();
    diag.gridDblClickCell(outputRow("Hushbox PTT"));
    EXPECT_EQ(port.sentLines(), (QList<QByteArray>{"$MK1FFF1F", "$OT11A233"}));
}

TEST_F(Diag, TogglingAModemLineSetsThePortLineOnly)
{
    diag.gridDblClickCell(outputRow("UART DTR 2"));
    EXPECT_TRUE(port.lines[1]);
    diag.gridDblClickCell(outputRow("UART RTS 2"));
    EXPECT_TRUE(port.lines[2]);
    diag.gridDblClickCell(outputRow("UART DTR 2"));
    EXPECT_FALSE(port.lines[1]);
    EXPECT_TRUE(port.sent.isEmpty());
}

TEST_F(Diag, TestModeSwitchSendsMask)
{
    diag.dmodeClick(true);
    diag.dmodeClick(false);
    EXPECT_EQ(port.sentLines(), (QList<QByteArray>{"$MK1FFF1F", "$MK000000"}));
}

TEST_F(Diag, EverySignalReadsItsOwnBit)
{
    // The unit's state layout: signal -> byte, bit.
    const struct {
        const char* name;
        int byte, bit;
    } layout[] = {
        {"RTS 1", 0, 0}, {"DTR 1", 0, 1}, {"RTS 2", 0, 2}, {"DTR 2", 0, 3},
        {"Squelch (J12)", 1, 0}, {"Foot In (J13)", 1, 1}, {"Sequ End (J15)", 1, 2}, {"COM en", 1, 3},
        {"VOX", 1, 4}, {"VOX Delay", 1, 5}, {"VOX en", 1, 6},
        {"Right Audio Now", 2, 0}, {"Right Audio Recent", 2, 1},
        {"DSR", 3, 0}, {"CTS 2", 3, 1}, {"DSR 2", 3, 2}, {"DCD 2", 3, 3}, {"RI 2", 3, 4},
        {"PTT Activate", 4, 0}, {"AC Control (J2)", 4, 1}, {"Sequ Trigger (J14)", 4, 2},
        {"FSK/CW (J7)(J8)", 4, 3}, {"Invert CAT/CIV", 4, 4}, {"Hushbox Reset", 4, 5},
        {"Hushbox Audio en", 4, 6}, {"Hushbox PTT", 4, 7},
        {"Squelch LED (D4)", 5, 0}, {"Sequ Trigger LED (D2)", 5, 1}, {"Foot Red LED (D1)", 5, 2},
        {"Foot Green LED (D1)", 5, 3}, {"Sequ End LED (D3)", 5, 4},
    };
    for (const auto& sig : layout) {
        UnitIoState s;
        s.bytes[size_t(sig.byte)] = quint8(1 << sig.bit);
        // The label is "TEST". Modem-line rows are skipped because they read the port's lines, not
        // the state bytes.
        diag.ApplyInputState(toHex(s.bytes.data(), 6) + "TEST");
        for (const auto* grid : {&diag.outputs, &diag.inputs})
            for (const SignalRow& r : *grid) {
                if (!r.isModemLine()) {
                    EXPECT_EQ(r.value, r.name == sig.name ? "1" : "0")
                        << sig.name << " set, " << r.name.toStdString();
                }
            }
    }
    for (int v = 0; v < 4; ++v) {
        // Five zero bytes, then byte 5 holding `v` in bits 5–6, give "Voice Key" values 0 to 3.
        diag.ApplyInputState(QByteArray("0000000000") + toHex(std::array<quint8, 1>{quint8(v << 5)}.data(), 1));
        EXPECT_EQ(value("Voice Key"), QString::number(v));
    }
}
