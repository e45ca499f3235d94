/*
 * Checks the pure protocol functions the VanTor windows rely on. The 7-byte settings image is
 * built from the controls, including the tone and VOX/RTS interlocks, and applied back to them.
 * The "$ST" reply is parsed into an image and a firmware label. A "$IN" line becomes a hand-over
 * message, and these messages are classified. UnitReceiver splits incoming chunks into "$" lines
 * and 0x04 frames. Every test works on values alone: no port, window or event loop is involved.
 */
#include <gtest/gtest.h>

#include "tools/vantor/unitprotocol.h"

using namespace qvn::vantor;

namespace {

// Builds a zero-filled image and copies the listed values into its first bytes in order. Any bytes
// past the list stay 0.
SettingsImage img(std::initializer_list<int> b)
{
    SettingsImage i{};
    int n = 0;
    for (int v : b)
        i[size_t(n++)] = quint8(v);
    return i;
}

QByteArray hexOf(const SettingsImage& i)
{
    // Hex of all seven bytes, uppercase as the expected strings show.
    return toHex(i.data(), 7);
}

}  // namespace

// ---------------------------------------------------------------- settings image

// Each setting drives exactly its bits, starting from a neutral window.
TEST(SettingsImage, EachSettingOwnsItsBits)
{
    struct Case {
        const char* what;
        std::function<void(SettingsControls&)> set;
        // The hex is compared with what SettingsImageHex returns when it starts from an all-zero
        // image.
        QByteArray hex;  // 14 digits expected
    };
    // Controls that give an all-zero image. The user VOX delay has to be on here, because turning
    // it off writes 0x02 into byte 0.
    auto neutral = [] {
        SettingsControls c;
        c.voxDelayUser = true;
        c.mode = mode::Off;
        c.tone = tone::Off;
        c.voxRts = voxrts::PerSwitch;
        return c;
    };
    // Times are written in steps of 50: 50 gives 01, 12750 gives FF, 250 gives 05, 1000 gives 0x14
    // = 20, and 49 rounds down to 0. CW writes 0x70 into byte 1, which is the 0x10 tone bit plus
    // 0x60, the Force RTS value that the tone forces. RTTY adds 0x80 in byte 0.
    const std::vector<Case> cases = {
        {"neutral", [](SettingsControls&) {}, "00000000000000"},
        {"vox delay user off", [](SettingsControls& c) { c.voxDelayUser = false; }, "02000000000000"},
        {"mode foot tap", [](SettingsControls& c) { c.mode = mode::FootTap; }, "04000000000000"},
        {"mode analog keypad", [](SettingsControls& c) { c.mode = mode::AnalogKeypad; }, "08000000000000"},
        {"mode 3 kept", [](SettingsControls& c) { c.mode = 3; }, "0C000000000000"},
        {"sequ end on", [](SettingsControls& c) { c.sequEndEn = true; }, "60000000000000"},
        {"invert cat", [](SettingsControls& c) { c.invertCatCiv = true; }, "00010000000000"},
        {"hushbox", [](SettingsControls& c) { c.hushboxEn = true; }, "00020000000000"},
        {"trig high", [](SettingsControls& c) { c.trigInv = true; }, "00040000000000"},
        {"end high", [](SettingsControls& c) { c.endInv = true; }, "00080000000000"},
        {"force off", [](SettingsControls& c) { c.voxRts = voxrts::ForceOff; }, "00200000000000"},
        {"force vox", [](SettingsControls& c) { c.voxRts = voxrts::ForceVox; }, "00400000000000"},
        {"force rts", [](SettingsControls& c) { c.voxRts = voxrts::ForceRts; }, "00600000000000"},
        {"tone cw", [](SettingsControls& c) { c.tone = tone::CW; }, "00700000000000"},
        {"tone rtty", [](SettingsControls& c) { c.tone = tone::RTTY; }, "80700000000000"},
        {"ptt 50", [](SettingsControls& c) { c.pttDelay = 50; }, "00000100000000"},
        {"ptt 12750", [](SettingsControls& c) { c.pttDelay = 12750; }, "0000FF00000000"},
        {"vox delay 250", [](SettingsControls& c) { c.voxDelay = 250; }, "00000005000000"},
        {"max down 12750", [](SettingsControls& c) { c.maxDown = 12750; }, "00000000FF0000"},
        {"max up 1000", [](SettingsControls& c) { c.maxUp = 1000; }, "00000000001400"},
        {"time below a step", [](SettingsControls& c) { c.maxUp = 49; }, "00000000000000"},
    };
    // Every case starts from fresh neutral controls and a zeroed image, so each expected string
    // differs from zero only in its own bits.
    for (const Case& k : cases) {
        SettingsControls c = neutral();
        k.set(c);
        SettingsImage i{};
        EXPECT_EQ(SettingsImageHex(c, i), k.hex) << k.what;
    }
}

