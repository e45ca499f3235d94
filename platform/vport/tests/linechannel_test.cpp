/*
 * Checks the line channel end to end. A client connects to its Unix socket and writes a line split
 * over two writes; the channel's callback gets only whole newline-ended lines, with the sender's
 * credentials. A client that sends more than kMaxPending bytes without a line end is closed, and
 * destroying the channel removes its socket file.
 */
#include "platform/vport/linechannel.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <memory>
#include <sys/un.h>
#include <unistd.h>

#include "platform/wait.h"

namespace {

// Connects a stream socket to path and returns the descriptor even when connect fails; the failure
// shows only as a failed expectation.
int connectTo(const QString& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = qvn::unixSocketAddress(path).value();
    EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    return fd;
}

TEST(LineChannel, HandsOverWholeLinesWithTheSendersCredentialsAndDropsAClientWithoutLineEnds)
{
    QList<QByteArray> got;
    pid_t sender = 0;
    qvn::LineChannel channel([&](const ucred& peer, const QList<QByteArray>& lines) {
        sender = peer.pid;
        got += lines;
    });
    ASSERT_TRUE(channel.listen(QStringLiteral("qvn-linechannel-test-%1").arg(::getpid())));
    // This user's only.
    EXPECT_EQ(QFileInfo(channel.path()).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther), 0);

    // A line split over two writes arrives whole, after the one before it.
    const int client = connectTo(channel.path());
    // Of these 17 bytes, "COM5 DTR 1\n" (11) is a whole line and is handed over, while "COM5 R"
    // (6) waits until the next write ends it.
    ASSERT_EQ(::write(client, "COM5 DTR 1\nCOM5 R", 17), 17);
    ASSERT_TRUE(qvn::waitFor(2000, [&] { return got.size() == 1; }));
    ASSERT_EQ(::write(client, "TS 0\n", 5), 5);
    ASSERT_TRUE(qvn::waitFor(2000, [&] { return got.size() == 2; }));
    EXPECT_EQ(got, (QList<QByteArray>{"COM5 DTR 1\n", "COM5 RTS 0\n"}));
    EXPECT_EQ(sender, ::getpid());

    // More than the limit without a line end: the client is closed.
    const QByteArray noise(qvn::LineChannel::kMaxPending + 1, 'x');
    ASSERT_EQ(::write(client, noise.constData(), size_t(noise.size())), noise.size());
    char byte = 0;
    bool closed = false;
    qvn::waitFor(2000, [&] {
        // MSG_DONTWAIT keeps the poll from blocking; recv returning 0 means the channel closed its
        // end.
        closed = ::recv(client, &byte, 1, MSG_DONTWAIT) == 0;
        return closed;
    });
    EXPECT_TRUE(closed);
    // The noise never became a line, so the callback was not called again.
    EXPECT_EQ(got.size(), 2);
    ::close(client);

    // The socket goes with the channel.
    auto gone = std::make_unique<qvn::LineChannel>([](const ucred&, const QList<QByteArray>&) {});
    ASSERT_TRUE(gone->listen(QStringLiteral("qvn-linechannel-gone-%1").arg(::getpid())));
    const QString path = gone->path();
    EXPECT_TRUE(QFileInfo::exists(path));
    gone.reset();
    EXPECT_FALSE(QFileInfo::exists(path));
}

}  // namespace
