/*
 * Exercises the NMEA helpers the GPS diagnostics rely on: framing and checksumming outgoing
 * configuration lines, reading COM port numbers, the character-fed line buffer that passes on only
 * sentences whose checksum matches, RMC recognition and field splitting, strict time and
 * coordinate parsing, whole-report parsing, Maidenhead locators, threshold cells and display
 * texts. Most tests walk a table of cases and stream the input with << so a failure names the case
 * that broke. feedAll turns the buffer's per-character results into one list, so a whole stream is
 * compared in a single expectation.
 */
#include <gtest/gtest.h>

#include "diagnostics/gps/nmea.h"
#include "testing/qtprinters.h"

using namespace qvn::caldera;

TEST(Nmea, ConfigurationLinesCarryTheirChecksums)
{
    // Paired with GpsConfigBodies by position: the loop runs over that list's size and reads
    // expected[i], so both must keep the same order and count. Each expected line is the body
    // wrapped as "$" + body + "*" + two upper-case hex digits + CRLF.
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
        // Seeded with the opposite of the expected flag, so a case only passes when GpsPortNumber
        // writes the flag itself, failures included; "COM12x" shows that the number read so far is
        // still returned while the flag says the text was not whole.
        bool whole = !c.whole;
        EXPECT_EQ(GpsPortNumber(QString::fromLatin1(c.text), &whole), c.number) << c.text;
        EXPECT_EQ(whole, c.whole) << c.text;
    }
}

// Feeds text and gives what the buffer hands on: "|" for every "$", the
// checked sentences, and "!" + the trace line of every rejected one.
static QStringList feedAll(NmeaLineBuffer& b, const QByteArray& text)
{
    QStringList out;
    for (const char c : text) {
        // One step may carry a finished sentence, a rejection trace line and a "$" flag at once;
        // the order pushed here (sentence, rejection, then "|") is what the expected lists below
        // depend on.
        const auto step = b.feed(c);
        if (!step.sentence.isEmpty())
            out << QString::fromLatin1(step.sentence);
        if (!step.rejected.isEmpty())
            out << QLatin1Char('!') + step.rejected;
        if (step.dollar)
            out << QStringLiteral("|");
    }
    return out;
}

TEST(Nmea, LineBufferHandsOnOnlySentencesWithTheirChecksum)
{
    // good carries a correct checksum; flipped toggles the low bit of its second hex digit so the
    // checksum no longer matches, and lower lower-cases the whole line then restores the body,
    // leaving only the hex digits in lower case.
    const QByteArray good = NmeaLine("GPRMC,1,A,2");  // "$GPRMC,1,A,2*hh\r\n"
    QByteArray flipped = good;
    flipped[flipped.indexOf('*') + 2] ^= 1;  // off by one bit
    const QByteArray lower = good.toLower().replace("$gprmc,1,a,2", "$GPRMC,1,A,2");
    // The rejections tell the cases apart: one or three hex digits, or none, give "No checksum"; a
    // non-hex digit or a wrong value gives "Bad checksum"; a control byte, even an extra "\r",
    // gives "Bad character in", and the traced text leaves that byte out. Text before any "$" is
    // ignored, and a second "$" drops the unfinished sentence without a rejection.
    struct Case {
        QByteArray text;
        QStringList out;
    } cases[] = {
        {good, {"|", "$GPRMC,1,A,2"}},
        {good.chopped(2) + "\n", {"|", "$GPRMC,1,A,2"}},  // LF alone ends a line too
        {lower, {"|", "$GPRMC,1,A,2"}},                    // lower-case hex digits
        {"$A@*01\r\n", {"|", "$A@"}},
        {flipped, {"|", "!Bad checksum: \"" + QString::fromLatin1(flipped.chopped(2)) + "\""}},
        {"$GPRMC,1,A,2\r\n", {"|", "!No checksum: \"$GPRMC,1,A,2\""}},     // cut before "*"
        {good.left(good.size() - 3) + "\r\n", {"|", "!No checksum: \"" + QString::fromLatin1(good.left(good.size() - 3)) + "\""}},
        {good.chopped(2) + "0\r\n", {"|", "!No checksum: \"" + QString::fromLatin1(good.chopped(2)) + "0\""}},
        {"$GPRMC,1*G0\r\n", {"|", "!Bad checksum: \"$GPRMC,1*G0\""}},
        {"$GP\x01RMC,9*" + QByteArray::number(NmeaChecksum("GPRMC,9"), 16) + "\r\n",
         {"|", "!Bad character in: \"$GPRMC,9*" + QString::number(NmeaChecksum("GPRMC,9"), 16) + "\""}},
        {"$A@*01\r\r\n", {"|", "!Bad character in: \"$A@*01\""}},
        {"junk\r\n*01\r\n", {}},            // outside a sentence
        {"$GPR$A@*01\r\n", {"|", "|", "$A@"}},  // a "$" starts afresh
    };
    // A fresh buffer per case, so no half-read line carries over from the case before.
    for (const Case& c : cases) {
        NmeaLineBuffer b;
        EXPECT_EQ(feedAll(b, c.text), c.out) << c.text.constData();
    }
}