TEST(SettingsImage, BitsNoSettingOwnsAreWrittenBackAndByte6IsZero)
{
    SettingsControls c;
    c.voxDelayUser = true;
    c.mode = mode::Off;
    c.tone = tone::Off;
    c.voxRts = voxrts::PerSwitch;
    // Byte 0's 0x01 and byte 1's 0x80 belong to no setting and go back unchanged. Byte 6's 0x55
    // goes out as 00.
    SettingsImage i = img({0x01, 0x80, 0, 0, 0, 0, 0x55});
    EXPECT_EQ(SettingsImageHex(c, i), "01800000000000");
}

TEST(SettingsImage, ToneForcesRtsAndGreysThePanelThenComesBackAtPerSwitch)
{
    SettingsControls c;
    c.tone = tone::RTTY;
    c.voxRts = voxrts::PerSwitch;
    SettingsImage i{};
    // The tone forces Force RTS. The VOX/RTS panel is disabled and its caption is no longer blue.
    BuildSettingsImage(c, i);  // the poll's build
    const QByteArray hex = SettingsImageHex(c, i);
    EXPECT_EQ(c.voxRts, voxrts::ForceRts);
    EXPECT_FALSE(c.voxRtsPanelEnabled);
    EXPECT_FALSE(c.voxrtsCaptionBlue);
    EXPECT_TRUE(i[0] & 0x80);
    EXPECT_TRUE(i[1] & 0x10);
    EXPECT_EQ((i[1] >> 5) & 3, 3) << hex.constData();

    c.tone = tone::Off;
    // With the tone off again, the choice comes back at Per Switch, the panel is enabled again and
    // the caption turns blue again.
    BuildSettingsImage(c, i);
    EXPECT_EQ(c.voxRts, voxrts::PerSwitch);
    EXPECT_TRUE(c.voxRtsPanelEnabled);
    EXPECT_TRUE(c.voxrtsCaptionBlue);
    // With the caption blue already, a later build leaves the choice alone.
    c.voxRts = voxrts::ForceVox;
    // Once the caption is blue, a build no longer touches the VOX/RTS choice, so the user's Force
    // VOX stays.
    BuildSettingsImage(c, i);
    EXPECT_EQ(c.voxRts, voxrts::ForceVox);
}

TEST(SettingsImage, ForceOffTurnsToneOffAndTheWrittenImageHasNoTone)
{
    SettingsControls c;
    c.tone = tone::CW;
    c.voxRts = voxrts::ForceOff;
    c.voxrtsCaptionBlue = true;
    SettingsImage i{};
    // The first build still writes the CW bit, because it reads the tone before the Force Off
    // interlock turns the tone off.
    BuildSettingsImage(c, i);
    // The first build read the tone before the interlock turned it off.
    EXPECT_TRUE(i[1] & 0x10);
    // The second build sees the tone already off. The image then carries no tone bits, and bits
    // 5-6 of byte 1 hold 1 for Force Off.
    SettingsImageHex(c, i);
    EXPECT_EQ(c.tone, tone::Off);
    EXPECT_FALSE(c.tonePanelEnabled);
    EXPECT_FALSE(c.toneCaptionsBlue);
    EXPECT_FALSE(i[0] & 0x80);
    EXPECT_FALSE(i[1] & 0x10);
    EXPECT_EQ((i[1] >> 5) & 3, voxrts::ForceOff);
    c.voxRts = voxrts::PerSwitch;
    // Leaving Force Off enables the tone panel again and turns its captions blue again.
    BuildSettingsImage(c, i);
    EXPECT_TRUE(c.tonePanelEnabled);
    EXPECT_TRUE(c.toneCaptionsBlue);
}

