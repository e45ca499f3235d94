#include "diagnostics/gps/nmea.h"

#include <QLocale>
#include <QTimeZone>
#include <cmath>

#include "common/devicemanager.h"

namespace qvn::caldera {

quint8 NmeaChecksum(const QByteArray& body)
{
    quint8 sum = 0;
    for (const char c : body)
        sum ^= quint8(c);
    return sum;
}

QByteArray NmeaLine(const QByteArray& body)
{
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
    const QString digits = portText.mid(3, 9);
    bool ok = false;
    const int n = digits.toInt(&ok);
    if (whole)
        *whole = ok;
    return ok ? n : int(StrToIntOrZero(digits));
}

NmeaLineBuffer::Step NmeaLineBuffer::feed(char c)
{
    Step step;
    if (c == '\n' || c == '*') {
        if (line_.size() > 4 && line_.startsWith("$GPR"))
            step.sentence = line_;
        line_.clear();
    }
    if (c == '$') {
        step.dollar = true;
        line_.clear();
    }
    if (c >= 32 && c <= 126)
        line_.append(c);
    return step;
}

QStringList SplitSentenceFields(const QByteArray& sentence)
{
    QStringList parts = QString::fromLatin1(sentence).split(QLatin1Char(','));
    parts.removeLast();  // the text after the last comma (or the whole text without one)
    while (parts.size() > 13)
        parts.removeLast();
    return parts;
}

QString FieldAt(const QStringList& fields, int k)
{
    return k >= 0 && k < fields.size() ? fields.at(k) : QString();
}

namespace {
// A run-time integer conversion of a short piece of a field.
std::optional<int> partNumber(const QString& field, int from, int length)
{
    bool ok = false;
    const int n = field.mid(from, length).toInt(&ok);
    if (!ok)
        return std::nullopt;
    return n;
}
}  // namespace

QDateTime RmcUtcTime(const QStringList& fields)
{
    const QString time = FieldAt(fields, 1);
    const QString date = FieldAt(fields, 9);
    // The first two decimals are hundredths; a receiver that sends only one
    // decimal sends tenths ("123519.5" is half a second, not 50 ms).
    QString hundredths = time.mid(7, 2);
    if (hundredths.size() == 1)
        hundredths += QLatin1Char('0');
    const auto h = partNumber(time, 0, 2), m = partNumber(time, 2, 2), s = partNumber(time, 4, 2),
               cs = partNumber(hundredths, 0, 2);
    const auto day = partNumber(date, 0, 2), month = partNumber(date, 2, 2), year = partNumber(date, 4, 2);
    if (!h || !m || !s || !cs || !day || !month || !year)
        return {};
    const QTime t(*h, *m, *s, *cs * 10);
    const QDate d(*year + 2000, *month, *day);
    if (!t.isValid() || !d.isValid())
        return {};
    return QDateTime(d, t, QTimeZone::utc());
}

std::optional<double> ParseDecimal(const QString& text)
{
    bool ok = false;
    const double v = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

std::optional<QString> CoordinateText(const QString& field, int degreeDigits, bool negative)
{
    const auto minutes = ParseDecimal(field.mid(degreeDigits, 5));
    if (!minutes)
        return std::nullopt;
    QString fraction = QString::number(*minutes / 60.0, 'f', 5);
    if (fraction.startsWith(QLatin1String("0.")))
        fraction.remove(0, 1);  // no digit before the point
    QString text = field.left(degreeDigits) + fraction;
    while (text.startsWith(QLatin1Char('0')))
        text.remove(0, 1);
    if (negative)
        text.prepend(QLatin1Char('-'));
    return text;
}

QString MaidenheadLocator(double latitude, double longitude)
{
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
    return s.toUpper();
}

double GpsThreshold(const QString& cellText)
{
    const auto v = ParseDecimal(cellText);
    if (!v || *v < 0.01)
        return 999.0;
    return *v;
}

QString FormatGpsTime(const QDateTime& t)
{
    return QLocale::c().toString(t, QStringLiteral("dd-MMM-yy hh:mm:ss.zzz"));
}

QString FormatSeconds(double seconds)
{
    QString s = QString::number(seconds, 'f', 3);
    if (s == QLatin1String("-0.000"))
        s = QStringLiteral("0.000");
    return s;
}

}  // namespace qvn::caldera