TEST(Nmea, LineBufferDropsAnOverlongLineAndCarriesOn)
{
    NmeaLineBuffer b;
    // The body alone is twice MaxLine long; the overflow is reported once for the whole line, and
    // the buffer still accepts the sentence that follows.
    const QByteArray longLine = "$GPRMC," + QByteArray(2 * NmeaLineBuffer::MaxLine, 'x') + "*00\r\n";
    EXPECT_EQ(feedAll(b, longLine + "$A@*01\r\n"),
              (QStringList{"|", "!NMEA line longer than 4096 characters dropped", "|", "$A@"}));
    // A "$" with no line end at all must not let the held text grow past MaxLine either.
    feedAll(b, "$" + QByteArray(3 * NmeaLineBuffer::MaxLine, 'y'));
    EXPECT_LE(b.line().size(), NmeaLineBuffer::MaxLine);
}

TEST(Nmea, RmcIsKnownByItsFullTypeFromAnyTalker)
{
    // A type is recognised as a two-letter talker followed by exactly "RMC" and then a comma or
    // the end; the rejected set covers other types, a proprietary "P" prefix, a longer type, lower
    // case, no talker, a non-letter in talker or type, and a missing "$".
    for (const char* s : {"$GPRMC,1", "$GNRMC,1", "$GLRMC,1", "$GARMC,1", "$GBRMC,1", "$BDRMC,1", "$GNRMC"})
        EXPECT_TRUE(IsRmcSentence(s)) << s;
    for (const char* s : {"$GPRMB,A,0.66,L", "$GPRTE,2,1,c,0", "$PGRMC,1", "$GPRMCX,1", "$GPRM,1", "$gprmc,1",
                          "$RMC,1", "$GP1MC,1", "GPRMC,1", "$G RMC,1"})
        EXPECT_FALSE(IsRmcSentence(s)) << s;
}

TEST(Nmea, FieldsDropTheTextAfterTheLastCommaAndKeepThirteen)
{
    // The text after the last comma counts as unfinished and is dropped, so "c" is lost here and a
    // sentence without any comma gives no fields at all.
    EXPECT_EQ(SplitSentenceFields("$GPRMC,a,b,c"), (QStringList{"$GPRMC", "a", "b"}));
    EXPECT_EQ(SplitSentenceFields("$GPRMC"), QStringList{});
    // Sixteen commas would give sixteen fields; only thirteen are kept.
    EXPECT_EQ(SplitSentenceFields("$GPRMC,0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,").size(), 13);
    // Reading past the end gives an empty string rather than failing.
    EXPECT_EQ(FieldAt({"x"}, 3), QString());
}