TEST(SettingsImage, ApplySetsEveryControlAndLeavesThePanelsAlone)
{
    SettingsControls c;
    c.tonePanelEnabled = false;
    c.voxRtsPanelEnabled = false;
    // Bytes 2-5 are 5, 10, 40 and 20 steps of 50, which give 250, 500, 2000 and 1000. Applying the
    // image leaves both panel flags as they were.
    ApplySettingsImage(img({0x44, 0x42, 0x05, 0x0A, 0x28, 0x14, 0x00}), c);
    EXPECT_TRUE(c.voxDelayUser);
    EXPECT_EQ(c.mode, mode::FootTap);
    EXPECT_TRUE(c.sequEndEn);
    EXPECT_TRUE(c.hushboxEn);
    EXPECT_FALSE(c.invertCatCiv);
    EXPECT_FALSE(c.trigInv);
    EXPECT_FALSE(c.endInv);
    EXPECT_EQ(c.tone, tone::Off);
    EXPECT_EQ(c.voxRts, voxrts::ForceVox);
    EXPECT_EQ(c.pttDelay, 250);
    EXPECT_EQ(c.voxDelay, 500);
    EXPECT_EQ(c.maxDown, 2000);
    EXPECT_EQ(c.maxUp, 1000);
    EXPECT_FALSE(c.tonePanelEnabled);
    EXPECT_FALSE(c.voxRtsPanelEnabled);

    struct Case {
        int b0, b1;
        bool voxUser, sequ, inv, hush, trig, end;
        int mode, tone, vox;
    };
    // Each row decodes two bytes. 0x0C gives mode 3. Byte 1's low four bits are the four inverts
    // and the hushbox, and 0x02 in byte 0 turns the user delay off. The row 00 60 shows that
    // applying sets Force RTS without any tone, so no interlock runs on apply. The row 30 80 sets
    // none of the listed controls.
    const Case cases[] = {
        {0x0C, 0x00, true, false, false, false, false, false, 3, tone::Off, 0},
        {0x02, 0x0F, false, false, true, true, true, true, 0, tone::Off, 0},
        {0x80, 0x00, true, false, false, false, false, false, 0, tone::RTTY, 0},
        {0x00, 0x10, true, false, false, false, false, false, 0, tone::CW, 0},
        {0x00, 0x60, true, false, false, false, false, false, 0, tone::Off, 3},
        {0x30, 0x80, true, false, false, false, false, false, 0, tone::Off, 0},
    };
    for (const Case& k : cases) {
        SettingsControls d;
        ApplySettingsImage(img({k.b0, k.b1, 0, 0, 0, 0, 0}), d);
        SCOPED_TRACE(testing::Message() << std::hex << k.b0 << " " << k.b1);
        EXPECT_EQ(d.voxDelayUser, k.voxUser);
        EXPECT_EQ(d.sequEndEn, k.sequ);
        EXPECT_EQ(d.invertCatCiv, k.inv);
        EXPECT_EQ(d.hushboxEn, k.hush);
        EXPECT_EQ(d.trigInv, k.trig);
        EXPECT_EQ(d.endInv, k.end);
        EXPECT_EQ(d.mode, k.mode);
        EXPECT_EQ(d.tone, k.tone);
        EXPECT_EQ(d.voxRts, k.vox);
    }
}

