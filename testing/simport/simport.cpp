#include "testing/simport/simport.h"

#include "platform/serial/ptyport.h"

namespace qvn::sim {

PtyDeviceSim::PtyDeviceSim(HostStore& host, int comNumber, QObject* parent)
    : QObject(parent), host_(host), comNumber_(comNumber)
{
}

PtyDeviceSim::~PtyDeviceSim()
{
    unplug();
}

bool PtyDeviceSim::plug()
{
    if (plugged())
        return true;
    auto pty = std::make_unique<PtyPort>(host_, comName());
    if (!pty->isValid())
        return false;
    pty_ = std::move(pty);
    node_ = pty_->slavePath();
    onPlugged();
    connect(pty_.get(), &PtyPort::dataReceived, this, [this] { received(pty_->readAll()); });
    pty_->announceDevice(deviceInstanceId(), deviceDescription());
    return true;
}

void PtyDeviceSim::unplug()
{
    pty_.reset();
}

void PtyDeviceSim::sendRaw(const QByteArray& bytes)
{
    if (pty_)
        pty_->write(bytes);
}

}  // namespace qvn::sim
