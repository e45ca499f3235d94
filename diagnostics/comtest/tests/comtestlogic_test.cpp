#include <gtest/gtest.h>

#include "diagnostics/comtest/comtestlogic.h"
#include "testing/qtprinters.h"

using namespace qvn::caldera;

namespace {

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
        // Fewer than five bytes: what there is, no mode.
        {bytes({0x01, 0x42}), "Got: 01 42   (014.2 MHZ)\r\n"},
    };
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
    StripIcomEcho(reply, IcomRequest(0x94));
    EXPECT_EQ(IcomReplyText(reply),
              "Got: FE FE E0 94 03 00 50 25 14 00 FD   (0014.255000 MHZ)\r\n");
    EXPECT_EQ(BroadcastReplyAddress(reply), std::optional<quint8>(0x94));

    // Echo only: not the radio's reply; no address in it.
    const QByteArray echo = IcomRequest(0x00);
    EXPECT_FALSE(IcomReplyComplete(echo));
    EXPECT_EQ(BroadcastReplyAddress(echo), std::nullopt);
    QByteArray stripped = echo;
    StripIcomEcho(stripped, echo);
    EXPECT_TRUE(stripped.isEmpty());
    // FE FE E0 with nothing after it names no address.
    EXPECT_EQ(BroadcastReplyAddress(bytes({0xFE, 0xFE, 0xE0})), std::nullopt);
    // A short reply shows the digits it has.
    EXPECT_EQ(IcomReplyText(bytes({0xFE, 0xFE, 0xE0, 0x94, 0x03, 0x00, 0x50})),
              "Got: FE FE E0 94 03 00 50   (5000. MHZ)\r\n");
}

TEST(HexEntryTest, PairsOfDigitsMakeOneByte)
{
    HexEntry h;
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
    EXPECT_EQ(named, 1 + 65);
}

TEST(ReceivedText, HexDisplay)
{
    EXPECT_EQ(ReceivedDisplayText("A\r\n", true), "41 0D 0A ");
    EXPECT_EQ(ReceivedDisplayText(QByteArray("\x00\xFF", 2), false), QByteArray("\x00\xFF", 2));
}
