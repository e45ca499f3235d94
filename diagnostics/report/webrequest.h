#pragma once
// Caldera's web client: one object performs one request (create, set host,
// path, verb, headers and body, Execute, read status and body, free), over
// the suite's HTTP transport. Beside it: form-URL encoding, the text of a
// web error code, URL splitting and two ready-made GET helpers.
//
// The request keeps the caller's events flowing while it is under way, so
// windows stay responsive; the object itself serves one caller only.

#include <QBuffer>
#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <stdexcept>

#include "platform/http/httptransport.h"

namespace qvn::caldera {

// The error a fatal report raises when no OnError handler is set.
class WebRequestError : public std::runtime_error {
public:
    explicit WebRequestError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    QString message() const { return message_; }

private:
    QString message_;
};

// Web error codes the client reports (the numbering of the Windows web
// interface the program was written for).
namespace weberr {
constexpr quint32 Timeout = 12002;
constexpr quint32 InvalidUrl = 12005;
constexpr quint32 UnrecognizedScheme = 12006;
constexpr quint32 NameNotResolved = 12007;
constexpr quint32 CannotConnect = 12029;
constexpr quint32 ConnectionAborted = 12030;
constexpr quint32 HttpsToHttpOnRedirect = 12040;
constexpr quint32 HeaderNotFound = 12150;
constexpr quint32 RedirectFailed = 12156;
constexpr quint32 SecurityChannelError = 12157;
}  // namespace weberr

// Request flag bits, as the request is opened with them.
namespace reqflag {
constexpr quint32 Reload = 0x80000000;
constexpr quint32 NoCacheWrite = 0x04000000;
constexpr quint32 KeepConnection = 0x00400000;
constexpr quint32 PragmaNoCache = 0x00000100;
constexpr quint32 Secure = 0x00800000;
constexpr quint32 NoAutoRedirect = 0x00200000;
constexpr quint32 FormsSubmit = 0x00000040;
constexpr quint32 IgnoreRedirectToHttp = 0x00008000;
constexpr quint32 IgnoreRedirectToHttps = 0x00004000;
constexpr quint32 NoUi = 0x00000200;
}  // namespace reqflag

// Statuses the client reacts to while a request runs.
namespace reqstatus {
constexpr quint32 ReceivingResponse = 40;
constexpr quint32 ResponseReceived = 41;
constexpr quint32 HandleCreated = 60;
constexpr quint32 RequestComplete = 100;
}  // namespace reqstatus

// The verb table.
inline const char* const kVerbs[3] = {"GET", "POST", "HEAD"};

class WebRequest {
public:
    explicit WebRequest(HttpTransport& transport);
    ~WebRequest();
    WebRequest(const WebRequest&) = delete;
    WebRequest& operator=(const WebRequest&) = delete;

    QStringList RequestHeaders;      // extra request header lines
    QString ObjectName;              // the request path, beginning with "/"
    QList<QByteArray> PostData;      // the body, one line per entry
    quint8 Verb = 0;                 // index into kVerbs
    bool Secure = false;             // over TLS
    QString Host;                    // server host name (an optional ":port" may follow)
    QString Password;
    QString UserName;
    QString Referrer;
    quint16 Port = 0;                // 0: the scheme's default port
    QByteArray RawHeaders;           // response headers as received, CR LF separated
    QByteArray Cookies;              // the response's Set-Cookie value
    quint32 StatusCode = 0;
    QBuffer Response;                // response body (open for reading and writing)
    bool FormFlags = false;
    qint32 RangeStart = -1;          // -1: no Range header
    qint32 RangeEnd = -1;            // -1: open end
    bool AllowRedirect = false;
    bool RequestComplete = false;
    bool ReceivingResponse = false;
    std::function<void(const QString& msg, bool fatal)> OnError;
    // Time-outs (settings of the program).
    int ConnectTimeoutMs = 15000;
    int TimeoutMs = 30000;
    // A longer response body fails the request (0: no cap).
    qint64 MaxResponseBytes = 0;

    // One whole request. A failed send is reported through ReportError as
    // fatal: without OnError it raises WebRequestError.
    void Execute();

    bool Connect();
    void OpenRequest();
    bool SendRequest();
    bool FillResponseStream();
    void CloseAll();
    void ReportError(const QString& msg, bool fatal);
    void TraceLine(const QString& text) const;
    void HandleStatus(quint32 status, quint64 result);

    // The request flags OpenRequest uses.
    quint32 RequestFlags() const;
    // The request as OpenRequest and SendRequest prepared it.
    const HttpRequest& PreparedRequest() const { return request_; }
    // The code of the last failure (0 when the last send got an answer).
    quint32 LastError() const { return lastError_; }

private:
    void addHeaderIfNew(const QByteArray& line);

    HttpTransport& transport_;
    bool connected_ = false;  // session and connection open
    bool requestOpen_ = false;
    HttpRequest request_;
    HttpResponse answer_;
    quint32 lastError_ = 0;
};

// The web error code that stands for a transport failure.
quint32 WebErrorCode(HttpFailure failure);

// The code in decimal, a blank and a text: systemText when there is one
// (the transport's reason), otherwise the fixed text of 12005, 12006 or
// 12007, or nothing.
QString WinInetErrorText(quint32 code, const QString& systemText = {});

// Encoding for an application/x-www-form-urlencoded body, up to the first NUL.
QByteArray FormUrlEncode(const QByteArray& text);

QString StripHttpScheme(const QString& url);
QString UrlHost(const QString& url);
QString UrlPath(const QString& url);

// Time-outs and the body cap of the ready-made requests.
struct HttpGetOptions {
    int connectTimeoutMs = 15000;
    int timeoutMs = 30000;
    qint64 maxBodyBytes = 0;  // a longer answer fails the request; 0: no cap
};

// GET of the URL; the body is appended to the stream. The result is the
// HTTP status, 0 when the request failed (the stream then receives nothing
// and error, when given, says why). An "https://" address is fetched over TLS.
quint32 HttpGetToStream(HttpTransport& transport, const QString& url, QIODevice& stream,
                        const HttpGetOptions& options = {}, QString* error = nullptr);

// "The server answered with status N": a request whose answer is not 2xx.
QString HttpStatusText(quint32 status);

// GET of the URL: the body of a 2xx answer; nothing on any failure, with
// error, when given, saying why (the request's error or the status).
std::optional<QByteArray> HttpGetBody(HttpTransport& transport, const QString& url,
                                      const HttpGetOptions& options = {}, QString* error = nullptr);

enum class DownloadResult {
    Saved,          // a 2xx answer, whole, replaced the file
    RequestFailed,  // no answer, a cut-off one, or another status: the file is as it was
    FileError,      // the file could not be written: it is as it was
};

// GET of the URL into the file. The file is replaced (atomically, through a
// temporary file beside it) only by the whole body of a 2xx answer; on any
// failure the earlier file stays and error says why (the status, or the
// request's or the file's error).
DownloadResult HttpDownloadFile(HttpTransport& transport, const QString& url, const QString& fileName,
                                const HttpGetOptions& options = {}, QString* error = nullptr);

}  // namespace qvn::caldera
