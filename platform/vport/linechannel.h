#pragma once
// The kit's line channel: a Unix stream socket in the temporary folder,
// reachable by this user only, on which a program that holds a virtual port
// sends the port's modem lines as short text lines ("COM5 RTS 1"). A plain
// socket with a notifier: the network library would cost every program
// that starts the kit.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <sys/socket.h>
#include <sys/un.h>

namespace qvn {

// The address of the Unix socket at path; none when the path is empty or too
// long for a socket's address.
std::optional<sockaddr_un> unixSocketAddress(const QString& path);

class LineChannel : public QObject {
public:
    // The complete lines a client sent, with its credentials as the kernel
    // gave them when it connected. The handler may end the client or the
    // channel itself.
    using Handler = std::function<void(const ucred& peer, const QList<QByteArray>& lines)>;

    explicit LineChannel(Handler handler, QObject* parent = nullptr);
    ~LineChannel() override;
    LineChannel(const LineChannel&) = delete;
    LineChannel& operator=(const LineChannel&) = delete;

    // Listens at a fresh path of that name in the temporary folder; false
    // when the socket cannot be made.
    bool listen(const QString& name);
    bool isListening() const { return fd_ >= 0; }
    // The socket's full path, for the clients.
    QString path() const { return path_; }

    // A client that sends this many bytes without a line end is not one of
    // ours: it is dropped.
    static constexpr int kMaxPending = 256;

private:
    class Client;
    void acceptClients();

    Handler handler_;
    int fd_ = -1;
    QString path_;
};

}  // namespace qvn
