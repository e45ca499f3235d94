#pragma once
// A tiny HTTP server on 127.0.0.1 at a free port, for tests. It runs on its
// own thread (the transport blocks the test's thread), reads each request
// whole and answers with the bytes the handler returns. An empty answer
// means "never answer": the connection is held open until the server stops.

#include <QByteArray>
#include <QList>
#include <arpa/inet.h>
#include <atomic>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace qvn::testing {

class LoopbackHttpServer {
public:
    using Handler = std::function<QByteArray(const QByteArray& request)>;

    explicit LoopbackHttpServer(Handler handler) : handler_(std::move(handler))
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener_, 8);
        socklen_t len = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { run(); });
    }

    ~LoopbackHttpServer()
    {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }

    quint16 port() const { return port_; }
    QByteArray url(const char* path = "/") const
    {
        return "http://127.0.0.1:" + QByteArray::number(port_) + path;
    }
    QList<QByteArray> requests() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

    // A loopback port with no listener: connections to it are refused.
    static quint16 closedPort()
    {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
        ::close(s);
        return ntohs(a.sin_port);
    }

    // A whole answer with status line, Content-Length and body.
    static QByteArray answer(const QByteArray& body, const QByteArray& status = "200 OK",
                             const QByteArray& extraHeaders = {})
    {
        return "HTTP/1.1 " + status + "\r\nContent-Length: " + QByteArray::number(body.size()) +
               "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body;
    }

private:
    bool readable(int fd)
    {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 20) > 0;
    }

    void run()
    {
        while (!stop_) {
            if (!readable(listener_))
                continue;
            const int conn = ::accept(listener_, nullptr, nullptr);
            if (conn < 0)
                continue;
            serve(conn);
            ::close(conn);
        }
    }

    void serve(int conn)
    {
        QByteArray request;
        qsizetype need = -1;
        while (!stop_ && (need < 0 || request.size() < need)) {
            if (!readable(conn))
                continue;
            char buf[4096];
            const ssize_t n = ::recv(conn, buf, sizeof buf, 0);
            if (n <= 0)
                return;
            request.append(buf, n);
            const qsizetype end = request.indexOf("\r\n\r\n");
            if (need < 0 && end >= 0) {
                qsizetype length = 0;
                for (const QByteArray& line : request.left(end).split('\n')) {
                    if (line.toLower().startsWith("content-length:"))
                        length = line.mid(15).trimmed().toLongLong();
                }
                need = end + 4 + length;
            }
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_ << request;
        }
        const QByteArray reply = handler_(request);
        if (reply.isEmpty()) {
            // Hold the connection and say nothing, until the client gives up.
            char buf[256];
            while (!stop_) {
                if (readable(conn) && ::recv(conn, buf, sizeof buf, 0) <= 0)
                    return;
            }
            return;
        }
        ::send(conn, reply.constData(), size_t(reply.size()), MSG_NOSIGNAL);
    }

    Handler handler_;
    int listener_ = -1;
    quint16 port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    QList<QByteArray> requests_;
};

}  // namespace qvn::testing
