/*
 * Passes the bytes a program writes to ModuleDevice::receive() and sends any reply back, either
 * through the pseudo-terminal of PtyDeviceSim or through a FakeSerialDevice.
 */
#include "testing/modulesim/modulesim.h"

#include "platform/hoststore/devicestore.h"
#include "platform/hoststore/hoststore.h"
#include "platform/serial/fakeserialport.h"

namespace qvn::sim {

ModuleSim::ModuleSim(HostStore& host, int comNumber, QChar channel, QObject* parent)
    : PtyDeviceSim(host, comNumber, parent), channel_(channel)
{
}

ModuleSim::~ModuleSim() = default;

QString ModuleSim::instanceId(QChar channel)
{
    // The channel letter is part of the instance id, so channels A and B appear as two devices.
    return QStringLiteral("FTDIBUS\\VID_0403+PID_6010+QV51CM%1\\0000").arg(channel);
}

void ModuleSim::received(const QByteArray& bytes)
{
    const QByteArray out = device.receive(bytes);
    if (!out.isEmpty())
        sendRaw(out);
}

void ModuleSim::attach(ModuleDevice& device, FakeSerialDevice& port)
{
    FakeSerialDevice* p = &port;
    // The device reference and port pointer are captured, so both must outlive the port's writes.
    port.onWrite = [&device, p](const QByteArray& bytes) {
        const QByteArray out = device.receive(bytes);
        if (!out.isEmpty())
            p->feed(out);
    };
}

}  // namespace qvn::sim
