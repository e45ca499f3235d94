/*
 * Tests DBusMessageBus against a live session bus. Broadcasts must reach every bus object of the
 * process with values unchanged, and malformed signals must be dropped. A served name must answer
 * requests with its handler's result and refuse a second owner. Departed requesters must be
 * reported, and a request to a server that never replies must fail after its timeout. Separately
 * named connections act as other programs of the same user.
 */
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVirtualObject>
#include <optional>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "platform/bus/messagebus.h"
#include "platform/wait.h"

using qvn::DBusMessageBus;

namespace {

// One received message; the serve test reuses name for the requester.
struct Got {
    QString name;
    qint32 w, l;
};

// The lambda appends into the caller's list for as long as the bus lives, so that list must
// outlive the bus.
QList<Got> collect(qvn::MessageBus& bus, QList<Got>& into)
{
    QObject::connect(&bus, &qvn::MessageBus::received,
                     [&into](const QString& n, qint32 w, qint32 l) { into.append({n, w, l}); });
    return {};
}

}  // namespace

TEST(MessageBus, PostReachesEveryListenerOfTheUserWithExactValues)
{
    // Two bus objects in one process each subscribe, so each receives every message, including
    // those the other posts.
    DBusMessageBus a, b;
    ASSERT_TRUE(a.isConnected());
    QList<Got> gotA, gotB;
    collect(a, gotA);
    collect(b, gotB);

    // Another program of the same user on a connection of its own.
    QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "other");
    ASSERT_TRUE(other.isConnected());
    QDBusMessage m = QDBusMessage::createSignal("/org/quorvane/Messages", "org.quorvane.Messages", "Message");
    m << QString("QVNVANTOR") << 4097 << 0;
    other.send(m);
    // A value of -1 checks that the sign survives the trip.
    a.post("QVNTALKGATE", -1, -1);
    a.post("QVNTALKGATE", 0x0102, qint32(0x80040506u));

    // Waits for at least three messages each, and the exact-size asserts then rule out duplicates.
    EXPECT_TRUE(qvn::waitFor(5000, [&] { return gotA.size() >= 3 && gotB.size() >= 3; }));
    ASSERT_EQ(gotA.size(), 3);
    ASSERT_EQ(gotB.size(), 3);
    QStringList names;
    for (const Got& g : gotA) {
        names << g.name;
        if (g.name == "QVNVANTOR") {
            EXPECT_EQ(g.w, 4097);
            EXPECT_EQ(g.l, 0);
        }
    }
    EXPECT_EQ(names.count("QVNTALKGATE"), 2);
    // One sender's messages keep their order; another connection's may come
    // in between or after them.
    const Got& lastPost = gotA.at(int(names.lastIndexOf("QVNTALKGATE")));
    EXPECT_EQ(lastPost.w, 0x0102);
    EXPECT_EQ(lastPost.l, qint32(0x80040506u));  // negative: byte 2 is 0x80 or more
    QDBusConnection::disconnectFromBus("other");
}

TEST(MessageBus, MalformedSignalsAndUnknownSendersAreDropped)
{
    DBusMessageBus a;
    QList<Got> got;
    collect(a, got);
    QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "other2");
    QDBusMessage m = QDBusMessage::createSignal("/org/quorvane/Messages", "org.quorvane.Messages", "Message");
    m << QString("QVNVANTOR") << 4097;  // wrong signature
    other.send(m);
    QDBusMessage m2 = QDBusMessage::createSignal("/org/quorvane/Messages", "org.quorvane.Messages", "Message");
    m2 << QString("QVNVANTOR") << qint64(4097) << 0;  // wrong type
    other.send(m2);
    // A dropped message produces no event to wait for, so the test just lets half a second pass.
    qvn::waitFor(500);
    EXPECT_TRUE(got.isEmpty());
    // A sender the bus does not know has no user to match.
    EXPECT_FALSE(a.senderAllowed(":1.99999"));
    EXPECT_FALSE(a.senderAllowed(""));
    // The other connection belongs to this process, so its uid matches.
    EXPECT_TRUE(a.senderAllowed(other.baseService()));
    QDBusConnection::disconnectFromBus("other2");
}