TEST(Nmea, RmcTimes)
{
    // Time is hhmmss with an optional fraction and the date ddmmyy with the year placed in the
    // 2000s (230394 → 2094-03-23). Only the first two decimals count, so ".257" becomes 250 ms and
    // ".5" 500 ms; calendar and clock ranges are checked, and signs, spaces, exponents, other
    // scripts' digits and a bare point are refused.
    struct Case {
        const char* time;
        const char* date;
        const char* expected;  // UTC, empty when it does not parse
    } cases[] = {
        {"123519.25", "230394", "2094-03-23 12:35:19.250"},
        {"000000.00", "010100", "2000-01-01 00:00:00.000"},
        {"235959.99", "311299", "2099-12-31 23:59:59.990"},
        {"123519", "230394", "2094-03-23 12:35:19.000"},     // no fraction
        {"123519.5", "230394", "2094-03-23 12:35:19.500"},   // one decimal: tenths
        {"123519.257", "230394", "2094-03-23 12:35:19.250"}, // third decimal not used
        {"123519.00", "310226", ""},   // 31 February
        {"246000.00", "230394", ""},   // 24 o'clock
        {"126000.00", "230394", ""},
        {"12x519.00", "230394", ""},
        {"123519.00", "", ""},
        {"123519.00", "2208-1", ""},   // a signed year is no year
        {"123519.00", "+20826", ""},
        {"123519.00", " 20826", ""},
        {"123519.00", "2308941", ""},
        {"-23519.00", "230394", ""},
        {"+123519", "230394", ""},
        {"12351", "230394", ""},
        {"123519.", "230394", ""},     // a point without decimals
        {"123519.-5", "230394", ""},
        {"123519.5e", "230394", ""},
        {"1235\u0661\u0669", "230394", ""},  // digits of another script
    };
    for (const Case& c : cases) {
        // Time is read from field 1 and the date from field 9; the fields between are filler.
        const QStringList fields{"$GPRMC", c.time, "A", "", "", "", "", "", "", c.date};
        const QDateTime t = RmcUtcTime(fields);
        EXPECT_EQ(t.isValid() ? t.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")) : QString(),
                  QString::fromLatin1(c.expected))
            << c.time << " " << c.date;
        if (t.isValid()) {
            // A parsed time is always UTC, never local time.
            EXPECT_EQ(t.offsetFromUtc(), 0);
        }
    }
}

TEST(Nmea, CoordinateTexts)
{
    // digits is the count of degree digits before the minutes. Worked: "4807.038" is 48 + 07.03/60
    // = 48.11717, since only two minute decimals count; "00007.50" negative gives -(7.50/60) =
    // "-.12500", with no zero before the point. Minutes of 60 or more, latitude over 90, longitude
    // over 180 and a wrong digit count are refused.
    struct Case {
        const char* field;
        int digits;
        bool negative;
        const char* expected;  // nullptr: the minutes are not a number
    } cases[] = {
        {"4807.038", 2, false, "48.11717"},   {"01131.000", 3, false, "11.51667"},
        {"0512.34", 2, false, "5.20567"},     {"0512.34", 2, true, "-5.20567"},
        {"00007.50", 3, true, "-.12500"},     {"4807.03899", 2, false, "48.11717"},  // two decimals used
        {"0000.00", 2, false, ".00000"},      {"4807", 2, false, "48.11667"},
        {"9000.000", 2, true, "-90.00000"},   {"18000.000", 3, false, "180.00000"},
        {"", 2, false, nullptr},              {"48", 2, false, nullptr},
        {"48ab.cd", 2, false, nullptr},       {"489e99", 2, false, nullptr},  // no exponents
        {"4807e1", 2, false, nullptr},        {"-3&.78467", 2, false, nullptr},
        {"-307.038", 2, false, nullptr},      {"+807.038", 2, false, nullptr},
        {" 4807.038", 2, false, nullptr},     {"4807.", 2, false, nullptr},
        {"4807.03 ", 2, false, nullptr},      {"48007.038", 2, false, nullptr},
        {"4860.000", 2, false, nullptr},      {"9000.01", 2, false, nullptr},
        {"9100.000", 2, false, nullptr},      {"18000.01", 3, false, nullptr},
        {"01131.0.0", 3, false, nullptr},     {"1131.000", 3, false, nullptr},
    };
    for (const Case& c : cases) {
        const auto t = CoordinateText(QString::fromLatin1(c.field), c.digits, c.negative);
        if (c.expected)
            EXPECT_EQ(t.value_or(QStringLiteral("(none)")), QString::fromLatin1(c.expected)) << c.field;
        else
            EXPECT_FALSE(t.has_value()) << c.field;
    }
}