TEST(SettingsImage, ReadAndWrittenBackUnchangedKeepsTheUnitsBytes)
{
    // Apply then build: the unit's image comes back as it was, but bits 4-5
    // of byte 0 follow the sequencer switch and byte 6 is written as 0.
    const std::pair<SettingsImage, QByteArray> cases[] = {
        {img({0x44, 0x42, 5, 10, 40, 20, 0}), "6442050A281400"},
        {img({0x6D, 0x8F, 0xFF, 1, 0, 2, 7}), "6D8FFF01000200"},
        {img({0x0C, 0x20, 0, 0, 0, 0, 0}), "0C200000000000"},
        {img({0x30, 0x00, 0, 0, 0, 0, 0}), "00000000000000"},
    };
    // 0x44 comes back as 0x64, because with the sequencer end on, the build writes 0x60 into byte
    // 0. 0x30 comes back as 00, because with the sequencer end off those bits are cleared. Byte 6
    // is always written as 0, as with the 7 that 0x6D... carries.
    for (const auto& [in, out] : cases) {
        SettingsControls c;
        SettingsImage i = in;
        ApplySettingsImage(i, c);
        EXPECT_EQ(SettingsImageHex(c, i), out);
    }
}

// ---------------------------------------------------------------- settings reply

TEST(SettingsReply, PayloadsAndFirmwareLabel)
{
    struct Case {
        QByteArray payload;
        bool ok;
        QByteArray image;
        QString firmware;
    };
    // The first 14 digits are the image, read in either case and shown in uppercase. Fewer digits
    // or a non-hex digit gives no result. Up to four further digits give the firmware in
    // hundredths: 0x0067 = 103 gives "1.03", 0xFFFF gives "655.35", 0x012C = 300 gives "3.00"
    // (anything after the four is ignored), and "01" alone gives "0.01". Missing firmware digits,
    // or any non-hex one among them, give "0.00".
    const Case cases[] = {
        {"4442050A2814000067", true, "4442050A281400", "Firmware: 1.03"},
        {"4442050A281400", true, "4442050A281400", "Firmware: 0.00"},
        {"4442050a281400ffff", true, "4442050A281400", "Firmware: 655.35"},
        {"44420500000000012CXYZ", true, "44420500000000", "Firmware: 3.00"},
        {"4442050000000001", true, "44420500000000", "Firmware: 0.01"},
        {"444205000000000G0067", true, "44420500000000", "Firmware: 0.00"},
        {"4442050A2814", false, "", ""},
        {"4442050A28140G", false, "", ""},
        {"", false, "", ""},
    };
    for (const Case& k : cases) {
        const auto r = ParseSettingsReply(k.payload);
        SCOPED_TRACE(k.payload.constData());
        ASSERT_EQ(r.has_value(), k.ok);
        if (!r)
            continue;
        EXPECT_EQ(hexOf(r->image), k.image);
        EXPECT_EQ(r->firmware, k.firmware);
    }
}

// ---------------------------------------------------------------- hand-over values

TEST(HandOver, StateLineValues)
{
    struct Case {
        QByteArray line;
        bool ok;
        qint32 w, l;
    };
    // After "$IN", four hex digits give wParam and eight give lParam as a signed 32-bit value, so
    // FFFFFFFF is -1 and 80000000 is the lowest int. Trailing text is ignored. Fewer than twelve
    // digits, a non-hex digit or another prefix gives no value.
    const Case cases[] = {
        {"$IN010203040506ABCD", true, 0x0102, 0x03040506},
        {"$INFFFF80000000TEST", true, 0xFFFF, qint32(0x80000000u)},
        {"$INFFFFFFFFFFFF", true, 0xFFFF, -1},
        {"$IN0102030405", false, 0, 0},
        {"$IN01020304050Z", false, 0, 0},
        {"$ST010203040506", false, 0, 0},
    };
    for (const Case& k : cases) {
        const auto v = InputBroadcastOf(k.line);
        SCOPED_TRACE(k.line.constData());
        ASSERT_EQ(v.has_value(), k.ok);
        if (v) {
            EXPECT_EQ(v->wParam, k.w);
            EXPECT_EQ(v->lParam, k.l);
            // Whatever the unit reports, Talkgate never reads it as "free the port".
            EXPECT_EQ(ClassifyTalkgateMessage(v->wParam, v->lParam), TalkgateNotice::InputState);
        }
    }
}

