#pragma once
// A u-blox GPS receiver as the GPS window sees it: it takes NMEA lines with
// checksums (the "PUBX,40" rate messages switch sentences on and off on its
// USB port) and sends, once per epoch, the sentences that are on: RMC, GGA,
// VTG, GSA, GSV and GLL, all on as a receiver comes from the factory.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

namespace qvn::sim {

class GpsReceiver {
public:
    GpsReceiver();

    // The receiver's state for the next epochs.
    bool fix = true;           // RMC status "A" (else "V", no position)
    double latitude = 48.11717;
    double longitude = 11.51667;

    // Bytes from the program; complete lines are checked and acted on.
    void receive(const QByteArray& bytes);
    // The lines taken, without "$", checksum and line end, in order.
    QList<QByteArray> configLines;
    // Lines whose checksum was wrong or missing (ignored).
    QList<QByteArray> badLines;
    // Output rate on the USB port per sentence ("RMC" -> 1).
    QMap<QByteArray, int> usbRate;

    // The sentences of one epoch at this UTC time.
    QByteArray epoch(const QDateTime& utc) const;

    // One sentence with its checksum and CR LF ("GPRMC,..." -> "$GPRMC,...*hh\r\n").
    static QByteArray sentence(const QByteArray& body);
    // The RMC sentence body at this UTC time with the receiver's state.
    QByteArray rmcBody(const QDateTime& utc) const;
    QByteArray ggaBody(const QDateTime& utc) const;

private:
    void take(const QByteArray& line);
    QByteArray pending_;
};

}  // namespace qvn::sim
