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

// Gathers received characters into sentences and hands on only those that
// arrived whole. A "$" starts a sentence (the caller stamps the PC time
// then); a line feed ends it. An ended sentence is handed on, without its
// "*" and checksum, when "*" is followed by exactly two hexadecimal digits
// equal to the XOR of the characters between "$" and "*", and nothing but
// printable characters and a carriage return just before the line feed came
// in between; any other line is rejected with the reason. A line longer than
// MaxLine characters is dropped at that point and the rest of it, up to the
// next "$", ignored. Characters outside a sentence are dropped.
class NmeaLineBuffer {
public:
    static constexpr qsizetype MaxLine = 4096;
    struct Step {
        bool dollar = false;  // a "$" arrived: a new sentence begins
        QByteArray sentence;  // a checked sentence ("$GPRMC,..."), or empty
        QString rejected;     // the trace line of a rejected sentence, or empty
    };
    Step feed(char c);
    void clear();
    const QByteArray& line() const { return line_; }

private:
    Step end();

    QByteArray line_;
    bool inSentence_ = false;
    bool badCharacter_ = false;  // a control character, or a CR not before LF
    bool carriageReturn_ = false;
};

// Whether a checked sentence is an RMC sentence: its address is a two-letter
// talker ("GP", "GN", "GL", "GA", "GB", "BD"...) and the type "RMC".
// Proprietary sentences ("$P...") are not.
bool IsRmcSentence(const QByteArray& sentence);

// The fields of a sentence: field 0 is the text before the first comma,
// field k the text between the k-th and the (k+1)-th comma; the text after
// the last comma is dropped and at most 13 fields are kept.
QStringList SplitSentenceFields(const QByteArray& sentence);
// Field k, empty when the sentence has fewer fields.
QString FieldAt(const QStringList& fields, int k);

// The UTC date and time of an RMC sentence: field 1 "hhmmss" with an
// optional fraction of one or more digits (the first two decimals are used:
// a single decimal as tenths, two as hundredths) and field 9 "ddmmyy" (years
// from 2000). Invalid unless both are digits only, in that form, and the
// date and time exist.
QDateTime RmcUtcTime(const QStringList& fields);

// A number with "." as the decimal point, as the threshold cell and the
// grid's position rows carry it (blanks around it allowed, a leading point
// allowed).
std::optional<double> ParseDecimal(const QString& text);

// A latitude (degreeDigits 2, "ddmm.mmm") or longitude (3, "dddmm.mmm")
// field in decimal degrees: the degree digits, then the minutes with their
// first two decimals over 60, written with five decimals and no digit before
// the point, leading "0" characters removed, "-" in front when negative.
// nullopt unless the field is the degree digits, two minute digits and an
// optional point with one or more digits, with minutes below 60 and the
// position within 90 (180) degrees. "4807.038" gives "48.11717", "00007.50"
// west gives "-.12500".
std::optional<QString> CoordinateText(const QString& field, int degreeDigits, bool negative);

// What an RMC sentence says. A sentence without a fix (status other than
// "A") carries nothing more; one with a fix has its time and position.
struct RmcReport {
    bool fix = false;
    QDateTime utc;
    QString latitude, longitude;  // the grid's texts (CoordinateText)
    double latitudeDegrees = 0, longitudeDegrees = 0;
};
// The report of an RMC sentence's fields; nullopt when a fix's time, date,
// position or hemisphere ("N"/"S", "E"/"W") does not parse.
std::optional<RmcReport> ParseRmc(const QStringList& fields);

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