TEST(HandOver, OnlyTheDefinedValuesAct)
{
    // Talkgate: the pair (-1, -1) frees the port. A wParam within 0..0xFFFF is input state,
    // whatever lParam is. The other pairs checked here are ignored.
    EXPECT_EQ(ClassifyTalkgateMessage(-1, -1), TalkgateNotice::PortFree);
    EXPECT_EQ(ClassifyTalkgateMessage(-1, 0), TalkgateNotice::Ignore);
    EXPECT_EQ(ClassifyTalkgateMessage(0x10000, 0), TalkgateNotice::Ignore);
    EXPECT_EQ(ClassifyTalkgateMessage(-2, -1), TalkgateNotice::Ignore);
    EXPECT_EQ(ClassifyTalkgateMessage(0, -1), TalkgateNotice::InputState);

    // Only wParam 4097 with lParam 0 keys on, and only 4096 with 0 keys off. Every other pair
    // tried, including a non-zero lParam, asks for nothing.
    EXPECT_EQ(ClassifyVantorMessage(4097, 0), KeyRequest::KeyOn);
    EXPECT_EQ(ClassifyVantorMessage(4096, 0), KeyRequest::KeyOff);
    for (auto [w, l] : {std::pair{4098, 0}, {4095, 0}, {4097, 1}, {4096, -1}, {1, 0}, {-1, -1}, {0, 0}})
        EXPECT_EQ(ClassifyVantorMessage(w, l), KeyRequest::None) << w << " " << l;
}

// ---------------------------------------------------------------- receive

namespace {
using Ev = UnitReceiver::Event;
// Helpers that build the expected Line and Frame events, so the case table stays short.
Ev line(const QByteArray& s)
{
    return {Ev::Line, s};
}
Ev frame(const QByteArray& s)
{
    return {Ev::Frame, s};
}
}  // namespace

