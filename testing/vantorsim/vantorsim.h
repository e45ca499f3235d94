#pragma once
// A Vantor unit on a pseudo-terminal, registered in the host store as the
// unit's USB interface with its COM name, so a program finds and opens it
// as it would the real unit. It can be unplugged and plugged in again.

#include <QObject>

#include "testing/simport/simport.h"
#include <QString>

#include "testing/vantorsim/vantorunit.h"

#include <memory>

namespace qvn {
class HostStore;
}

namespace qvn::sim {

class ModuleDevice;

class VantorSim : public PtyDeviceSim {
    Q_OBJECT
public:
    explicit VantorSim(HostStore& host, int comNumber = 20, QObject* parent = nullptr);
    ~VantorSim() override;

    VantorUnit unit;

    // The instance id the unit is registered under.
    static QString instanceId();

    // The CalmVoice module behind the unit: module frames that the PC sends
    // (0x04, length, ...) go to it, and its replies come back on the link.
    // Without one, module frames go unanswered.
    void attachModule(ModuleDevice* device) { module_ = device; }

    // A slow unit: each reply line goes out this long after its command
    // (0: at once); replies keep their order.
    int replyDelayMs = 0;
    // Reply lines are held back while set; releaseReplies() sends them all
    // in one write, as a unit that answers in a burst does.
    bool holdReplies = false;
    void releaseReplies();

signals:
    void commandHandled(const QByteArray& line);

protected:
    QString deviceInstanceId() const override { return instanceId(); }
    QString deviceDescription() const override { return QStringLiteral("Vantor Control"); }
    void received(const QByteArray& bytes) override;
    void onPlugged() override;

private:
    void reply(const QByteArray& line);

    QByteArray pending_;
    QByteArray held_;
    ModuleDevice* module_ = nullptr;
};

}  // namespace qvn::sim
