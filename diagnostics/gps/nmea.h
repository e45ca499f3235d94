#pragma once
// The GPS receiver's language and the GPS window's arithmetic: NMEA 0183
// checksums and configuration lines, the line assembly of received
// characters, the RMC sentence's fields, time and position texts, the
// Maidenhead locator and the correction threshold. Plain functions, no
// window and no port.

#include <QByteArray>
#include <QDateTime>
#include <QTimeZone>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

namespace qvn::caldera {

// XOR of all bytes of a sentence body (the text between "$" and "*").
quint8 NmeaChecksum(const QByteArray& body);
// "$" + body + "*" + the checksum as two upper-case hex digits + CR LF.
QByteArray NmeaLine(const QByteArray& body);

// The u-blox "PUBX,40" bodies sent after every open of the GPS port, in
// order: VTG, GSA, GSV and GLL off on all six I/O ports, RMC once per fix on
// the USB port only.
extern const std::array<QByteArray, 5> GpsConfigBodies;

// The COM number of a port text ("COM4"): its characters 4 to 12 read as a
// whole number. When they are not one, *whole is false and the number is
// that of their leading digits (0 when there are none).
int GpsPortNumber(const QString& portText, bool* whole);

// Gathers received characters into sentences. A "$" starts a new one (the
// caller stamps the PC time then); a line feed or "*" ends it, and an ended
// sentence that begins with "$GPR" and is longer than 4 characters is handed
// on. Printable characters are kept, control characters dropped; the
// checksum after "*" gathers on its own and is dropped at the line feed.
class NmeaLineBuffer {
public:
    struct Step {
        bool dollar = false;  // a "$" arrived: a new sentence begins
        QByteArray sentence;  // a finished "$GPR" sentence, or empty
    };
    Step feed(char c);
    void clear() { line_.clear(); }
    const QByteArray& line() const { return line_; }

private:
    QByteArray line_;
};

// The fields of a sentence: field 0 is the text before the first comma,
// field k the text between the k-th and the (k+1)-th comma; the text after
// the last comma is dropped and at most 13 fields are kept.
QStringList SplitSentenceFields(const QByteArray& sentence);
// Field k, empty when the sentence has fewer fields.
QString FieldAt(const QStringList& fields, int k);

// The UTC date and time of an RMC sentence: field 1 "hhmmss.ss" (the first
// two decimals as hundredths, a single decimal as tenths) and field 9 "ddmmyy" (years from 2000). Invalid
// when any part is not a number or the date or time does not exist.
QDateTime RmcUtcTime(const QStringList& fields);

// A number with "." as the decimal point, as the fields and the threshold
// cell carry it (blanks around it allowed, a leading point allowed).
std::optional<double> ParseDecimal(const QString& text);

// A latitude (degreeDigits 2) or longitude (3) field in decimal degrees:
// the degree digits, then the next five characters read as minutes over 60
// with five decimals and no digit before the point, leading "0" characters
// removed, "-" in front when negative. nullopt when the minutes are not a
// number. "4807.038" gives "48.11717", "00007.50" west gives "-.12500".
std::optional<QString> CoordinateText(const QString& field, int degreeDigits, bool negative);

// The six-character Maidenhead locator (field, square, subsquare), with
// truncation toward zero and no clamping of positions out of range.
QString MaidenheadLocator(double latitude, double longitude);

// The correction threshold in seconds from the threshold cell: 999 when the
// text is not a number or is below 0.01.
double GpsThreshold(const QString& cellText);

// "dd-MMM-yy hh:mm:ss.zzz" with the English short month name.
QString FormatGpsTime(const QDateTime& t);
// Seconds with three decimals ("0.000").
QString FormatSeconds(double seconds);

}  // namespace qvn::caldera
