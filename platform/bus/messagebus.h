#pragma once
// Messages between the suite's programs: a name and two 32-bit values,
// posted to every program of the same user that listens, or sent as a
// request to the one program that serves the name, which answers once it
// has done what was asked. The real bus is the D-Bus session bus; a message
// from a process of another user is never delivered, and a request goes only
// to a server of the same user. Receivers still check the values they get.

#include <QHash>
#include <functional>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class QDBusMessage;
class QDBusServiceWatcher;

namespace qvn {

class MessageBus : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~MessageBus() override = default;

    // Posts the message to every listener, this process included. Does not
    // wait for the receivers.
    virtual void post(const QString& name, qint32 wParam, qint32 lParam) = 0;

    // Sends the message to the program that serves its name and waits,
    // processing events, up to timeoutMs for the answer. True only when the
    // server answered that it did what was asked; false when it refused, no
    // program of this user serves the name, or no answer came in time.
    virtual bool request(const QString& name, qint32 wParam, qint32 lParam, int timeoutMs) = 0;

    // Answers requests of a name: the handler gets the requester (its bus
    // name) and the values, and returns whether it did what was asked.
    // False when another program serves the name already.
    using RequestHandler = std::function<bool(const QString& requester, qint32 wParam, qint32 lParam)>;
    virtual bool serve(const QString& name, RequestHandler handler) = 0;

    // requesterGone() is emitted once this requester has left the bus (at
    // once when it is gone already).
    virtual void watchRequester(const QString& requester) = 0;

signals:
    void received(const QString& name, qint32 wParam, qint32 lParam);
    void requesterGone(const QString& requester);
};

// The session-bus implementation: a D-Bus signal
// org.quorvane.Messages.Message(s name, i wParam, i lParam) on the path
// /org/quorvane/Messages. Each sender's user id is asked of the bus once;
// messages from a sender of another user (or one whose user cannot be
// told) are dropped.
//
// A request is a call of Request(s name, i wParam, i lParam) -> b on the
// same path and interface, to the bus name org.quorvane.Messages.<name> that
// the serving program owns.
class DBusMessageBus final : public MessageBus {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.quorvane.Messages")
public:
    explicit DBusMessageBus(QObject* parent = nullptr);
    ~DBusMessageBus() override;

    // False when no session bus could be reached; post() then does nothing.
    bool isConnected() const { return connected_; }
    void post(const QString& name, qint32 wParam, qint32 lParam) override;
    bool request(const QString& name, qint32 wParam, qint32 lParam, int timeoutMs) override;
    bool serve(const QString& name, RequestHandler handler) override;
    void watchRequester(const QString& requester) override;

    // Whether a sender (a unique bus name) belongs to this user.
    bool senderAllowed(const QString& sender);
    // The bus name that serves requests of a message name.
    static QString serviceName(const QString& name);

public slots:
    // A request from another program (exported on the bus).
    Q_SCRIPTABLE bool Request(const QString& name, int wParam, int lParam, const QDBusMessage& message);

private slots:
    void onMessage(const QDBusMessage& m);

private:
    bool connected_ = false;
    bool exported_ = false;
    QHash<QString, bool> senders_;
    QHash<QString, RequestHandler> handlers_;
    QDBusServiceWatcher* watcher_ = nullptr;
};

// A bus for tests: posts are recorded; with loopback they are delivered to
// this bus's own listeners as the real bus does.
class FakeMessageBus final : public MessageBus {
    Q_OBJECT
public:
    using MessageBus::MessageBus;
    struct Message {
        QString name;
        qint32 wParam = 0;
        qint32 lParam = 0;
        friend bool operator==(const Message&, const Message&) = default;
    };
    QList<Message> posted;
    bool loopback = false;
    // Every request made, in order, and the serving program's answer to it
    // (unset: no program serves the name); a name this bus serves itself is
    // answered by its own handler.
    QList<Message> requests;
    std::function<bool(const Message&)> answer;
    QStringList watched;

    void post(const QString& name, qint32 wParam, qint32 lParam) override;
    bool request(const QString& name, qint32 wParam, qint32 lParam, int timeoutMs) override;
    bool serve(const QString& name, RequestHandler handler) override;
    void watchRequester(const QString& requester) override;
    // A message from another program.
    void deliver(const QString& name, qint32 wParam, qint32 lParam);
    // A request from another program; false when nothing serves the name.
    bool deliverRequest(const QString& requester, const QString& name, qint32 wParam, qint32 lParam);
    // That program leaves the bus.
    void leave(const QString& requester);

private:
    QHash<QString, RequestHandler> handlers_;
};

}  // namespace qvn
