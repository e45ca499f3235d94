/*
 * Implements the message bus on the D-Bus session bus, and also provides a recording fake for
 * tests. DBusMessageBus subscribes to one broadcast signal on a fixed path and exports its Request
 * slot at that same path. To serve a name, it owns a well-known bus name derived from that name,
 * and request() calls whoever owns it. Incoming senders, and servers before a request, must pass
 * senderAllowed(), which compares their user id with this process's and caches the answer for each
 * unique name. The fake keeps the same kind of handler map but answers in memory, records posts,
 * requests and watches, and emits the same signals.
 */
#include "platform/bus/messagebus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QTimer>
#include <unistd.h>

#include "platform/trace.h"
#include "platform/wait.h"

namespace qvn {

namespace {
const QString BusPath = QStringLiteral("/org/quorvane/Messages");
const QString BusInterface = QStringLiteral("org.quorvane.Messages");
const QString BusMember = QStringLiteral("Message");
}  // namespace

DBusMessageBus::DBusMessageBus(QObject* parent) : MessageBus(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // When no bus is reached, connected_ stays false, so post, request, serve and watchRequester
    // do nothing or return false.
    if (!bus.isConnected()) {
        traceLine(QStringLiteral("Message bus: no session bus"));
        return;
    }
    // An empty service means signals from any sender; filtering by user happens in onMessage().
    connected_ = bus.connect(QString(), BusPath, BusInterface, BusMember, this,
                             SLOT(onMessage(QDBusMessage)));
}

DBusMessageBus::~DBusMessageBus()
{
    // Releases each served well-known name so that another program can take it over.
    for (auto it = handlers_.constBegin(); it != handlers_.constEnd(); ++it)
        QDBusConnection::sessionBus().unregisterService(serviceName(it.key()));
    if (exported_)
        QDBusConnection::sessionBus().unregisterObject(BusPath);
    if (connected_)
        QDBusConnection::sessionBus().disconnect(QString(), BusPath, BusInterface, BusMember, this,
                                                 SLOT(onMessage(QDBusMessage)));
}

void DBusMessageBus::post(const QString& name, qint32 wParam, qint32 lParam)
{
    if (!connected_)
        return;
    QDBusMessage m = QDBusMessage::createSignal(BusPath, BusInterface, BusMember);
    // This gives the "sii" signature that onMessage() requires.
    m << name << int(wParam) << int(lParam);
    QDBusConnection::sessionBus().send(m);
}

QString DBusMessageBus::serviceName(const QString& name)
{
    return BusInterface + QLatin1Char('.') + name;
}

bool DBusMessageBus::request(const QString& name, qint32 wParam, qint32 lParam, int timeoutMs)
{
    if (!connected_)
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // For example, "QVNVANTOR" becomes "org.quorvane.Messages.QVNVANTOR".
    const QString service = serviceName(name);
    // Only a server of this user is asked.
    QDBusConnectionInterface* iface = bus.interface();
    if (!iface)
        return false;
    // Resolves the well-known name to its owner's unique name, so the user check and the call go
    // to the same connection.
    const QDBusReply<QString> owner = iface->serviceOwner(service);
    if (!owner.isValid() || !senderAllowed(owner.value()))
        return false;
    QDBusMessage m = QDBusMessage::createMethodCall(owner.value(), BusPath, BusInterface,
                                                    QStringLiteral("Request"));
    m << name << int(wParam) << int(lParam);
    const QDBusPendingCall call = bus.asyncCall(m, timeoutMs);
    // The extra 50 ms lets the call's own timeout error arrive before the wait gives up.
    waitFor(timeoutMs + 50, [&call] { return call.isFinished(); });
    if (!call.isFinished() || call.isError()) {
        traceLine(QStringLiteral("Message bus: no answer to %1").arg(name));
        return false;
    }
    const QList<QVariant> answer = call.reply().arguments();
    // Only a single boolean true counts; any other reply shape, such as an integer 1, is false.
    return answer.size() == 1 && answer.at(0).metaType() == QMetaType::fromType<bool>() && answer.at(0).toBool();
}

bool DBusMessageBus::serve(const QString& name, RequestHandler handler)
{
    if (!connected_)
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The object is registered on the first serve() only; ExportScriptableSlots exposes just
    // Request.
    if (!exported_)
        exported_ = bus.registerObject(BusPath, this, QDBusConnection::ExportScriptableSlots);
    // registerService fails when another connection already owns the name, which is how a second
    // server is refused; the handler is stored only after it succeeds.
    if (!exported_ || !bus.registerService(serviceName(name))) {
        traceLine(QStringLiteral("Message bus: cannot serve %1").arg(name));
        return false;
    }
    handlers_.insert(name, std::move(handler));
    return true;
}

bool DBusMessageBus::Request(const QString& name, int wParam, int lParam, const QDBusMessage& message)
{
    // A call from within this process comes without a sender.
    const QString requester =
        message.service().isEmpty() ? QDBusConnection::sessionBus().baseService() : message.service();
    if (!senderAllowed(requester))
        return false;
    const auto it = handlers_.constFind(name);
    if (it == handlers_.constEnd())
        return false;
    // The handler receives the caller's unique name, which it can pass to watchRequester().
    return (*it)(requester, qint32(wParam), qint32(lParam));
}

void DBusMessageBus::watchRequester(const QString& requester)
{
    if (!connected_)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The watcher is created on the first watch; its handler drops each name that leaves, so the
    // name can be watched again.
    if (!watcher_) {
        watcher_ = new QDBusServiceWatcher(this);
        watcher_->setConnection(bus);
        watcher_->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
        connect(watcher_, &QDBusServiceWatcher::serviceUnregistered, this, [this](const QString& gone) {
            watcher_->removeWatchedService(gone);
            emit requesterGone(gone);
        });
    }
    // A repeated watch is ignored, so one departure gives one signal.
    if (watcher_->watchedServices().contains(requester))
        return;
    watcher_->addWatchedService(requester);
    // Gone before the watch began: told all the same.
    QDBusConnectionInterface* iface = bus.interface();
    // The requester may have left before it was added to the watch; checking after adding covers
    // that case, and the zero-delay timer emits only after watchRequester() returns.
    if (iface && !iface->isServiceRegistered(requester).value()) {
        watcher_->removeWatchedService(requester);
        QTimer::singleShot(0, this, [this, requester] { emit requesterGone(requester); });
    }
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
        // A failed uid query counts as denied, and that denial is cached too.
        allowed = uid.isValid() && uid.value() == uint(::getuid());
    }
    // Unique names are never reused while the bus runs, so the answer keeps.
    senders_.insert(sender, allowed);
    return allowed;
}