TEST(MessageBus, RequestIsAnsweredByItsServerOnlyOnceHandled)
{
    DBusMessageBus server;
    ASSERT_TRUE(server.isConnected());
    QList<Got> handled;
    bool accept = true;
    // The handler reads accept when it is called, so the test can switch the answer between
    // requests.
    ASSERT_TRUE(server.serve("QVNVANTOR", [&](const QString& requester, qint32 w, qint32 l) {
        EXPECT_FALSE(requester.isEmpty());
        handled.append({requester, w, l});
        return accept;
    }));
    // A second server of the same name is refused.
    QDBusConnection second = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "second");
    // Fails because the server's connection already owns the name.
    EXPECT_FALSE(second.registerService(DBusMessageBus::serviceName("QVNVANTOR")));
    QDBusConnection::disconnectFromBus("second");

    // From another program: the answer carries the handler's result.
    std::optional<QDBusConnection> requester =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, "requester");
    QDBusConnection& other = *requester;
    ASSERT_TRUE(other.isConnected());
    const auto ask = [&](int w) {
        QDBusMessage m = QDBusMessage::createMethodCall(DBusMessageBus::serviceName("QVNVANTOR"),
                                                        "/org/quorvane/Messages", "org.quorvane.Messages",
                                                        "Request");
        m << QString("QVNVANTOR") << w << 0;
        QDBusPendingCall call = other.asyncCall(m, 2000);
        qvn::waitFor(3000, [&] { return call.isFinished(); });
        // An error yields an invalid QVariant, which equals neither true nor false.
        return call.isError() ? QVariant() : call.reply().arguments().value(0);
    };
    EXPECT_EQ(ask(4097), QVariant(true));
    accept = false;
    EXPECT_EQ(ask(4096), QVariant(false));
    ASSERT_EQ(handled.size(), 2);
    // The requester reported to the handler is the caller's unique name.
    EXPECT_EQ(handled[0].name, other.baseService());
    EXPECT_EQ(handled[0].w, 4097);
    EXPECT_EQ(handled[1].w, 4096);

    // Through the bus object; a name nobody serves gets no answer.
    DBusMessageBus client;
    accept = true;
    EXPECT_TRUE(client.request("QVNVANTOR", 4097, 0, 1000));
    // No program owns this name, so serviceOwner fails and request() returns false without
    // waiting.
    EXPECT_FALSE(client.request("QVNNOBODY", 4097, 0, 1000));

    // The requester leaves the bus: its watcher hears of it.
    QSignalSpy gone(&server, &qvn::MessageBus::requesterGone);
    server.watchRequester(other.baseService());
    const QString leaving = other.baseService();
    requester.reset();
    QDBusConnection::disconnectFromBus("requester");
    EXPECT_TRUE(qvn::waitFor(5000, [&] { return gone.size() == 1; }));
    ASSERT_EQ(gone.size(), 1);
    EXPECT_EQ(gone[0][0].toString(), leaving);
    // Watching one that is gone already tells at once.
    server.watchRequester(leaving);
    EXPECT_TRUE(qvn::waitFor(2000, [&] { return gone.size() == 2; }));
}

TEST(MessageBus, RequestWithoutAnAnswerInTimeFails)
{
    // A server that holds the name and takes the request, but never answers.
    struct Mute : QDBusVirtualObject {
        int calls = 0;
        QString introspect(const QString&) const override { return {}; }
        bool handleMessage(const QDBusMessage&, const QDBusConnection&) override
        {
            ++calls;
            return true;
        }
    } object;
    QDBusConnection mute = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "mute");
    ASSERT_TRUE(mute.registerVirtualObject("/org/quorvane/Messages", &object));
    ASSERT_TRUE(mute.registerService(DBusMessageBus::serviceName("QVNSLOW")));
    DBusMessageBus client;
    QElapsedTimer t;
    t.start();
    // A 300 ms timeout; at least 250 ms allows for timer granularity, and under 3000 ms shows the
    // call did not hang.
    EXPECT_FALSE(client.request("QVNSLOW", 4097, 0, 300));
    // The call reached the server exactly once, so the failure comes from the missing reply.
    EXPECT_EQ(object.calls, 1);
    EXPECT_GE(t.elapsed(), 250);
    EXPECT_LT(t.elapsed(), 3000);
    mute.unregisterObject("/org/quorvane/Messages");
    QDBusConnection::disconnectFromBus("mute");
}
