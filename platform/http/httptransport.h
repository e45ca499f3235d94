#pragma once
// The HTTP transport every web request of the suite goes through: one
// synchronous request at a time, over libcurl. TLS peers are verified with
// the system's certificates; a proxy comes from the environment (http_proxy,
// https_proxy, no_proxy); only http and https are spoken, redirects included.
// A request that starts on https stays on https: a redirect to plain http
// fails it. Redirects are followed at most maxRedirects times, and an answer
// longer than maxBodyBytes fails the request instead of filling memory.
// Tests use FakeHttpTransport (fakehttp.h).

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>

namespace qvn {

// The cap of answers read as text (a form's token, an address lookup).
inline constexpr qint64 kMaxTextAnswerBytes = 64 * 1024;

struct HttpRequest {
    QByteArray verb = "GET";      // "GET", "POST", "HEAD"
    QString url;                  // "http://host[:port]/path" or "https://..."
    QList<QByteArray> headers;    // extra header lines, "Name: value"; with a body its length
                                  // is always the body's own (a Content-Length here is left out)
    QByteArray body;              // sent when not empty (and always for POST)
    bool followRedirects = false;
    int maxRedirects = 5;          // more redirects than this fail the request
    qint64 maxBodyBytes = 0;       // a longer answer body fails the request; 0: no cap
    QByteArray userAgent;          // empty: the application's title
    int connectTimeoutMs = 15000;  // time to set up the connection
    int timeoutMs = 30000;         // the whole request, answer included
    // Credentials for a server that asks for them (none when the name is empty).
    QString userName;
    QString password;
    // Keep handling the calling thread's events (a nested, sleeping event
    // loop) while the request is under way, so windows stay responsive.
    // Off: the calling thread blocks until the request has ended.
    bool processEvents = false;
};

// Why a request got no answer.
enum class HttpFailure {
    None,
    InvalidUrl,         // the address could not be parsed
    UnsupportedScheme,  // neither http nor https
    NameNotResolved,    // the host name (or the proxy's) is unknown
    CannotConnect,      // the connection was refused or could not be made
    TimedOut,           // a time-out ended the request
    TooManyRedirects,   // more redirects than the request allows
    InsecureRedirect,   // an https request was redirected to plain http
    TooLarge,           // the answer is longer than the request allows
    TlsFailed,          // the TLS handshake failed or the peer was not trusted
    Other,
};

struct HttpResponse {
    bool ok = false;           // an answer came (of any status)
    int statusCode = 0;        // HTTP status of the (last) answer
    QByteArray rawHeaders;     // header lines of the (last) answer, CR LF ended
    QByteArray body;
    QString error;             // why there is no answer, when !ok
    HttpFailure failure = HttpFailure::None;

    // Values of the named header in rawHeaders (name in any letter case).
    QList<QByteArray> headerValues(const QByteArray& name) const;
};

class HttpTransport {
public:
    virtual ~HttpTransport() = default;
    // Blocks until the answer is complete, the request fails or a time-out ends it.
    virtual HttpResponse send(const HttpRequest& request) = 0;
};

// The real transport.
class CurlHttpTransport final : public HttpTransport {
public:
    HttpResponse send(const HttpRequest& request) override;

    // Trust the certificates of this PEM file instead of the system's (a
    // test server's own certificate); empty: the system's.
    void setCaFile(const QString& pemFile) { caFile_ = pemFile; }

private:
    QString caFile_;
};

std::unique_ptr<HttpTransport> makeHttpTransport();

}  // namespace qvn
