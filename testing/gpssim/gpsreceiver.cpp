/*
 * Simulates a GPS receiver's NMEA traffic. receive buffers incoming bytes and splits them into
 * lines. take checks each line's framing and XOR checksum, records it, and applies PUBX,40 rate
 * messages to usbRate. epoch builds one burst of sentences for the entries with a positive rate:
 * RMC, GGA and GLL carry the position and time, and the rest are fixed text. sentence wraps every
 * body in $, checksum and CR LF.
 */
#include "testing/gpssim/gpsreceiver.h"

#include <cmath>

namespace qvn::sim {

namespace {

// XOR of every byte between $ and *; e.g. "AB" gives 0x41 ^ 0x42 = 0x03.
quint8 checksum(const QByteArray& body)
{
    quint8 sum = 0;
    for (const char c : body)
        sum ^= quint8(c);
    return sum;
}

// ddmm.mmmmm (2 degree digits) or dddmm.mmmmm (3).
QByteArray angle(double value, int degreeDigits)
{
    // The hemisphere letter is written separately, so only the magnitude is formatted.
    const double a = std::abs(value);
    int degrees = int(a);
    double minutes = (a - degrees) * 60.0;
    // Minutes are printed with five decimals, so a value rounding to 60.00000 is carried into the
    // degrees instead; e.g. 47.9999999999 gives 48 degrees and 0 minutes.
    if (std::round(minutes * 100000.0) >= 6000000.0) {
        ++degrees;
        minutes = 0;
    }
    // E.g. 48.11717 with 2 degree digits: minutes 0.11717 * 60 = 7.0302, giving "48" + "07.03020".
    return QByteArray::number(degrees).rightJustified(degreeDigits, '0') +
           QByteArray::number(minutes, 'f', 5).rightJustified(8, '0');
}

QByteArray hhmmss(const QDateTime& utc)
{
    // Hundredths come from msec / 10, e.g. 12:34:56.789 gives "123456.78".
    return utc.time().toString(QStringLiteral("hhmmss")).toLatin1() + '.' +
           QByteArray::number(utc.time().msec() / 10).rightJustified(2, '0');
}

}  // namespace

GpsReceiver::GpsReceiver()
{
    for (const char* s : {"RMC", "GGA", "VTG", "GSA", "GSV", "GLL"})
        usbRate.insert(s, 1);
}

QByteArray GpsReceiver::sentence(const QByteArray& body)
{
    // The checksum is two upper-case hex digits, e.g. 0x03 gives "03".
    return '$' + body + '*' + QByteArray::number(checksum(body), 16).rightJustified(2, '0').toUpper() + "\r\n";
}

void GpsReceiver::receive(const QByteArray& bytes)
{
    pending_.append(bytes);
    qsizetype lf;
    while ((lf = pending_.indexOf('\n')) >= 0) {
        // trimmed drops the CR of a CR LF line, and blank lines are skipped.
        QByteArray line = pending_.left(lf).trimmed();
        pending_.remove(0, lf + 1);
        if (!line.isEmpty())
            take(line);
    }
    // An unterminated tail over 4096 bytes is dropped, so input without newlines cannot grow the
    // buffer without bound.
    if (pending_.size() > 4096)
        pending_.clear();
}

void GpsReceiver::take(const QByteArray& line)
{
    const qsizetype star = line.lastIndexOf('*');
    // Exactly two characters must follow the last *; e.g. "$X*5" fails because star + 3 != size.
    if (!line.startsWith('$') || star < 0 || star + 3 != line.size()) {
        badLines << line;
        return;
    }
    const QByteArray body = line.mid(1, star - 1);
    bool ok = false;
    const uint sum = line.mid(star + 1).toUInt(&ok, 16);
    // Lower-case hex digits are refused even when their value matches.
    if (!ok || sum != checksum(body) || line.mid(star + 1) != line.mid(star + 1).toUpper()) {
        badLines << line;
        return;
    }
    configLines << body;
    // Field 6 is the USB rate: 0 turns the sentence off in epoch, and any positive value turns it
    // on.
    const QList<QByteArray> f = body.split(',');
    // PUBX,40,msgId,rddc,rus1,rus2,rusb,rspi,reserved
    if (f.size() == 9 && f[0] == "PUBX" && f[1] == "40")
        usbRate[f[2]] = f[6].toInt();
}

QByteArray GpsReceiver::rmcBody(const QDateTime& utcIn) const
{
    // Converting to UTC first makes a local time still give UTC fields.
    const QDateTime utc = utcIn.toUTC();
    QByteArray b = "GPRMC," + hhmmss(utc) + ',' + (fix ? "A" : "V") + ',';
    // The no-fix branch leaves the same six fields empty that the fix branch fills (position,
    // speed 0.004, empty course), so the field count stays equal.
    if (fix)
        b += angle(latitude, 2) + ',' + (latitude < 0 ? "S" : "N") + ',' + angle(longitude, 3) + ',' +
             (longitude < 0 ? "W" : "E") + ",0.004,,";
    else
        b += ",,,,,,";
    b += utc.date().toString(QStringLiteral("ddMMyy")).toLatin1() + ",,," + (fix ? "A" : "N");
    return b;
}

QByteArray GpsReceiver::ggaBody(const QDateTime& utcIn) const
{
    const QDateTime utc = utcIn.toUTC();
    // Without a fix, GGA reports quality 0, 00 satellites and HDOP 99.99.
    if (!fix)
        return "GPGGA," + hhmmss(utc) + ",,,,,0,00,99.99,,,,,,";
    return "GPGGA," + hhmmss(utc) + ',' + angle(latitude, 2) + ',' + (latitude < 0 ? "S" : "N") + ',' +
           angle(longitude, 3) + ',' + (longitude < 0 ? "W" : "E") + ",1,08,1.01,499.6,M,48.0,M,,";
}

QByteArray GpsReceiver::epoch(const QDateTime& utc) const
{
    QByteArray out;
    // usbRate.value gives 0 for a missing name, so such a sentence is not sent.
    auto on = [this](const char* s) { return usbRate.value(s) > 0; };
    // The order within an epoch is fixed by these checks, not by the map's order.
    if (on("RMC"))
        out += sentence(rmcBody(utc));
    if (on("VTG"))
        out += sentence("GPVTG,,T,,M,0.004,N,0.008,K,A");
    if (on("GGA"))
        out += sentence(ggaBody(utc));
    if (on("GSA"))
        out += sentence("GPGSA,A,3,10,07,05,02,29,04,08,13,,,,,1.72,1.03,1.38");
    if (on("GSV"))
        out += sentence("GPGSV,1,1,04,02,35,291,30,04,19,047,42,05,60,089,45,07,25,170,38");
    if (on("GLL"))
        out += sentence("GPGLL," + angle(latitude, 2) + ',' + (latitude < 0 ? "S" : "N") + ',' +
                        angle(longitude, 3) + ',' + (longitude < 0 ? "W" : "E") + ',' + hhmmss(utc.toUTC()) +
                        ",A,A");
    return out;
}

}  // namespace qvn::sim
