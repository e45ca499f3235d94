#pragma once
// A CalmVoice DSP module behind a dual-port USB serial converter, on a
// pseudo-terminal registered in the host store with its COM name, so a
// program finds it in the device walk and opens it as it would the real
// converter. It can also answer through a FakeSerialDevice.

#include <QObject>

#include "testing/simport/simport.h"
#include <QString>
#include <memory>

#include "testing/modulesim/moduledevice.h"

namespace qvn {
class FakeSerialDevice;
class HostStore;
}  // namespace qvn

namespace qvn::sim {

class ModuleSim : public PtyDeviceSim {
    Q_OBJECT
public:
    // channel 'A' or 'B' of the converter (vendor 0x0403, product 0x6010).
    ModuleSim(HostStore& host, int comNumber, QChar channel = QLatin1Char('A'),
              QObject* parent = nullptr);
    ~ModuleSim() override;

    ModuleDevice device;

    static QString instanceId(QChar channel);

    // Answers the frames a program writes to a fake port.
    static void attach(ModuleDevice& device, FakeSerialDevice& port);

protected:
    QString deviceInstanceId() const override { return instanceId(channel_); }
    QString deviceDescription() const override { return QStringLiteral("USB Serial Port"); }
    void received(const QByteArray& bytes) override;

private:
    QChar channel_;
};

}  // namespace qvn::sim
