#include <QDBusConnection>
#include <QDBusMessage>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "platform/bus/messagebus.h"
#include "platform/wait.h"

using qvn::DBusMessageBus;

namespace {

struct Got {
    QString name;
    qint32 w, l;
};

QList<Got> collect(qvn::MessageBus& bus, QList<Got>& into)
{
    QObject::connect(&bus, &qvn::MessageBus::received,
                     [&into](const QString& n, qint32 w, qint32 l) { into.append({n, w, l}); });
    return {};
}

}  // namespace

TEST(MessageBus, PostReachesEveryListenerOfTheUserWithExactValues)
{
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
    a.post("QVNTALKGATE", -1, -1);
    a.post("QVNTALKGATE", 0x0102, qint32(0x80040506u));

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
    qvn::waitFor(500);
    EXPECT_TRUE(got.isEmpty());
    // A sender the bus does not know has no user to match.
    EXPECT_FALSE(a.senderAllowed(":1.99999"));
    EXPECT_FALSE(a.senderAllowed(""));
    EXPECT_TRUE(a.senderAllowed(other.baseService()));
    QDBusConnection::disconnectFromBus("other2");
}
