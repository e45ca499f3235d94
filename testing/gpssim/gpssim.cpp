#include "testing/gpssim/gpssim.h"

#include "diagnostics/shared/qvnconstants.h"
#include "platform/hoststore/devicestore.h"
#include "platform/hoststore/hoststore.h"
#include "platform/serial/ptyport.h"

namespace qvn::sim {

GpsSim::GpsSim(HostStore& host, int comNumber, QObject* parent)
    : QObject(parent), host_(host), comNumber_(comNumber)
{
    utcNow = [this] { return QDateTime::currentDateTimeUtc().addMSecs(offsetMs); };
    connect(&timer_, &QTimer::timeout, this, &GpsSim::sendEpoch);
}

GpsSim::~GpsSim()
{
    unplug();
}

QString GpsSim::instanceId()
{
    return QStringLiteral("USB\\VID_%1&PID_01A7\\5&1C0E6E3&0&2")
        .arg(UBLOX_VENDOR_ID, 4, 16, QLatin1Char('0'))
        .toUpper();
}

bool GpsSim::plug()
{
    if (plugged())
        return true;
    auto pty = std::make_unique<PtyPort>(host_, comName());
    if (!pty->isValid())
        return false;
    pty_ = std::move(pty);
    node_ = pty_->slavePath();
    connect(pty_.get(), &PtyPort::dataReceived, this, &GpsSim::onReadable);

    pty_->announceDevice(instanceId(), QStringLiteral("u-blox 7 - GPS/GNSS Receiver"));
    return true;
}

void GpsSim::unplug()
{
    if (!plugged())
        return;
    pty_.reset();  // the COM name goes, and the device is marked absent
}

void GpsSim::sendEpoch()
{
    sendRaw(receiver.epoch(utcNow()));
}

void GpsSim::start(int intervalMs)
{
    timer_.start(intervalMs);
}

void GpsSim::stop()
{
    timer_.stop();
}

void GpsSim::sendRaw(const QByteArray& bytes)
{
    if (pty_)
        pty_->write(bytes);
}

void GpsSim::onReadable()
{
    receiver.receive(pty_->readAll());
    emit lineReceived();
}

}  // namespace qvn::sim
