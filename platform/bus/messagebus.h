#pragma once
// Messages between the suite's programs: a name and two 32-bit values,
// posted to every program of the same user that listens. The real bus is
// the D-Bus session bus; a message from a process of another user is never
// delivered. Receivers still check the values they get.

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QtGlobal>

class QDBusMessage;

namespace qvn {

class MessageBus : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~MessageBus() override = default;

    // Posts the message to every listener, this process included. Does not
    // wait for the receivers.
    virtual void post(const QString& name, qint32 wParam, qint32 lParam) = 0;

signals:
    void received(const QString& name, qint32 wParam, qint32 lParam);
};

// The session-bus implementation: a D-Bus signal
// org.quorvane.Messages.Message(s name, i wParam, i lParam) on the path
// /org/quorvane/Messages. Each sender's user id is asked of the bus once;
// messages from a sender of another user (or one whose user cannot be
// told) are dropped.
class DBusMessageBus final : public MessageBus {
    Q_OBJECT
public:
    explicit DBusMessageBus(QObject* parent = nullptr);
    ~DBusMessageBus() override;

    // False when no session bus could be reached; post() then does nothing.
    bool isConnected() const { return connected_; }
    void post(const QString& name, qint32 wParam, qint32 lParam) override;

    // Whether a sender (a unique bus name) belongs to this user.
    bool senderAllowed(const QString& sender);

private slots:
    void onMessage(const QDBusMessage& m);

private:
    bool connected_ = false;
    QHash<QString, bool> senders_;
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

    void post(const QString& name, qint32 wParam, qint32 lParam) override;
    // A message from another program.
    void deliver(const QString& name, qint32 wParam, qint32 lParam);
};

}  // namespace qvn