TEST(UnitReceive, ChunkSequences)
{
    // The events are listed per chunk, because receive returns only what the chunk just given has
    // completed.
    struct Case {
        const char* what;
        QList<QByteArray> chunks;
        QList<QList<Ev>> events;  // per chunk
        QByteArray lineLeft;
        QByteArray frameLeft;
    };
    // The length byte 5 makes a frame of six bytes, and f6 holds five, so the frame stays pending
    // until the next chunk brings the 0x02.
    const QByteArray f6 = QByteArray::fromHex("0405410001");
    // The rules these cases fix: "$" starts a line that "\r" ends, and the "\r" is not kept. A new
    // "$" restarts an unfinished line. Outside a line, 0x04 starts a frame of its length byte plus
    // one: length 2 gives 3 bytes and length 3 gives 4, with the spare 0x43 dropped as junk. A
    // length below 2 drops the frame start. Inside a line, 0x04 is ordinary text. Any other byte
    // outside a line or frame is dropped.
    const Case cases[] = {
        {"split line, junk before $",
         {"xy$IN010203040506ABCD", "\r"},
         {{}, {line("$IN010203040506ABCD")}},
         "",
         ""},
        {"every line of a chunk at once, in order",
         {"$STA\r$INB\r$IN", "C\r"},
         {{line("$STA"), line("$INB")}, {line("$INC")}},
         "",
         ""},
        {"a new $ restarts a line that lost its end",
         {"$IN0102", "$IN0304\r"},
         {{}, {line("$IN0304")}},
         "",
         ""},
        {"frames keep their place between lines",
         {QByteArray("$A\r\x04\x02\x41$B\r\x04\x02\x42", 12)},
         {{line("$A"), frame(QByteArray("\x04\x02\x41", 3)), line("$B"),
           frame(QByteArray("\x04\x02\x42", 3))}},
         "",
         ""},
        {"nothing to start a line: dropped",
         {"abc\r", "\x01\x02"},
         {{}, {}},
         "",
         ""},
        {"other lines are lines too",
         {"$OK\r"},
         {{line("$OK")}},
         "",
         ""},
        {"frame across chunks, then a state line",
         {f6, QByteArray("\x02$IN000000000000ABCD\r", 21)},
         {{}, {frame(f6 + '\x02'), line("$IN000000000000ABCD")}},
         "",
         ""},
        {"junk before a frame start is dropped",
         {QByteArray("zz\x04\x03\x41\x42\x43", 7)},
         {{frame(QByteArray("\x04\x03\x41\x42", 4))}},
         "",
         ""},
        {"0x04 after a $ is line text",
         {QByteArray("$A\x04\r", 4)},
         {{line(QByteArray("$A\x04", 3))}},
         "",
         ""},
        {"0x04 while a line is pending is line text",
         {"$IN01", QByteArray("\x04\x02\r", 3)},
         {{}, {line(QByteArray("$IN01\x04\x02", 7))}},
         "",
         ""},
        {"a lone 0x04 waits for its length",
         {QByteArray("\x04", 1), QByteArray("\x02", 1), QByteArray("\x41", 1)},
         {{}, {}, {frame(QByteArray("\x04\x02\x41", 3))}},
         "",
         ""},
        {"length below 2 drops the frame start",
         {QByteArray("\x04\x01$ST\r", 6), QByteArray("\x04\x00$IN\r", 6)},
         {{line("$ST")}, {line("$IN")}},
         "",
         ""},
        {"two frames back to back",
         {QByteArray("\x04\x02\x41\x04\x02\x42", 6)},
         {{frame(QByteArray("\x04\x02\x41", 3)), frame(QByteArray("\x04\x02\x42", 3))}},
         "",
         ""},
        {"a frame right behind a line in the same chunk",
         {QByteArray("$OK\r\x04\x02\x41", 7), "$IN\r"},
         {{line("$OK"), frame(QByteArray("\x04\x02\x41", 3))}, {line("$IN")}},
         "",
         ""},
        {"empty chunk",
         {QByteArray()},
         {{}},
         "",
         ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Each case gets a fresh receiver, so no bytes left over from one case reach the next.
        // Both buffers must be empty at the end.
        UnitReceiver r;
        for (int i = 0; i < k.chunks.size(); ++i)
            EXPECT_EQ(r.receive(k.chunks[i]), k.events[i]) << "chunk " << i;
        EXPECT_EQ(r.lineBuffer(), k.lineLeft);
        EXPECT_EQ(r.frameBuffer(), k.frameLeft);
    }
}

TEST(UnitReceive, AnOverlongLineIsDroppedWhole)
{
    // Far more than a line may hold, without a line end: the buffer stays
    // bounded, the overlong line never comes out, and the next one does.
    UnitReceiver r;
    // 100,000 bytes follow "$IN" with no line end. The buffer never grows past MaxLine. The "AA\r"
    // then ends that overlong line without producing it, and "$ST0102" comes out alone.
    EXPECT_TRUE(r.receive("$IN").isEmpty());
    for (int i = 0; i < 1000; ++i)
        EXPECT_TRUE(r.receive(QByteArray(100, 'A')).isEmpty());
    EXPECT_LE(r.lineBuffer().size(), LineSplitter::MaxLine);
    EXPECT_EQ(r.receive("AA\r$ST0102\r"), QList<Ev>{line("$ST0102")});
    // A line just within the limit still gets through.
    const QByteArray longest = "$" + QByteArray(LineSplitter::MaxLine - 1, 'B');
    EXPECT_EQ(r.receive(longest + "\r"), QList<Ev>{line(longest)});
}

TEST(UnitReceive, ManyLinesPerChunkAreBounded)
{
    // Both lines of every chunk come out, each as it ends, so nothing stays buffered across 1000
    // chunks.
    UnitReceiver r;
    for (int i = 0; i < 1000; ++i)
        EXPECT_EQ(r.receive("$IN000000000000ABCD\r$IN000000000000ABCD\r").size(), 2);
    EXPECT_TRUE(r.lineBuffer().isEmpty());
}
