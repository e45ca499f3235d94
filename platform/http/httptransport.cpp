#include "platform/http/httptransport.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <atomic>
#include <limits>
#include <thread>

#include "platform/dialogs.h"
#include "platform/http/curlapi.h"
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
    qint64 maxBody = 0;  // 0: no cap
    bool tooLarge = false;
};

size_t onBody(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    // Past the cap the transfer stops here (a short count ends it) before
    // anything more is kept.
    if (t->maxBody > 0 && t->body.size() + qint64(n) > t->maxBody) {
        t->tooLarge = true;
        return 0;
    }
    t->body.append(data, qsizetype(n));
    return n;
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
    explicit EasyHandle(const CurlApi& api) : api(api), curl(api.easy_init()) {}
    ~EasyHandle()
    {
        api.slist_free_all(headers);
        if (curl)
            api.easy_cleanup(curl);
    }
    EasyHandle(const EasyHandle&) = delete;
    EasyHandle& operator=(const EasyHandle&) = delete;
    const CurlApi& api;
    CURL* curl;
    curl_slist* headers = nullptr;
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
    case CURLE_TOO_MANY_REDIRECTS:
        return HttpFailure::TooManyRedirects;
    case CURLE_FILESIZE_EXCEEDED:
        return HttpFailure::TooLarge;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        return HttpFailure::TlsFailed;
    default:
        return HttpFailure::Other;
    }
}

// Runs a prepared transfer; with processEvents, on a thread of its own while
// this thread keeps handling its events in a sleeping wait.
CURLcode perform(const CurlApi& api, CURL* c, bool processEvents)
{
    if (!processEvents || !QCoreApplication::instance() ||
        QThread::currentThread() != QCoreApplication::instance()->thread())
        return api.easy_perform(c);
    std::atomic<bool> done{false};
    CURLcode rc = CURLE_OK;
    std::thread worker([&] {
        rc = api.easy_perform(c);
        done = true;
        pokeWaits();
    });
    // The transfer ends by itself (its own time-outs); the wait only keeps
    // events flowing meanwhile. When it returns early (the program is
    // quitting: its event loops return at once), the join blocks for the
    // rest instead of going round a wait that no longer sleeps.
    waitFor(std::numeric_limits<int>::max(), [&] { return done.load(); });
    worker.join();
    return rc;
}

bool startsWithScheme(const QString& url, QLatin1String scheme)
{
    return url.trimmed().startsWith(scheme, Qt::CaseInsensitive);
}


}  // namespace

HttpResponse CurlHttpTransport::send(const HttpRequest& request)
{
    HttpResponse response;
    const CurlApi& api = curlApi();
    if (!api.loaded()) {
        response.error = api.error;
        return response;
    }
    EasyHandle h(api);
    if (!h.curl) {
        response.error = QStringLiteral("Cannot start an HTTP request");
        return response;
    }
    CURL* c = h.curl;
    Transfer transfer;
    transfer.maxBody = qMax<qint64>(0, request.maxBodyBytes);
    char errorText[CURL_ERROR_SIZE] = {};
    const QByteArray url = request.url.toUtf8();
    const QByteArray verb = request.verb.toUpper();

    api.easy_setopt(c, CURLOPT_URL, url.constData());
    api.easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    api.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    api.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // What starts on https never goes on over plain http: the redirect to it
    // fails instead, before anything is sent there.
    const bool secure = startsWithScheme(request.url, QLatin1String("https://"));
    api.easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    api.easy_setopt(c, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
    api.easy_setopt(c, CURLOPT_MAXREDIRS, long(qMax(0, request.maxRedirects)));
    if (transfer.maxBody > 0)
        api.easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(transfer.maxBody));
    const QByteArray agent = request.userAgent.isEmpty() ? Dialogs::applicationTitle().toUtf8() : request.userAgent;
    if (!agent.isEmpty())
        api.easy_setopt(c, CURLOPT_USERAGENT, agent.constData());
    const QByteArray caFile = QFile::encodeName(caFile_);
    if (!caFile.isEmpty()) {
        api.easy_setopt(c, CURLOPT_CAINFO, caFile.constData());
        api.easy_setopt(c, CURLOPT_CAPATH, nullptr);
    }
    api.easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(qMax(1, request.connectTimeoutMs)));
    api.easy_setopt(c, CURLOPT_TIMEOUT_MS, long(qMax(1, request.timeoutMs)));
    api.easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    api.easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    api.easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
    api.easy_setopt(c, CURLOPT_HEADERDATA, &transfer);

    if (verb == "HEAD") {
        api.easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else if (verb == "POST" || !request.body.isEmpty()) {
        // The body is copied by libcurl only on request; it lives until the end here.
        api.easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
        api.easy_setopt(c, CURLOPT_POSTFIELDS, request.body.constData());
        if (verb != "POST")
            api.easy_setopt(c, CURLOPT_CUSTOMREQUEST, verb.constData());
    } else if (verb != "GET") {
        api.easy_setopt(c, CURLOPT_CUSTOMREQUEST, verb.constData());
    }

    const QByteArray user = request.userName.toUtf8();
    const QByteArray password = request.password.toUtf8();
    if (!user.isEmpty()) {
        api.easy_setopt(c, CURLOPT_USERNAME, user.constData());
        api.easy_setopt(c, CURLOPT_PASSWORD, password.constData());
        api.easy_setopt(c, CURLOPT_HTTPAUTH, long(CURLAUTH_ANY));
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
        h.headers = api.slist_append(h.headers, line.constData());
    }
    // No "Expect: 100-continue" wait before a larger body.
    h.headers = api.slist_append(h.headers, "Expect:");
    api.easy_setopt(c, CURLOPT_HTTPHEADER, h.headers);

    const CURLcode rc = perform(api, c, request.processEvents);
    // The status of the last answer received, 0 when none was (a refused
    // redirect leaves that of the redirect).
    long status = 0;
    api.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (rc != CURLE_OK) {
        response.failure = failureOf(rc);
        response.error = QString::fromLocal8Bit(errorText[0] ? errorText : api.easy_strerror(rc));
        if (transfer.tooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
            response.failure = HttpFailure::TooLarge;
            response.error = QStringLiteral("The answer is larger than %1 bytes").arg(transfer.maxBody);
        } else if (rc == CURLE_TOO_MANY_REDIRECTS) {
            response.error = QStringLiteral("Too many redirects (more than %1)").arg(request.maxRedirects);
        } else if (secure && rc == CURLE_UNSUPPORTED_PROTOCOL && status >= 300 && status < 400) {
            response.failure = HttpFailure::InsecureRedirect;
            response.error = QStringLiteral("Redirect from https to an insecure address refused");
        }
        return response;
    }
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