void DBusMessageBus::onMessage(const QDBusMessage& m)
{
    // Checking the signature guarantees three arguments of string, int, int before at() is used; a
    // signal with a 64-bit second value is dropped.
    if (m.signature() != QLatin1String("sii"))
        return;
    if (!senderAllowed(m.service()))
        return;
    const QList<QVariant> args = m.arguments();
    emit received(args.at(0).toString(), qint32(args.at(1).toInt()), qint32(args.at(2).toInt()));
}

void FakeMessageBus::post(const QString& name, qint32 wParam, qint32 lParam)
{
    // Every post is recorded, whether or not loopback is set.
    posted.append({name, wParam, lParam});
    if (loopback)
        emit received(name, wParam, lParam);
}

void FakeMessageBus::deliver(const QString& name, qint32 wParam, qint32 lParam)
{
    emit received(name, wParam, lParam);
}

bool FakeMessageBus::request(const QString& name, qint32 wParam, qint32 lParam, int)
{
    requests.append({name, wParam, lParam});
    if (handlers_.contains(name))
        return handlers_[name](QStringLiteral(":fake.self"), wParam, lParam);
    return answer ? answer(requests.last()) : false;
}

bool FakeMessageBus::serve(const QString& name, RequestHandler handler)
{
    // Always succeeds; serving a name again replaces its handler.
    handlers_.insert(name, std::move(handler));
    return true;
}

void FakeMessageBus::watchRequester(const QString& requester)
{
    // Duplicates are kept out of the list, so leave() emits once.
    if (!watched.contains(requester))
        watched.append(requester);
}

bool FakeMessageBus::deliverRequest(const QString& requester, const QString& name, qint32 wParam,
                                    qint32 lParam)
{
    const auto it = handlers_.constFind(name);
    return it != handlers_.constEnd() && (*it)(requester, wParam, lParam);
}

void FakeMessageBus::leave(const QString& requester)
{
    // Only a watched requester produces requesterGone, and since it is removed, only once.
    if (watched.removeAll(requester) > 0)
        emit requesterGone(requester);
}

}  // namespace qvn
