/*
 * Checks the pure helpers behind the test window's radio queries and terminal. They build the
 * Yaesu and Icom frequency requests, judge when a reply is whole, turn replies into "Got:" lines,
 * assemble bytes from hex keys, list the CI-V address rows and show received bytes in hex. Each
 * test compares exact text, so any change in spacing or case of those lines breaks them.
 */
#include <gtest/gtest.h>

#include "diagnostics/comtest/comtestlogic.h"
#include "testing/qtprinters.h"

using namespace qvn::caldera;

namespace {

// Builds a byte array from ints, so values above 0x7F can be listed without char casts.
QByteArray bytes(std::initializer_list<int> b)
{
    QByteArray out;
    for (int v : b)
        out += char(v);
    return out;
}

}  // namespace

TEST(YaesuQueryText, FrequencyAndModeOfTheReply)
{
    struct Case {
        QByteArray reply;
        const char* text;
    } cases[] = {
        {bytes({0x01, 0x42, 0x50, 0x00, 0x01}), "Got: 01 42 50 00 01   (014.25000 MHZ USB)\r\n"},
        {bytes({0x00, 0x71, 0x00, 0x00, 0x8C}), "Got: 00 71 00 00 8C   (007.10000 MHZ PKT)\r\n"},
        // Only the low four bits name the mode; 5 names none.
        {bytes({0x14, 0x07, 0x40, 0x00, 0x35}), "Got: 14 07 40 00 35   (140.74000 MHZ)\r\n"},
        // The text form of radios that answer in text.
        {QByteArray("FA00014250000;"),
         "Got: 46 41 30 30 30 31 34 32 35 30 30 30 30 3B   (00014.250000 MHZ)\r\n"},
    };
    // Each line gives the hex bytes, three blanks, then the decoded frequency in brackets; the
    // mode name appears only when the mode bits name a mode.
    for (const Case& c : cases)
        EXPECT_EQ(YaesuReplyText(c.reply), QByteArray(c.text));
    EXPECT_EQ(YaesuRequest(), bytes({0, 0, 0, 0, 3}));
    EXPECT_TRUE(YaesuReplyComplete(bytes({1, 2, 3, 4, 5})));
    EXPECT_FALSE(YaesuReplyComplete(bytes({1, 2, 3, 4, 5, 6})));
}

TEST(IcomQueryText, RequestEchoAndFrequency)
{
    EXPECT_EQ(IcomRequest(0x94), bytes({0xFE, 0xFE, 0x94, 0xE0, 0x03, 0xFD}));
    EXPECT_EQ(IcomSentText(0x00), "\r\nSent: FE FE 00 E0 03 FD (report frequency) \r\n");

    // The bus echo of the request goes, with whatever came before it.
    QByteArray reply = bytes({0x00, 0xFE, 0xFE, 0x94, 0xE0, 0x03, 0xFD, 0xFE, 0xFE, 0xE0, 0x94, 0x03,
                              0x00, 0x50, 0x25, 0x14, 0x00, 0xFD});
    EXPECT_TRUE(IcomReplyComplete(reply));
    // Stripping removes the request's echo together with the leading noise byte, so the text
    // starts at the radio's own FE FE E0 frame.
    StripIcomEcho(reply, IcomRequest(0x94));
    EXPECT_EQ(IcomReplyText(reply),
              "Got: FE FE E0 94 03 00 50 25 14 00 FD   (0014.255000 MHZ)\r\n");
    // The address is read after FE FE E0 in the reply, here 0x94, which is how a broadcast learns
    // which radio answered.
    EXPECT_EQ(BroadcastReplyAddress(reply), std::optional<quint8>(0x94));

    // Echo only: not the radio's reply; no address in it.
    const QByteArray echo = IcomRequest(0x00);
    // Only the request's own echo came back: that is not a complete reply, it carries no address,
    // and stripping it leaves nothing.
    EXPECT_FALSE(IcomReplyComplete(echo));
    EXPECT_EQ(BroadcastReplyAddress(echo), std::nullopt);
    QByteArray stripped = echo;
    StripIcomEcho(stripped, echo);
    EXPECT_TRUE(stripped.isEmpty());
    // FE FE E0 with nothing after it names no address.
    EXPECT_EQ(BroadcastReplyAddress(bytes({0xFE, 0xFE, 0xE0})), std::nullopt);
}

