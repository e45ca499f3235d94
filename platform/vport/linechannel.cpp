/*
 * Listens on a Unix stream socket in the temp directory and accepts only peers whose uid equals
 * this process's effective uid. Each accepted connection gets a Client, a child of the channel,
 * that gathers bytes and hands complete newline-ended lines to the handler with the sender's
 * credentials. Destroying the channel deletes the clients and its notifier, then closes the socket
 * and removes its file.
 */
#include "platform/vport/linechannel.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace qvn {

std::optional<sockaddr_un> unixSocketAddress(const QString& path)
{
    const QByteArray file = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The ">=" keeps one byte of sun_path free. Since address starts zeroed, that byte stays as
    // the terminating zero.
    if (file.isEmpty() || size_t(file.size()) >= sizeof address.sun_path)
        return std::nullopt;
    std::memcpy(address.sun_path, file.constData(), size_t(file.size()));
    return address;
}

// One connected program: its bytes until their line ends.
class LineChannel::Client : public QObject {
public:
    Client(int fd, const ucred& peer, LineChannel& channel)
        : QObject(&channel), fd_(fd), peer_(peer), notifier_(fd, QSocketNotifier::Read, this)
    {
        connect(&notifier_, &QSocketNotifier::activated, this, &Client::read);
    }
    ~Client() override { ::close(fd_); }

private:
    // Drains the socket without blocking until it would block. A return of 0 (peer closed) or any
    // other error ends the client.
    void read()
    {
        char buffer[512];
        bool ended = false;
        for (;;) {
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                pending_.append(buffer, qsizetype(n));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            ended = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
            break;
        }
        QList<QByteArray> lines;
        // Each line keeps its '\n'. For example, "FA;\nIF" yields "FA;\n" and leaves "IF" pending.
        for (qsizetype end; (end = pending_.indexOf('\n')) >= 0;) {
            lines << pending_.left(end + 1);
            pending_.remove(0, end + 1);
        }
        if (pending_.size() > kMaxPending)
            ended = true;  // no line end in sight: not one of ours
        // No further reads are taken, but lines already gathered are still delivered below.
        if (ended)
            notifier_.setEnabled(false);
        // The handler may end this client or the whole channel: it works on
        // copies, and nothing here is touched after it unless still there.
        const QPointer<Client> alive(this);
        const ucred peer = peer_;
        const Handler handler = static_cast<LineChannel*>(parent())->handler_;
        if (!lines.isEmpty())
            handler(peer, lines);
        // deleteLater, because this runs inside the notifier's signal.
        if (alive && ended)
            deleteLater();
    }

    int fd_;
    ucred peer_;
    QSocketNotifier notifier_;
    QByteArray pending_;
};

LineChannel::LineChannel(Handler handler, QObject* parent) : QObject(parent), handler_(std::move(handler)) {}

LineChannel::~LineChannel()
{
    // The clients and the socket's notifier go before the socket.
    const QObjectList parts = children();
    qDeleteAll(parts);
    if (fd_ >= 0) {
        ::close(fd_);
        // Removing the file lets a later listen bind the same name.
        QFile::remove(path_);
    }
}

bool LineChannel::listen(const QString& name)
{
    // A second call on a listening channel does nothing.
    if (fd_ >= 0)
        return true;
    const QString path = QDir(QDir::tempPath()).filePath(name);
    const std::optional<sockaddr_un> address = unixSocketAddress(path);
    if (!address)
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // This user's only; a sender's credentials are checked as well.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
        ::chmod(address->sun_path, S_IRUSR | S_IWUSR) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        QFile::remove(path);
        return false;
    }
    fd_ = fd;
    path_ = path;
    // Parented to the channel, so the destructor deletes it with the clients.
    auto* notifier = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &LineChannel::acceptClients);
    return true;
}

void LineChannel::acceptClients()
{
    for (;;) {
        // Loops until none are waiting, since one notification can stand for several pending
        // connections.
        const int client = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR)
                continue;
            return;  // none waiting (or a client gone before it was taken)
        }
        ucred peer{};
        socklen_t length = sizeof peer;
        // SO_PEERCRED gives the peer's credentials as of its connect; a peer of another user is
        // closed unread.
        if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::geteuid()) {
            ::close(client);
            continue;
        }
        // The Client is parented to the channel and closes the descriptor in its destructor.
        new Client(client, peer, *this);
    }
}

}  // namespace qvn
