/*
 * Runs the simulated unit behind one of two transports: a pseudo-terminal registered in the host
 * store, or a serial-fake device. Bytes from either transport go to take, which feeds the unit and
 * signals each newly received line. Any reply goes to reply, either at once or after replyDelayMs,
 * and reply writes it back on whichever transport is set.
 */
#include "testing/btsim/btsim.h"

#include <QTimer>

#include "platform/hoststore/devicestore.h"
#include "platform/hoststore/hoststore.h"
#include "platform/serial/fakeserialport.h"
#include "platform/serial/ptyport.h"

namespace qvn::sim {

BtSim::BtSim(QObject* parent) : QObject(parent) {}

BtSim::~BtSim()
{
    // Clears the fake's write hook, whose lambda captures this, so a later write on the fake does
    // not call into a destroyed object.
    if (fake_)
        fake_->onWrite = nullptr;
}

QString BtSim::instanceId()
{
    return QStringLiteral("FTDIBUS\\VID_0403+PID_6015+AIRO0001A\\0000");
}

QString BtSim::nodePath() const
{
    return pty_ ? pty_->slavePath() : QString();
}

bool BtSim::plugPty(HostStore& host, int comNumber)
{
    comName_ = QStringLiteral("COM%1").arg(comNumber);
    auto pty = std::make_unique<PtyPort>(host, comName_);
    // On failure the new terminal is dropped, and host_ and pty_ keep their earlier values.
    if (!pty->isValid())
        return false;
    host_ = &host;
    pty_ = std::move(pty);
    connect(pty_.get(), &PtyPort::dataReceived, this, [this] { take(pty_->readAll()); });

    pty_->announceDevice(instanceId(), QStringLiteral("Linkvaro Airo"));
    return true;
}

void BtSim::attach(FakeSerialDevice& device)
{
    fake_ = &device;
    comName_ = device.comName();
    device.onWrite = [this](const QByteArray& bytes) { take(bytes); };
}

void BtSim::take(const QByteArray& bytes)
{
    // Counting lines before the feed lets the loop signal only the lines this chunk completed;
    // e.g. 3 before and 5 after emits entries 3 and 4.
    const qsizetype before = unit.received.size();
    const QByteArray out = unit.feed(bytes);
    for (qsizetype i = before; i < unit.received.size(); ++i)
        emit lineHandled(unit.received.at(i));
    if (out.isEmpty())
        return;
    if (replyDelayMs > 0)
        QTimer::singleShot(replyDelayMs, this, [this, out] { reply(out); });
    else
        reply(out);
}

void BtSim::reply(const QByteArray& bytes)
{
    // A plugged terminal takes precedence over an attached fake.
    if (pty_)
        pty_->write(bytes);
    else if (fake_)
        fake_->feed(bytes);
}

}  // namespace qvn::sim
