/*
 * Implements the NMEA helpers: checksums and outgoing lines, a line buffer that checks incoming
 * sentences one character at a time, RMC field splitting and parsing into a UTC time and
 * coordinate texts, and the texts the grid shows. Received bytes go through NmeaLineBuffer::feed,
 * and checked sentences go through IsRmcSentence, SplitSentenceFields and ParseRmc; the formatters
 * then turn the results into row texts. The only state is the buffer's line and its flags.
 */
#include "diagnostics/gps/nmea.h"

#include <QLocale>
#include <QTimeZone>
#include <algorithm>
#include <cmath>

#include "common/devicemanager.h"
#include "platform/text.h"

namespace qvn::caldera {

quint8 NmeaChecksum(const QByteArray& body)
{
    // XOR over every byte; an empty body gives 0.
    quint8 sum = 0;
    for (const char c : body)
        sum ^= quint8(c);
    return sum;
}

QByteArray NmeaLine(const QByteArray& body)
{
    // A checksum of 10 becomes "a", then "0a" after rightJustified, then "0A".
    return '$' + body + '*' + QByteArray::number(NmeaChecksum(body), 16).rightJustified(2, '0').toUpper() +
           "\r\n";
}

const std::array<QByteArray, 5> GpsConfigBodies = {
    QByteArrayLiteral("PUBX,40,VTG,0,0,0,0,0,0"), QByteArrayLiteral("PUBX,40,GSA,0,0,0,0,0,0"),
    QByteArrayLiteral("PUBX,40,GSV,0,0,0,0,0,0"), QByteArrayLiteral("PUBX,40,GLL,0,0,0,0,0,0"),
    QByteArrayLiteral("PUBX,40,RMC,0,0,0,1,0,0"),
};

int GpsPortNumber(const QString& portText, bool* whole)
{
    // Takes up to nine characters from index 3: "COM4" gives "4"; a text of three or fewer
    // characters gives an empty string, which toInt rejects.
    const QString digits = portText.mid(3, 9);
    bool ok = false;
    const int n = digits.toInt(&ok);
    // whole may be null when the caller does not need it.
    if (whole)
        *whole = ok;
    return ok ? n : int(StrToIntOrZero(digits));
}

namespace {

bool isDigits(const QString& text)
{
    return !text.isEmpty() &&
           std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

QString quoted(const QByteArray& line)
{
    return QLatin1Char('"') + QString::fromLatin1(line) + QLatin1Char('"');
}

}  // namespace

void NmeaLineBuffer::clear()
{
    line_.clear();
    inSentence_ = false;
    badCharacter_ = false;
    carriageReturn_ = false;
}

NmeaLineBuffer::Step NmeaLineBuffer::feed(char c)
{
    // A "$" always starts over, even in the middle of a sentence; the unfinished line is dropped
    // without a rejection text.
    if (c == '$') {
        Step step;
        clear();
        step.dollar = true;
        inSentence_ = true;
        line_.append(c);
        return step;
    }
    // Outside a sentence every character, line feeds too, gives an empty Step.
    if (!inSentence_)
        return {};
    if (c == '\n')
        return end();
    // The length is checked before the character is added; clear() then sets inSentence_ false, so
    // the rest of the line is ignored until the next "$".
    if (line_.size() >= MaxLine) {
        clear();
        Step step;
        step.rejected = QStringLiteral("NMEA line longer than %1 characters dropped").arg(MaxLine);
        return step;
    }
    // Only printable characters belong in a sentence; the carriage return
    // is the line end's first half. Control characters are not kept, but
    // the line that held one is rejected.
    const bool printable = c >= 32 && c <= 126;
    // Any character after a CR marks the line bad, so a CR is only allowed directly before the LF;
    // the CR itself is never stored.
    if (carriageReturn_ || (!printable && c != '\r'))
        badCharacter_ = true;
    carriageReturn_ = c == '\r';
    if (printable)
        line_.append(c);
    return {};
}

NmeaLineBuffer::Step NmeaLineBuffer::end()
{
    Step step;
    // Copied before clear(), which empties line_ and the flags.
    const QByteArray line = line_;
    const bool badCharacter = badCharacter_;
    clear();
    const qsizetype star = line.indexOf('*');
    // Exactly two characters must follow "*": for "$GPRMC,...*6A" the star index plus 3 equals the
    // size.
    if (star < 0 || star + 3 != line.size()) {
        step.rejected = QStringLiteral("No checksum: ") + quoted(line);
        return step;
    }
    const int high = hexDigitValue(line.at(star + 1)), low = hexDigitValue(line.at(star + 2));
    // The XOR runs over the text between "$" and "*"; the digits "6A" give 6*16+10 = 106.
    if (high < 0 || low < 0 || NmeaChecksum(line.mid(1, star - 1)) != quint8(high * 16 + low)) {
        step.rejected = QStringLiteral("Bad checksum: ") + quoted(line);
        return step;
    }
    // Checked after the checksum, so a line with both faults is reported as a bad checksum; the
    // stripped control characters are not part of that sum.
    if (badCharacter) {
        step.rejected = QStringLiteral("Bad character in: ") + quoted(line);
        return step;
    }
    // Keeps the "$" and drops "*" and the two digits.
    step.sentence = line.left(star);
    return step;
}

bool IsRmcSentence(const QByteArray& sentence)
{
    const qsizetype comma = sentence.indexOf(',');
    // The address is the text between "$" and the first comma: "$GNRMC,..." gives "GNRMC", five
    // characters, two capitals, not starting with "P".
    const QByteArray address = sentence.mid(1, (comma < 0 ? sentence.size() : comma) - 1);
    auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
    return sentence.startsWith('$') && address.size() == 5 && upper(address.at(0)) && upper(address.at(1)) &&
           address.at(0) != 'P' && address.endsWith("RMC");
}

QStringList SplitSentenceFields(const QByteArray& sentence)
{
    QStringList parts = QString::fromLatin1(sentence).split(QLatin1Char(','));
    // "$GPRMC,a,b" splits into three parts, and removing "b" leaves "$GPRMC" and "a".
    parts.removeLast();  // the text after the last comma (or the whole text without one)
    // Keeps fields 0 to 12, up to the date in field 9 and beyond.
    while (parts.size() > 13)
        parts.removeLast();
    return parts;
}

QString FieldAt(const QStringList& fields, int k)
{
    return k >= 0 && k < fields.size() ? fields.at(k) : QString();
}

QDateTime RmcUtcTime(const QStringList& fields)
{
    const QString time = FieldAt(fields, 1);
    const QString date = FieldAt(fields, 9);
    const qsizetype point = time.indexOf(QLatin1Char('.'));
    const QString whole = point < 0 ? time : time.left(point);
    const QString fraction = point < 0 ? QString() : time.mid(point + 1);
    if (whole.size() != 6 || !isDigits(whole) || (point >= 0 && !isDigits(fraction)) || date.size() != 6 ||
        !isDigits(date))
        return {};
    // The first two decimals are hundredths; a receiver that sends only one
    // decimal sends tenths ("123519.5" is half a second, not 50 ms).
    const int centiseconds = fraction.isEmpty() ? 0 : (fraction + QLatin1Char('0')).left(2).toInt();
    const QTime t(whole.left(2).toInt(), whole.mid(2, 2).toInt(), whole.mid(4, 2).toInt(), centiseconds * 10);
    // "ddmmyy" read back to front: "230394" gives 23 March 2094.
    const QDate d(date.mid(4, 2).toInt() + 2000, date.mid(2, 2).toInt(), date.left(2).toInt());
    // Rejects times such as hour 24 or second 60 and dates such as "310299".
    if (!t.isValid() || !d.isValid())
        return {};
    return QDateTime(d, t, QTimeZone::utc());
}

std::optional<double> ParseDecimal(const QString& text)
{
    bool ok = false;
    // The C locale takes "." as the decimal point whatever the system locale is.
    const double v = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

std::optional<QString> CoordinateText(const QString& field, int degreeDigits, bool negative)
{
    const qsizetype point = field.indexOf(QLatin1Char('.'));
    const QString whole = point < 0 ? field : field.left(point);
    // The part before the point must be the degree digits plus two minute digits, all digits.
    if (whole.size() != degreeDigits + 2 || !isDigits(whole) ||
        (point >= 0 && !isDigits(field.mid(point + 1))))
        return std::nullopt;
    const int degrees = whole.left(degreeDigits).toInt();
    // Only the first two decimals of the minutes are used.
    const double minutes = field.mid(degreeDigits, 5).toDouble();
    const int limit = degreeDigits == 2 ? 90 : 180;
    // "9100.00" as a latitude gives 91 degrees, which is over 90 and rejected.
    if (minutes >= 60.0 || degrees + minutes / 60.0 > limit)
        return std::nullopt;
    // 7.03/60 gives "0.11717", which becomes ".11717" and is joined to "48" as "48.11717".
    QString fraction = QString::number(minutes / 60.0, 'f', 5);
    if (fraction.startsWith(QLatin1String("0.")))
        fraction.remove(0, 1);  // no digit before the point
    QString text = field.left(degreeDigits) + fraction;
    // The longitude "00007.50" gives "000" + ".12500", which becomes ".12500" after the zeros are
    // removed.
    while (text.startsWith(QLatin1Char('0')))
        text.remove(0, 1);
    if (negative)
        text.prepend(QLatin1Char('-'));
    return text;
}

std::optional<RmcReport> ParseRmc(const QStringList& fields)
{
    RmcReport r;
    // Any status but "A" gives a report with fix false rather than nullopt, so the caller shows
    // "Looking for satellites".
    r.fix = FieldAt(fields, 2) == QLatin1String("A");
    if (!r.fix)
        return r;
    r.utc = RmcUtcTime(fields);
    const QString ns = FieldAt(fields, 4), ew = FieldAt(fields, 6);
    if (!r.utc.isValid() || (ns != QLatin1String("N") && ns != QLatin1String("S")) ||
        (ew != QLatin1String("E") && ew != QLatin1String("W")))
        return std::nullopt;
    const auto latitude = CoordinateText(FieldAt(fields, 3), 2, ns == QLatin1String("S"));
    const auto longitude = CoordinateText(FieldAt(fields, 5), 3, ew == QLatin1String("W"));
    if (!latitude || !longitude)
        return std::nullopt;
    r.latitude = *latitude;
    r.longitude = *longitude;
    // The locator is taken from the numbers as the grid shows them.
    r.latitudeDegrees = ParseDecimal(r.latitude).value_or(0);
    r.longitudeDegrees = ParseDecimal(r.longitude).value_or(0);
    return r;
}

QString MaidenheadLocator(double latitude, double longitude)
{
    // Longitude -0.125, latitude 48.11717: x 179.875 gives a 8 ('I'), b 9, c trunc(22.5) = 22
    // ('W'); y 138.11717 gives d 13 ('N'), e 8, f trunc(2.81) = 2 ('C'), so "IN98WC".
    double x = longitude + 180.0;
    const int a = int(std::trunc(x / 20.0));
    x -= 20.0 * a;
    const int b = int(std::trunc(x / 2.0));
    x -= 2.0 * b;
    const int c = int(std::trunc(12.0 * x));

    double y = latitude + 90.0;
    const int d = int(std::trunc(y / 10.0));
    y -= 10.0 * d;
    const int e = int(std::trunc(y));
    y -= e;
    const int f = int(std::trunc(24.0 * y));

    QString s;
    s += QChar(char16_t('A' + a));
    s += QChar(char16_t('A' + d));
    s += QChar(char16_t('0' + b));
    s += QChar(char16_t('0' + e));
    s += QChar(char16_t('A' + c));
    s += QChar(char16_t('A' + f));
    // Letters from positions in range are already upper case.
    return s.toUpper();
}

double GpsThreshold(const QString& cellText)
{
    const auto v = ParseDecimal(cellText);
    // A number below 0.01, or no number at all, gives 999, so only a difference of over 999
    // seconds would be corrected.
    if (!v || *v < 0.01)
        return 999.0;
    return *v;
}

QString FormatGpsTime(const QDateTime& t)
{
    // The C locale gives the English short month names whatever the system language.
    return QLocale::c().toString(t, QStringLiteral("dd-MMM-yy hh:mm:ss.zzz"));
}

QString FormatSeconds(double seconds)
{
    QString s = QString::number(seconds, 'f', 3);
    // A small negative value such as -0.0004 rounds to "-0.000" and is shown as "0.000".
    if (s == QLatin1String("-0.000"))
        s = QStringLiteral("0.000");
    return s;
}

}  // namespace qvn::caldera
