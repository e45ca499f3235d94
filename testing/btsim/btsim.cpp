#include "testing/btsim/btsim.h"

#include <QTimer>

#include "platform/hoststore/devicestore.h"
#include "platform/hoststore/hoststore.h"
#include "platform/serial/fakeserialport.h"
#include "platform/serial/ptyport.h"

namespace qvn::sim {

namespace {
QString enumKey()
{
    return QString::fromLatin1(DeviceStore::EnumKey) + QLatin1Char('\\') + BtSim::instanceId();
}
}  // namespace

BtSim::BtSim(QObject* parent) : QObject(parent) {}

BtSim::~BtSim()
{
    if (fake_)
        fake_->onWrite = nullptr;
    if (pty_ && host_)
        host_->registry().setValue(enumKey(), QStringLiteral("Present"), RegValue::makeDWord(0));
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
    if (!pty->isValid())
        return false;
    host_ = &host;
    pty_ = std::move(pty);
    connect(pty_.get(), &PtyPort::dataReceived, this, [this] { take(pty_->readAll()); });

    RegistryStore& reg = host.registry();
    reg.setValue(enumKey(), QStringLiteral("Present"), RegValue::makeDWord(1));
    reg.setString(enumKey(), QStringLiteral("DeviceDesc"), QStringLiteral("Linkvaro Airo"));
    reg.setString(enumKey(), QStringLiteral("FriendlyName"),
                  QStringLiteral("Linkvaro Airo (%1)").arg(comName_));
    reg.setString(enumKey() + QStringLiteral("\\Device Parameters"), QStringLiteral("PortName"),
                  comName_);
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
    if (pty_)
        pty_->write(bytes);
    else if (fake_)
        fake_->feed(bytes);
}

}  // namespace qvn::sim
