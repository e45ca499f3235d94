#pragma once
// A Vantor unit on a pseudo-terminal, registered in the host store as the
// unit's USB interface with its COM name, so a program finds and opens it
// as it would the real unit. It can be unplugged and plugged in again.

#include <QObject>
#include <QString>

#include "testing/vantorsim/vantorunit.h"

#include <memory>

namespace qvn {
class HostStore;
class PtyPort;
}

namespace qvn::sim {

class ModuleDevice;

class VantorSim : public QObject {
    Q_OBJECT
public:
    explicit VantorSim(HostStore& host, int comNumber = 20, QObject* parent = nullptr);
    ~VantorSim() override;

    VantorUnit unit;

    // The instance id the unit is registered under.
    static QString instanceId();
    QString comName() const { return QStringLiteral("COM%1").arg(comNumber_); }
    QString nodePath() const { return node_; }
    bool plugged() const { return bool(pty_); }

    // A new pseudo-terminal, registered as present with the COM name.
    bool plug();
    // The terminal goes away; the device is no longer present.
    void unplug();
    // Bytes from the unit outside any answer (e.g. module frames).
    void sendRaw(const QByteArray& bytes);
    // The CalmVoice module behind the unit: module frames that the PC sends
    // (0x04, length, ...) go to it, and its replies come back on the link.
    // Without one, module frames go unanswered.
    void attachModule(ModuleDevice* device) { module_ = device; }

signals:
    void commandHandled(const QByteArray& line);

private:
    void onReadable();
    HostStore& host_;
    int comNumber_;
    std::unique_ptr<PtyPort> pty_;
    QString node_;
    QByteArray pending_;
    ModuleDevice* module_ = nullptr;
};

}  // namespace qvn::sim
