#pragma once
// A CalmVoice DSP module behind a dual-port USB serial converter, on a
// pseudo-terminal registered in the host store with its COM name, so a
// program finds it in the device walk and opens it as it would the real
// converter. It can also answer through a FakeSerialDevice.

#include <QObject>
#include <QString>
#include <memory>

#include "testing/modulesim/moduledevice.h"

namespace qvn {
class FakeSerialDevice;
class HostStore;
class PtyPort;
}  // namespace qvn

namespace qvn::sim {

class ModuleSim : public QObject {
    Q_OBJECT
public:
    // channel 'A' or 'B' of the converter (vendor 0x0403, product 0x6010).
    ModuleSim(HostStore& host, int comNumber, QChar channel = QLatin1Char('A'),
              QObject* parent = nullptr);
    ~ModuleSim() override;

    ModuleDevice device;

    static QString instanceId(QChar channel);
    QString comName() const { return QStringLiteral("COM%1").arg(comNumber_); }
    QString nodePath() const { return node_; }
    bool plugged() const { return bool(pty_); }

    // A new pseudo-terminal, registered as present with the COM name.
    bool plug();
    void unplug();

    // Answers the frames a program writes to a fake port.
    static void attach(ModuleDevice& device, FakeSerialDevice& port);

private:
    void onReadable();
    HostStore& host_;
    int comNumber_;
    QChar channel_;
    std::unique_ptr<PtyPort> pty_;
    QString node_;
};

}  // namespace qvn::sim
