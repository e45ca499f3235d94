#pragma once
// A u-blox GPS receiver on a pseudo-terminal, registered in the host store
// as the receiver's USB device with its COM name, so Caldera finds it in its
// device list and opens it as it would the real one. It sends one epoch of
// sentences per interval, with its clock as far from the PC's as a test
// wants, and can be unplugged and plugged in again.

#include <QDateTime>
#include <QObject>

#include "testing/simport/simport.h"
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

#include "testing/gpssim/gpsreceiver.h"

namespace qvn {
class HostStore;
}  // namespace qvn

namespace qvn::sim {

class GpsSim : public PtyDeviceSim {
    Q_OBJECT
public:
    explicit GpsSim(HostStore& host, int comNumber = 30, QObject* parent = nullptr);
    ~GpsSim() override;

    GpsReceiver receiver;
    // The receiver's UTC time (default: the machine's, shifted by offsetMs).
    std::function<QDateTime()> utcNow;
    qint64 offsetMs = 0;

    static QString instanceId();

    // Sends the bytes of a capture file as they are; false when it cannot
    // be read.
    bool sendCapture(const QString& path);
    // Sends one epoch now; with an interval, keeps sending one per interval.
    void sendEpoch();
    void start(int intervalMs = 1000);
    void stop();

signals:
    void lineReceived();  // the program sent something

protected:
    QString deviceInstanceId() const override { return instanceId(); }
    QString deviceDescription() const override { return QStringLiteral("u-blox 7 - GPS/GNSS Receiver"); }
    void received(const QByteArray& bytes) override;

private:
    QTimer timer_;
};

}  // namespace qvn::sim