// Only a whole frequency answer gives a frequency; anything else is a bad
// response, never digits read out of an error code or a cut frame.
TEST(FrequencyReplies, OnlyWholeAnswersFromTheAskedRadioCount)
{
    struct IcomCase {
        const char* what;
        QByteArray reply;
        quint8 address;
        qsizetype frame;
    } icom[] = {
        {"answer", bytes({0xFE, 0xFE, 0xE0, 0x94, 0x03, 0x00, 0x50, 0x25, 0x14, 0x00, 0xFD}), 0x94, 0},
        {"after noise", bytes({0x00, 0xFE, 0xFE, 0xE0, 0x94, 0x03, 0x00, 0x50, 0x25, 0x14, 0x00, 0xFD}), 0x94, 1},
        {"any radio at 00", bytes({0xFE, 0xFE, 0xE0, 0x5C, 0x03, 0x00, 0x50, 0x25, 0x14, 0x00, 0xFD}), 0x00, 0},
        {"NG code", bytes({0xFE, 0xFE, 0xE0, 0x94, 0xFA, 0xFD}), 0x94, -1},
        {"3 of 5 bytes", bytes({0xFE, 0xFE, 0xE0, 0x94, 0x03, 0x00, 0x50, 0x25, 0xFD}), 0x94, -1},
        {"other command", bytes({0xFE, 0xFE, 0xE0, 0x94, 0x04, 0x00, 0x50, 0x25, 0x14, 0x00, 0xFD}), 0x94, -1},
        {"no FD", bytes({0xFE, 0xFE, 0xE0, 0x94, 0x03, 0x00, 0x50, 0x25, 0x14, 0x00, 0x00}), 0x94, -1},
        {"other radio", bytes({0xFE, 0xFE, 0xE0, 0x88, 0x03, 0x00, 0x50, 0x25, 0x14, 0x00, 0xFD}), 0x94, -1},
        {"not BCD", bytes({0xFE, 0xFE, 0xE0, 0x94, 0x03, 0x00, 0x5A, 0x25, 0x14, 0x00, 0xFD}), 0x94, -1},
        {"garbled then whole",
         bytes({0xFE, 0xFE, 0xE0, 0x94, 0xFA, 0xFD, 0xFE, 0xFE, 0xE0, 0x94, 0x03, 0x00, 0x50, 0x25, 0x14, 0x00, 0xFD}),
         0x94, 6},
        {"empty", QByteArray(), 0x94, -1},
    };
    // The expected value is the offset of the usable frame, or -1 when none qualifies. The noise
    // case finds it at 1, and the garbled case skips the six-byte error frame and finds the good
    // one at 6.
    for (const IcomCase& c : icom)
        EXPECT_EQ(IcomFrequencyFrame(c.reply, c.address), c.frame) << c.what;
    const QByteArray noisy = icom[1].reply;
    // Given the frame offset, the text still lists every received byte, noise included, but
    // decodes the frequency from the frame.
    EXPECT_EQ(IcomReplyText(noisy, 1), "Got: 00 FE FE E0 94 03 00 50 25 14 00 FD   (0014.255000 MHZ)\r\n");

    struct YaesuCase {
        const char* what;
        QByteArray reply;
        bool frequency;
    } yaesu[] = {
        {"five bytes", bytes({0x01, 0x42, 0x50, 0x00, 0x01}), true},
        {"four bytes", bytes({0x01, 0x42, 0x50, 0x00}), false},
        {"six bytes", bytes({0x01, 0x42, 0x50, 0x00, 0x01, 0x00}), false},
        {"not BCD", bytes({0x01, 0x4F, 0x50, 0x00, 0x01}), false},
        {"text form", QByteArray("FA00014250000;"), true},
        {"text, 10 digits", QByteArray("FA0001425000;"), false},
        {"text, no ;", QByteArray("FA00014250000"), false},
        {"text, not digits", QByteArray("FA0001425000x;"), false},
        {"error text", QByteArray("?;"), false},
    };
    // A Yaesu reply qualifies only as five BCD bytes, or as FA followed by eleven digits and a
    // semicolon; the wrong length, a non-digit or a missing terminator each fail on their own.
    for (const YaesuCase& c : yaesu)
        EXPECT_EQ(YaesuFrequencyReply(c.reply), c.frequency) << c.what;
    EXPECT_EQ(UnusableReplyText(bytes({0xFE, 0xFA})), "Got: FE FA \r\n");
}

TEST(HexEntryTest, PairsOfDigitsMakeOneByte)
{
    HexEntry h;
    // A lone first digit is echoed and kept pending; the second digit completes the byte, and its
    // echo adds a space.
    HexEntry::Result r = h.key('4');
    EXPECT_EQ(r.echo, "4");
    EXPECT_FALSE(r.byte);
    EXPECT_EQ(h.pending(), "4");
    r = h.key('G');  // ignored, the first digit still waits
    EXPECT_TRUE(r.echo.isEmpty());
    EXPECT_FALSE(r.byte);
    r = h.key('1');
    EXPECT_EQ(r.echo, "1 ");
    ASSERT_TRUE(r.byte);
    EXPECT_EQ(*r.byte, char(0x41));
    EXPECT_TRUE(h.pending().isEmpty());
    // Lower case counts as upper case.
    h.key('f');
    r = h.key('e');
    EXPECT_EQ(r.echo, "E ");
    EXPECT_EQ(quint8(*r.byte), 0xFE);
    EXPECT_FALSE(h.key(QChar(0x00E4)).byte);  // not a hex digit
}

TEST(CivAddressPickerRows, OneRowPerAddressWithTheKnownModels)
{
    const QStringList rows = CivAddressRows();
    // The 177 rows cover addresses 0x00 through 0xB0; a row with no known model is just the two
    // digits and three blanks, which makes it five characters long.
    ASSERT_EQ(rows.size(), 177);
    EXPECT_EQ(rows[0x00], "00   (works for most radios)");
    EXPECT_EQ(rows[0x04], "04   IC-735");
    EXPECT_EQ(rows[0x05], "05   ");
    EXPECT_EQ(rows[0x58], "58   IC-706MkII-G");
    EXPECT_EQ(rows[0x8E], "8E   IC-7850/51");
    EXPECT_EQ(rows[0x94], "94   IC-7300");
    EXPECT_EQ(rows[0xA2], "A2   IC-9700");
    EXPECT_EQ(rows[0xB0], "B0   ");
    int named = 0;
    for (const QString& r : rows)
        named += r.size() > 5;
    // Rows longer than five characters carry text: row 0's hint plus 65 model names.
    EXPECT_EQ(named, 1 + 65);
}

TEST(ReceivedText, HexDisplay)
{
    // Hex display writes each byte as two upper-case digits and a space; without hex the bytes
    // pass through unchanged, zero bytes included.
    EXPECT_EQ(ReceivedDisplayText("A\r\n", true), "41 0D 0A ");
    EXPECT_EQ(ReceivedDisplayText(QByteArray("\x00\xFF", 2), false), QByteArray("\x00\xFF", 2));
}
