#pragma once
// A u-blox GPS receiver on a pseudo-terminal, registered in the host store
// as the receiver's USB device with its COM name, so Caldera finds it in its
// device list and opens it as it would the real one. It sends one epoch of
// sentences per interval, with its clock as far from the PC's as a test
// wants, and can be unplugged and plugged in again.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

#include "testing/gpssim/gpsreceiver.h"

namespace qvn {
class HostStore;
class PtyPort;
}  // namespace qvn

namespace qvn::sim {

class GpsSim : public QObject {
    Q_OBJECT
public:
    explicit GpsSim(HostStore& host, int comNumber = 30, QObject* parent = nullptr);
    ~GpsSim() override;

    GpsReceiver receiver;
    // The receiver's UTC time (default: the machine's, shifted by offsetMs).
    std::function<QDateTime()> utcNow;
    qint64 offsetMs = 0;

    static QString instanceId();
    QString comName() const { return QStringLiteral("COM%1").arg(comNumber_); }
    QString nodePath() const { return node_; }
    bool plugged() const { return bool(pty_); }

    bool plug();
    void unplug();

    // Sends one epoch now; with an interval, keeps sending one per interval.
    void sendEpoch();
    void start(int intervalMs = 1000);
    void stop();
    void sendRaw(const QByteArray& bytes);

signals:
    void lineReceived();  // the program sent something

private:
    void onReadable();
    HostStore& host_;
    int comNumber_;
    std::unique_ptr<PtyPort> pty_;
    QString node_;
    QTimer timer_;
};

}  // namespace qvn::sim