TEST(Nmea, RmcReportsParseWhole)
{
    // A complete report: fix "A", N and E hemispheres, date 230394.
    const QStringList good{"$GNRMC", "123519.00", "A", "4807.038", "N", "01131.000", "E", "0.0", "", "230394"};
    const auto fix = ParseRmc(good);
    ASSERT_TRUE(fix.has_value());
    EXPECT_TRUE(fix->fix);
    EXPECT_EQ(fix->utc, QDateTime(QDate(2094, 3, 23), QTime(12, 35, 19), QTimeZone::utc()));
    EXPECT_EQ(fix->latitude, QStringLiteral("48.11717"));
    EXPECT_EQ(fix->longitude, QStringLiteral("11.51667"));
    EXPECT_DOUBLE_EQ(fix->latitudeDegrees, 48.11717);

    // Without a fix nothing else is read.
    const auto noFix = ParseRmc({"$GPRMC", "", "V", "", "", "", "", "", "", ""});
    // Status "V" still yields a report, only with fix false.
    ASSERT_TRUE(noFix.has_value());
    EXPECT_FALSE(noFix->fix);

    // Each case spoils one field of the good report (time, date, latitude, hemisphere letters or
    // longitude); any one of them makes the whole parse fail.
    struct Case {
        int field;
        const char* value;
    } bad[] = {{1, "1234"}, {9, "2208-1"}, {3, ""}, {3, "-3&.78467"}, {4, ""}, {4, "X"},
               {5, "489e99"}, {6, "w"}, {6, ""}};
    for (const Case& c : bad) {
        QStringList fields = good;
        fields[c.field] = QString::fromLatin1(c.value);
        EXPECT_FALSE(ParseRmc(fields).has_value()) << c.field << " " << c.value;
    }
    // Seven fields leave out the date, which a fix needs.
    EXPECT_FALSE(ParseRmc(good.mid(0, 7)).has_value());  // no date
}

TEST(Nmea, MaidenheadLocators)
{
    // Six characters: field letters, square digits, subsquare letters. Worked for (0, 0):
    // longitude 0 + 180 = 180, 180 / 20 = 9 gives "J"; latitude 0 + 90 = 90, 90 / 10 = 9 gives
    // "J"; both remainders are 0, giving "00" and then "AA".
    struct Case {
        double lat, lon;
        const char* expected;
    } cases[] = {
        {48.11717, 11.51667, "JN58SC"}, {0, 0, "JJ00AA"},        {40.7128, -74.006, "FN20XR"},
        {-33.8688, 151.2093, "QF56OD"}, {-90, -180, "AA00AA"},   {89.99, 179.99, "RR99XX"},
    };
    // -90,-180 gives the lowest locator and 89.99,179.99 the highest, both inside the grid.
    for (const Case& c : cases)
        EXPECT_EQ(MaidenheadLocator(c.lat, c.lon), QString::fromLatin1(c.expected)) << c.lat << "," << c.lon;
    // Out of range: not clamped.
    EXPECT_EQ(MaidenheadLocator(0, 180).left(1), QStringLiteral("S"));
}

TEST(Nmea, Thresholds)
{
    // Cells below 0.010 seconds, empty or non-numeric, fall back to 999; a leading space is
    // accepted.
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
    // Day, English month abbreviation, two-digit year, then milliseconds padded to three digits
    // (45 → "045").
    EXPECT_EQ(FormatGpsTime(QDateTime(QDate(2026, 3, 5), QTime(7, 8, 9, 45), QTimeZone::utc())),
              QStringLiteral("05-Mar-26 07:08:09.045"));
    EXPECT_EQ(FormatSeconds(0.2), QStringLiteral("0.200"));
    EXPECT_EQ(FormatSeconds(-12.3456), QStringLiteral("-12.346"));
    // Rounded to three decimals; a negative value that rounds to zero loses its sign.
    EXPECT_EQ(FormatSeconds(-0.0001), QStringLiteral("0.000"));
}
