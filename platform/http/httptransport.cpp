#include "platform/http/httptransport.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <curl/curl.h>
#include <limits>
#include <mutex>
#include <thread>

#include "platform/wait.h"

namespace qvn {

QList<QByteArray> HttpResponse::headerValues(const QByteArray& name) const
{
    QList<QByteArray> out;
    const QByteArray wanted = name.toLower();
    for (const QByteArray& line : rawHeaders.split('\n')) {
        const int colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == wanted)
            out << line.mid(colon + 1).trimmed();
    }
    return out;
}

namespace {

struct Transfer {
    QByteArray headers;
    QByteArray body;
};

size_t onBody(char* data, size_t size, size_t count, void* user)
{
    static_cast<Transfer*>(user)->body.append(data, qsizetype(size * count));
    return size * count;
}

size_t onHeader(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const QByteArray line(data, qsizetype(size * count));
    // A status line starts the headers of a new answer (after a redirect or
    // an interim "100 Continue"): keep only those of the last one.
    if (line.startsWith("HTTP/"))
        t->headers.clear();
    t->headers += line;
    return size * count;
}

struct EasyHandle {
    CURL* curl = curl_easy_init();
    curl_slist* headers = nullptr;
    ~EasyHandle()
    {
        curl_slist_free_all(headers);
        if (curl)
            curl_easy_cleanup(curl);
    }
};

HttpFailure failureOf(CURLcode rc)
{
    switch (rc) {
    case CURLE_URL_MALFORMAT:
        return HttpFailure::InvalidUrl;
    case CURLE_UNSUPPORTED_PROTOCOL:
        return HttpFailure::UnsupportedScheme;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return HttpFailure::NameNotResolved;
    case CURLE_COULDNT_CONNECT:
        return HttpFailure::CannotConnect;
    case CURLE_OPERATION_TIMEDOUT:
        return HttpFailure::TimedOut;
    default:
        return HttpFailure::Other;
    }
}

// Runs a prepared transfer; with processEvents, on a thread of its own while
// this thread keeps handling its events in a sleeping wait.
CURLcode perform(CURL* c, bool processEvents)
{
    if (!processEvents || !QCoreApplication::instance() ||
        QThread::currentThread() != QCoreApplication::instance()->thread())
        return curl_easy_perform(c);
    std::atomic<bool> done{false};
    CURLcode rc = CURLE_OK;
    std::thread worker([&] {
        rc = curl_easy_perform(c);
        done = true;
    });
    // The transfer ends by itself (its own time-outs); the wait only keeps
    // events flowing meanwhile. When it returns early (the program is
    // quitting: its event loops return at once), the join blocks for the
    // rest instead of going round a wait that no longer sleeps.
    waitFor(std::numeric_limits<int>::max(), [&] { return done.load(); });
    worker.join();
    return rc;
}

}  // namespace

CurlHttpTransport::CurlHttpTransport()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpResponse CurlHttpTransport::send(const HttpRequest& request)
{
    HttpResponse response;
    EasyHandle h;
    if (!h.curl) {
        response.error = QStringLiteral("Cannot start an HTTP request");
        return response;
    }
    CURL* c = h.curl;
    Transfer transfer;
    char errorText[CURL_ERROR_SIZE] = {};
    const QByteArray url = request.url.toUtf8();
    const QByteArray verb = request.verb.toUpper();

    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(qMax(1, request.connectTimeoutMs)));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(qMax(1, request.timeoutMs)));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);

    if (verb == "HEAD") {
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else if (verb == "POST" || !request.body.isEmpty()) {
        // The body is copied by libcurl only on request; it lives until the end here.
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.constData());
        if (verb != "POST")
            curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, verb.constData());
    } else if (verb != "GET") {
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, verb.constData());
    }

    const QByteArray user = request.userName.toUtf8();
    const QByteArray password = request.password.toUtf8();
    if (!user.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, password.constData());
        curl_easy_setopt(c, CURLOPT_HTTPAUTH, long(CURLAUTH_ANY));
    }

    // With a body, libcurl states its length itself and leaves it out when a
    // redirect turns the POST into a GET; a caller's own Content-Length would
    // go with that GET as well and announce a body that never comes, so the
    // server would wait for it until a time-out.
    const bool sendsBody = verb != "HEAD" && (verb == "POST" || !request.body.isEmpty());
    for (const QByteArray& line : request.headers) {
        const int colon = line.indexOf(':');
        if (sendsBody && colon > 0 && line.left(colon).trimmed().toLower() == "content-length")
            continue;
        h.headers = curl_slist_append(h.headers, line.constData());
    }
    // No "Expect: 100-continue" wait before a larger body.
    h.headers = curl_slist_append(h.headers, "Expect:");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, h.headers);

    const CURLcode rc = perform(c, request.processEvents);
    if (rc != CURLE_OK) {
        response.failure = failureOf(rc);
        response.error = QString::fromLocal8Bit(errorText[0] ? errorText : curl_easy_strerror(rc));
        return response;
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    response.ok = true;
    response.statusCode = int(status);
    response.rawHeaders = transfer.headers;
    response.body = transfer.body;
    return response;
}

std::unique_ptr<HttpTransport> makeHttpTransport()
{
    return std::make_unique<CurlHttpTransport>();
}

}  // namespace qvn
