#include "testing/modulesim/modulesim.h"

#include "platform/hoststore/devicestore.h"
#include "platform/hoststore/hoststore.h"
#include "platform/serial/fakeserialport.h"
#include "platform/serial/ptyport.h"

namespace qvn::sim {

ModuleSim::ModuleSim(HostStore& host, int comNumber, QChar channel, QObject* parent)
    : QObject(parent), host_(host), comNumber_(comNumber), channel_(channel)
{
}

ModuleSim::~ModuleSim()
{
    unplug();
}

QString ModuleSim::instanceId(QChar channel)
{
    return QStringLiteral("FTDIBUS\\VID_0403+PID_6010+QV51CM%1\\0000").arg(channel);
}

bool ModuleSim::plug()
{
    if (plugged())
        return true;
    auto pty = std::make_unique<PtyPort>(host_, comName());
    if (!pty->isValid())
        return false;
    pty_ = std::move(pty);
    node_ = pty_->slavePath();
    connect(pty_.get(), &PtyPort::dataReceived, this, &ModuleSim::onReadable);

    pty_->announceDevice(instanceId(channel_), QStringLiteral("USB Serial Port"));
    return true;
}

void ModuleSim::unplug()
{
    if (!plugged())
        return;
    pty_.reset();  // the device is marked absent with its port
}

void ModuleSim::onReadable()
{
    const QByteArray out = device.receive(pty_->readAll());
    if (!out.isEmpty())
        pty_->write(out);
}

void ModuleSim::attach(ModuleDevice& device, FakeSerialDevice& port)
{
    FakeSerialDevice* p = &port;
    port.onWrite = [&device, p](const QByteArray& bytes) {
        const QByteArray out = device.receive(bytes);
        if (!out.isEmpty())
            p->feed(out);
    };
}

}  // namespace qvn::sim
