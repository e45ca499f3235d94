#include <gtest/gtest.h>

#include "diagnostics/gps/nmea.h"
#include "testing/qtprinters.h"

using namespace qvn::caldera;

TEST(Nmea, ConfigurationLinesCarryTheirChecksums)
{
    const char* const expected[] = {
        "$PUBX,40,VTG,0,0,0,0,0,0*5E\r\n", "$PUBX,40,GSA,0,0,0,0,0,0*4E\r\n",
        "$PUBX,40,GSV,0,0,0,0,0,0*59\r\n", "$PUBX,40,GLL,0,0,0,0,0,0*5C\r\n",
        "$PUBX,40,RMC,0,0,0,1,0,0*46\r\n",
    };
    for (size_t i = 0; i < GpsConfigBodies.size(); ++i)
        EXPECT_EQ(NmeaLine(GpsConfigBodies[i]), QByteArray(expected[i])) << i;
    // A checksum below 0x10 keeps its leading zero.
    EXPECT_EQ(NmeaLine("A@"), QByteArray("$A@*01\r\n"));
}

TEST(Nmea, PortNumbers)
{
    struct Case {
        const char* text;
        int number;
        bool whole;
    } cases[] = {
        {"COM4", 4, true},      {"COM150", 150, true}, {"COM12x", 12, false},
        {"COMx", 0, false},     {"", 0, false},        {"COM", 0, false},
    };
    for (const Case& c : cases) {
        bool whole = !c.whole;
        EXPECT_EQ(GpsPortNumber(QString::fromLatin1(c.text), &whole), c.number) << c.text;
        EXPECT_EQ(whole, c.whole) << c.text;
    }
}

// Feeds text and gives the sentences handed on, with a "|" for every "$".
static QStringList feedAll(NmeaLineBuffer& b, const QByteArray& text)
{
    QStringList out;
    for (const char c : text) {
        const auto step = b.feed(c);
        if (!step.sentence.isEmpty())
            out << QString::fromLatin1(step.sentence);
        if (step.dollar)
            out << QStringLiteral("|");
    }
    return out;
}

TEST(Nmea, LineBufferHandsOnRmcSentencesWithoutTheirChecksum)
{
    NmeaLineBuffer b;
    EXPECT_EQ(feedAll(b, "$GPRMC,1,A,2*4F\r\n$GPGGA,1,2*00\r\n$GPR*\r\n$GPRM\n$GNRMC,1*11\r\n"),
              (QStringList{"|", "$GPRMC,1,A,2", "|", "|", "|", "$GPRM", "|"}));
    // Control characters are dropped; a "$" in the middle starts afresh.
    EXPECT_EQ(feedAll(b, "junk$GP\x01RMC,\t9\r\n"), (QStringList{"|", "$GPRMC,9"}));
    // What follows "*" gathers and is dropped at the line feed.
    feedAll(b, "$GPRMC,1*4F");
    EXPECT_EQ(b.line(), QByteArray("*4F"));
}

TEST(Nmea, FieldsDropTheTextAfterTheLastCommaAndKeepThirteen)
{
    EXPECT_EQ(SplitSentenceFields("$GPRMC,a,b,c"), (QStringList{"$GPRMC", "a", "b"}));
    EXPECT_EQ(SplitSentenceFields("$GPRMC"), QStringList{});
    EXPECT_EQ(SplitSentenceFields("$GPRMC,0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,").size(), 13);
    EXPECT_EQ(FieldAt({"x"}, 3), QString());
}

TEST(Nmea, RmcTimes)
{
    struct Case {
        const char* time;
        const char* date;
        const char* expected;  // UTC, empty when it does not parse
    } cases[] = {
        {"123519.25", "230394", "2094-03-23 12:35:19.250"},
        {"000000.00", "010100", "2000-01-01 00:00:00.000"},
        {"235959.99", "311299", "2099-12-31 23:59:59.990"},
        {"123519", "230394", ""},      // no decimals: the milliseconds do not parse
        {"123519.5", "230394", "2094-03-23 12:35:19.500"},   // one decimal: tenths
        {"123519.257", "230394", "2094-03-23 12:35:19.250"}, // third decimal not used
        {"123519.00", "310226", ""},   // 31 February
        {"246000.00", "230394", ""},   // 24 o'clock
        {"12x519.00", "230394", ""},
        {"123519.00", "", ""},
    };
    for (const Case& c : cases) {
        const QStringList fields{"$GPRMC", c.time, "A", "", "", "", "", "", "", c.date};
        const QDateTime t = RmcUtcTime(fields);
        EXPECT_EQ(t.isValid() ? t.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")) : QString(),
                  QString::fromLatin1(c.expected))
            << c.time << " " << c.date;
        if (t.isValid()) {
            EXPECT_EQ(t.offsetFromUtc(), 0);
        }
    }
}

TEST(Nmea, CoordinateTexts)
{
    struct Case {
        const char* field;
        int digits;
        bool negative;
        const char* expected;  // nullptr: the minutes are not a number
    } cases[] = {
        {"4807.038", 2, false, "48.11717"},   {"01131.000", 3, false, "11.51667"},
        {"0512.34", 2, false, "5.20567"},     {"0512.34", 2, true, "-5.20567"},
        {"00007.50", 3, true, "-.12500"},     {"4807.03899", 2, false, "48.11717"},  // two decimals used
        {"0000.00", 2, false, ".00000"},      {"", 2, false, nullptr},
        {"48", 2, false, nullptr},            {"48ab.cd", 2, false, nullptr},
    };
    for (const Case& c : cases) {
        const auto t = CoordinateText(QString::fromLatin1(c.field), c.digits, c.negative);
        if (c.expected)
            EXPECT_EQ(t.value_or(QStringLiteral("(none)")), QString::fromLatin1(c.expected)) << c.field;
        else
            EXPECT_FALSE(t.has_value()) << c.field;
    }
}

TEST(Nmea, MaidenheadLocators)
{
    struct Case {
        double lat, lon;
        const char* expected;
    } cases[] = {
        {48.11717, 11.51667, "JN58SC"}, {0, 0, "JJ00AA"},        {40.7128, -74.006, "FN20XR"},
        {-33.8688, 151.2093, "QF56OD"}, {-90, -180, "AA00AA"},   {89.99, 179.99, "RR99XX"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MaidenheadLocator(c.lat, c.lon), QString::fromLatin1(c.expected)) << c.lat << "," << c.lon;
    // Out of range: not clamped.
    EXPECT_EQ(MaidenheadLocator(0, 180).left(1), QStringLiteral("S"));
}

TEST(Nmea, Thresholds)
{
    struct Case {
        const char* cell;
        double seconds;
    } cases[] = {
        {"00.100", 0.1}, {"00.010", 0.01}, {"00.009", 999}, {"00.000", 999},
        {"99.999", 99.999}, {"", 999},     {"ab.cde", 999}, {" 1.5", 1.5},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(GpsThreshold(QString::fromLatin1(c.cell)), c.seconds) << c.cell;
}

TEST(Nmea, TimeAndSecondsTexts)
{
    EXPECT_EQ(FormatGpsTime(QDateTime(QDate(2026, 3, 5), QTime(7, 8, 9, 45), QTimeZone::utc())),
              QStringLiteral("05-Mar-26 07:08:09.045"));
    EXPECT_EQ(FormatSeconds(0.2), QStringLiteral("0.200"));
    EXPECT_EQ(FormatSeconds(-12.3456), QStringLiteral("-12.346"));
    EXPECT_EQ(FormatSeconds(-0.0001), QStringLiteral("0.000"));
}
