#include "platform/bus/messagebus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <unistd.h>

#include "platform/trace.h"

namespace qvn {

namespace {
const QString BusPath = QStringLiteral("/org/quorvane/Messages");
const QString BusInterface = QStringLiteral("org.quorvane.Messages");
const QString BusMember = QStringLiteral("Message");
}  // namespace

DBusMessageBus::DBusMessageBus(QObject* parent) : MessageBus(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        traceLine(QStringLiteral("Message bus: no session bus"));
        return;
    }
    connected_ = bus.connect(QString(), BusPath, BusInterface, BusMember, this,
                             SLOT(onMessage(QDBusMessage)));
}

DBusMessageBus::~DBusMessageBus()
{
    if (connected_)
        QDBusConnection::sessionBus().disconnect(QString(), BusPath, BusInterface, BusMember, this,
                                                 SLOT(onMessage(QDBusMessage)));
}

void DBusMessageBus::post(const QString& name, qint32 wParam, qint32 lParam)
{
    if (!connected_)
        return;
    QDBusMessage m = QDBusMessage::createSignal(BusPath, BusInterface, BusMember);
    m << name << int(wParam) << int(lParam);
    QDBusConnection::sessionBus().send(m);
}

bool DBusMessageBus::senderAllowed(const QString& sender)
{
    if (sender.isEmpty())
        return false;
    const auto it = senders_.constFind(sender);
    if (it != senders_.constEnd())
        return *it;
    bool allowed = false;
    if (QDBusConnectionInterface* iface = QDBusConnection::sessionBus().interface()) {
        const QDBusReply<uint> uid = iface->serviceUid(sender);
        allowed = uid.isValid() && uid.value() == uint(::getuid());
    }
    // Unique names are never reused while the bus runs, so the answer keeps.
    senders_.insert(sender, allowed);
    return allowed;
}

void DBusMessageBus::onMessage(const QDBusMessage& m)
{
    if (m.signature() != QLatin1String("sii"))
        return;
    if (!senderAllowed(m.service()))
        return;
    const QList<QVariant> args = m.arguments();
    emit received(args.at(0).toString(), qint32(args.at(1).toInt()), qint32(args.at(2).toInt()));
}

void FakeMessageBus::post(const QString& name, qint32 wParam, qint32 lParam)
{
    posted.append({name, wParam, lParam});
    if (loopback)
        emit received(name, wParam, lParam);
}

void FakeMessageBus::deliver(const QString& name, qint32 wParam, qint32 lParam)
{
    emit received(name, wParam, lParam);
}

}  // namespace qvn
