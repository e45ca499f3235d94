/*
 * Serves each test from a background thread. The constructor binds a listening socket to port 0 so
 * the system picks a free port, reads that port back, and starts run(). run() polls the listener
 * in 20 ms steps so it can notice stop_, and handles one connection at a time through serve().
 * serve() collects the request, records it in requests_ under mutex_, calls the handler on the
 * server thread, and then writes the reply or holds the connection. The test thread reads what was
 * received through requests(), and the destructor sets stop_ and joins the thread before closing
 * the socket.
 */
#pragma once
// A tiny HTTP server on 127.0.0.1 at a free port, for tests. It runs on its
// own thread (the transport blocks the test's thread), reads each request
// whole and answers with the bytes the handler returns. An empty answer
// means "never answer": the connection is held open until the server stops.
// With Tls::On it speaks https with a self-signed certificate for 127.0.0.1
// made at start; a client trusts it through certificatePem().

#include <QByteArray>
#include <QList>
#include <arpa/inet.h>
#include <atomic>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace qvn::testing {

class LoopbackHttpServer {
public:
    using Handler = std::function<QByteArray(const QByteArray& request)>;
    enum class Tls { Off, On };

    // The TLS context is made before the thread starts, so run() sees tls_ already set without any
    // locking.
    explicit LoopbackHttpServer(Handler handler, Tls tls = Tls::Off) : handler_(std::move(handler))
    {
        if (tls == Tls::On)
            makeTlsIdentity();
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener_, 8);
        socklen_t len = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        // port_ is set before the thread starts and never changes afterwards, so url() and port()
        // need no lock.
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { run(); });
    }

    ~LoopbackHttpServer()
    {
        // The loops in run() and serve() poll in 20 ms steps and check stop_, so the join returns
        // soon even while a silent connection is being held.
        stop_ = true;
        thread_.join();
        ::close(listener_);
        if (tls_)
            SSL_CTX_free(tls_);
    }

    quint16 port() const { return port_; }
    QByteArray url(const char* path = "/") const
    {
        // tls_ is set only with Tls::On, so it also picks the scheme.
        return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + QByteArray::number(port_) + path;
    }
    // The server's certificate (PEM), for a client to trust.
    QByteArray certificatePem() const { return certificatePem_; }
    QList<QByteArray> requests() const
    {
        // Returns a copy taken under the lock, because the server thread may be appending at the
        // same time.
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

    // A loopback port with no listener: connections to it are refused.
    static quint16 closedPort()
    {
        // Binds a socket to port 0 to learn a free loopback port, then closes it without ever
        // listening, so connections to that port are refused.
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
        // extraHeaders must hold whole lines ending in CR LF, because the blank line after them
        // ends the header block. Connection: close matches the server closing each connection
        // after one answer.
        return "HTTP/1.1 " + status + "\r\nContent-Length: " + QByteArray::number(body.size()) +
               "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body;
    }

private:
    bool readable(int fd)
    {
        pollfd p{fd, POLLIN, 0};
        // The 20 ms time-out limits how long a loop can go without checking stop_.
        return ::poll(&p, 1, 20) > 0;
    }

    void run()
    {
        while (!stop_) {
            // accept is called only when a connection is waiting, so it never blocks the loop.
            if (!readable(listener_))
                continue;
            const int conn = ::accept(listener_, nullptr, nullptr);
            if (conn < 0)
                continue;
            SSL* ssl = nullptr;
            if (tls_) {
                ssl = SSL_new(tls_);
                SSL_set_fd(ssl, conn);
                // A 5 s receive time-out keeps a client that never finishes the handshake from
                // stalling the thread in SSL_accept.
                timeval limit{5, 0};
                ::setsockopt(conn, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
                // A failed handshake, such as a client rejecting the certificate, closes the
                // connection before serve(), so nothing is recorded.
                if (SSL_accept(ssl) != 1) {
                    SSL_free(ssl);
                    ::close(conn);
                    continue;
                }
            }
            serve(conn, ssl);
            if (ssl) {
                SSL_shutdown(ssl);
                SSL_free(ssl);
            }
            ::close(conn);
        }
    }

    static ssize_t receive(int conn, SSL* ssl, char* buf, size_t size)
    {
        // Both calls return the byte count, 0 when the peer has closed and a negative value on
        // error; serve() treats anything at or below 0 as the end.
        return ssl ? SSL_read(ssl, buf, int(size)) : ::recv(conn, buf, size, 0);
    }

    void serve(int conn, SSL* ssl)
    {
        QByteArray request;
        // need stays -1 until the blank line after the headers has arrived. Then it is the header
        // length plus 4 plus the Content-Length: a header block ending at index 100 with
        // Content-Length: 3 gives 107.
        qsizetype need = -1;
        while (!stop_ && (need < 0 || request.size() < need)) {
            // Bytes that OpenSSL has already decrypted and buffered do not show on the socket, so
            // SSL_pending is checked before polling.
            if (!(ssl && SSL_pending(ssl) > 0) && !readable(conn))
                continue;
            char buf[4096];
            const ssize_t n = receive(conn, ssl, buf, sizeof buf);
            // A connection that closes or fails drops the partial request without recording it or
            // calling the handler.
            if (n <= 0)
                return;
            request.append(buf, n);
            const qsizetype end = request.indexOf("\r\n\r\n");
            if (need < 0 && end >= 0) {
                qsizetype length = 0;
                for (const QByteArray& line : request.left(end).split('\n')) {
                    // Header names match in any letter case, the 15 characters of the name and
                    // colon are cut off, and the last such line wins.
                    if (line.toLower().startsWith("content-length:"))
                        length = line.mid(15).trimmed().toLongLong();
                }
                need = end + 4 + length;
            }
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The request is recorded before the handler runs, so a request that is never answered
            // still shows in requests().
            requests_ << request;
        }
        const QByteArray reply = handler_(request);
        if (reply.isEmpty()) {
            // Hold the connection and say nothing, until the client gives up.
            char buf[256];
            while (!stop_) {
                // Reads and discards until the client closes or stop_ is set.
                if (readable(conn) && receive(conn, ssl, buf, sizeof buf) <= 0)
                    return;
            }
            return;
        }
        // The reply goes out in a single call. MSG_NOSIGNAL keeps a client that already left from
        // raising SIGPIPE in the test process.
        if (ssl)
            SSL_write(ssl, reply.constData(), int(reply.size()));
        else
            ::send(conn, reply.constData(), size_t(reply.size()), MSG_NOSIGNAL);
    }

    // A P-256 key and a self-signed certificate for the IP address 127.0.0.1,
    // valid for a day.
    void makeTlsIdentity()
    {
        EVP_PKEY* key = EVP_EC_gen("P-256");
        X509* cert = X509_new();
        // Version value 2 stands for X.509 v3, which is needed for the subjectAltName extension
        // added below.
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        // The validity starts an hour in the past, so the certificate is already valid when it is
        // checked.
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
        // Issuer and subject are the same name, and the certificate is signed with its own key,
        // which makes it self-signed.
        X509_set_issuer_name(cert, name);
        X509V3_CTX v3{};
        X509V3_set_ctx_nodb(&v3);
        X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
        X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &v3, NID_subject_alt_name, "IP:127.0.0.1");
        X509_add_ext(cert, san, -1);
        X509_EXTENSION_free(san);
        X509_sign(cert, key, EVP_sha256());

        tls_ = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(tls_, cert);
        SSL_CTX_use_PrivateKey(tls_, key);
        BIO* pem = BIO_new(BIO_s_mem());
        PEM_write_bio_X509(pem, cert);
        char* data = nullptr;
        const long size = BIO_get_mem_data(pem, &data);
        // data points into the BIO's memory, so it is copied into certificatePem_ before the BIO
        // is freed.
        certificatePem_ = QByteArray(data, size);
        BIO_free(pem);
        X509_free(cert);
        EVP_PKEY_free(key);
    }

    Handler handler_;
    int listener_ = -1;
    quint16 port_ = 0;
    // Atomic because the destructor writes it on the test thread while the server thread reads it.
    std::atomic<bool> stop_{false};
    std::thread thread_;
    // Mutable so that the const requests() can lock it; it guards only requests_.
    mutable std::mutex mutex_;
    QList<QByteArray> requests_;
    // Null for plain http; when set, it selects TLS in run() and the https scheme in url().
    SSL_CTX* tls_ = nullptr;
    QByteArray certificatePem_;
};

}  // namespace qvn::testing
