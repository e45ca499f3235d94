#pragma once
// A Linkvaro Airo for tests and for trying Caldera by hand: the AiroUnit
// logic behind either a pseudo-terminal registered in the host store under a
// COM name (with a device entry, so the device list shows it), or a port of
// the serial fake. Replies can be held back for a while, as a Bluetooth
// module takes its time.

#include <QObject>
#include <QString>
#include <memory>

#include "testing/btsim/airounit.h"

namespace qvn {
class FakeSerialDevice;
class HostStore;
class PtyPort;
}  // namespace qvn

namespace qvn::sim {

class BtSim : public QObject {
    Q_OBJECT
public:
    explicit BtSim(QObject* parent = nullptr);
    ~BtSim() override;

    AiroUnit unit;
    // Milliseconds between a line and its reply (0: at once).
    int replyDelayMs = 0;

    // A pseudo-terminal under "COM<number>" with a device entry named
    // "Linkvaro Airo (COM<number>)". False when no terminal could be had.
    bool plugPty(HostStore& host, int comNumber);
    QString comName() const { return comName_; }
    QString nodePath() const;
    // The instance id of the device entry.
    static QString instanceId();

    // Answers on a port of the serial fake instead.
    void attach(FakeSerialDevice& device);

signals:
    void lineHandled(const QByteArray& line);

private:
    void take(const QByteArray& bytes);
    void reply(const QByteArray& bytes);
    HostStore* host_ = nullptr;
    std::unique_ptr<PtyPort> pty_;
    FakeSerialDevice* fake_ = nullptr;
    QString comName_;
};

}  // namespace qvn::sim
