/*
 * Runs one HTTP exchange described by a set of public fields. Execute calls Connect, OpenRequest,
 * SendRequest and FillResponseStream in turn, then CloseAll. OpenRequest turns the fields into
 * request_, and SendRequest adds the body and hands it to the transport, keeping the answer in
 * answer_ and a numeric code in lastError_. FillResponseStream then copies answer_ into the public
 * response fields, while failures go to OnError or are thrown as WebRequestError. Free functions
 * map failures to codes and texts, form-encode bytes, split http addresses, and layer
 * GET-to-stream, GET-body and download-to-file helpers on WebRequest.
 */
#include "diagnostics/report/webrequest.h"

#include "platform/files/savefile.h"
#include "platform/trace.h"

namespace qvn::caldera {

namespace {

// Gives the trimmed, lower-cased name of a header line, e.g. " Range : bytes=1-2" gives "range"; a
// line without a colon is taken whole.
QByteArray headerName(const QByteArray& line)
{
    const int colon = line.indexOf(':');
    return (colon < 0 ? line : line.left(colon)).trimmed().toLower();
}

}  // namespace

WebRequest::WebRequest(HttpTransport& transport) : transport_(transport)
{
    // Opened once for reading and writing, so each FillResponseStream can seek to the start and
    // write.
    Response.open(QIODevice::ReadWrite);
}

WebRequest::~WebRequest()
{
    // Also covers the case where Execute threw before reaching its own CloseAll.
    CloseAll();
}

bool WebRequest::Connect()
{
    // A new session and connection to Host; nothing goes on the wire until
    // the request is sent.
    connected_ = !Host.trimmed().isEmpty();
    return connected_;
}

quint32 WebRequest::RequestFlags() const
{
    // These four are always set; Secure, NoAutoRedirect when AllowRedirect is false, and four form
    // flags when FormFlags is set are added on top.
    quint32 flags = reqflag::Reload | reqflag::NoCacheWrite | reqflag::KeepConnection |
                    reqflag::PragmaNoCache;
    if (Secure)
        flags |= reqflag::Secure;
    if (!AllowRedirect)
        flags |= reqflag::NoAutoRedirect;
    if (FormFlags)
        flags |= reqflag::FormsSubmit | reqflag::IgnoreRedirectToHttp |
                 reqflag::IgnoreRedirectToHttps | reqflag::NoUi;
    return flags;
}

void WebRequest::addHeaderIfNew(const QByteArray& line)
{
    const QByteArray name = headerName(line);
    for (const QByteArray& have : request_.headers)
        if (headerName(have) == name)
            return;
    request_.headers << line;
}

void WebRequest::OpenRequest()
{
    // requestOpen_ turns true again only through HandleCreated below.
    requestOpen_ = false;
    const quint32 flags = RequestFlags();
    // Reset so headers and body from an earlier Execute do not carry over.
    request_ = HttpRequest();
    // A Verb of 3 or more falls back to index 0.
    request_.verb = kVerbs[Verb < 3 ? Verb : 0];
    QString authority = Host.trimmed();
    // A port of its own unless the host already names one.
    if (Port != 0 && !authority.contains(QLatin1Char(':')))
        authority += QLatin1Char(':') + QString::number(Port);
    // An empty ObjectName asks for the root.
    const QString path = ObjectName.isEmpty() ? QStringLiteral("/") : ObjectName;
    request_.url = QLatin1String((flags & reqflag::Secure) ? "https://" : "http://") + authority + path;
    request_.followRedirects = !(flags & reqflag::NoAutoRedirect);
    request_.userName = UserName;
    request_.password = Password;
    request_.connectTimeoutMs = ConnectTimeoutMs;
    request_.timeoutMs = TimeoutMs;
    request_.maxBodyBytes = MaxResponseBytes;
    request_.processEvents = true;
    if (!Referrer.isEmpty())
        request_.headers << "Referer: " + Referrer.toLatin1();
    if (flags & reqflag::PragmaNoCache)
        request_.headers << "Pragma: no-cache";
    HandleStatus(reqstatus::HandleCreated, 0);

    // Caller headers go in before Range and Content-Length, so a caller's own Range or
    // Content-Length wins over the one built from the fields.
    for (const QString& line : RequestHeaders) {
        // A header cannot span lines: each line of the list is one header.
        if (!line.trimmed().isEmpty())
            addHeaderIfNew(line.toLatin1());
    }
    // -1 means unset: RangeStart 100 alone gives "bytes=100-", and with RangeEnd 199 it gives
    // "bytes=100-199".
    if (RangeStart != -1) {
        QByteArray range = "Range: bytes=" + QByteArray::number(RangeStart) + '-';
        if (RangeEnd != -1)
            range += QByteArray::number(RangeEnd);
        addHeaderIfNew(range);
    }
}

bool WebRequest::SendRequest()
{
    // Lines join with CR LF and no trailing break: "a=1" and "b=2" give 8 bytes.
    const QByteArray body = PostData.isEmpty() ? QByteArray() : PostData.join("\r\n");
    // A GET sends Content-Length: 0 as well.
    addHeaderIfNew("Content-Length: " + QByteArray::number(body.size()));
    request_.body = body;

    bool sent = false;
    // Cleared first so a failed or skipped send leaves no code or answer from an earlier call.
    lastError_ = 0;
    answer_ = HttpResponse();
    if (!connected_) {
        lastError_ = weberr::InvalidUrl;
    } else {
        // ReceivingResponse is true only while the transport call runs.
        HandleStatus(reqstatus::ReceivingResponse, 0);
        answer_ = transport_.send(request_);
        HandleStatus(reqstatus::ResponseReceived, 0);
        // sent follows answer_.ok alone, so an answer with a non-2xx status still counts as sent.
        sent = answer_.ok;
        if (!sent)
            lastError_ = WebErrorCode(answer_.failure);
        HandleStatus(reqstatus::RequestComplete, sent ? 1 : 0);
    }
    // The body may hold an e-mail address or a form token: only its length
    // goes to the trace.
    TraceLine(QStringLiteral("SendRequest: post data ->") + QString::number(body.size()) +
              QStringLiteral(" bytes"));
    return sent;
}

bool WebRequest::FillResponseStream()
{
    RawHeaders = answer_.rawHeaders;
    // Header text stops at the first NUL.
    const int nul = RawHeaders.indexOf('\0');
    if (nul >= 0)
        RawHeaders.truncate(nul);
    StatusCode = quint32(answer_.statusCode);
    const QList<QByteArray> cookies = answer_.headerValues("Set-Cookie");
    // Only the first Set-Cookie is kept; none gives an empty value.
    Cookies = cookies.isEmpty() ? QByteArray() : cookies.first();
    // Written from the start; what an earlier request left behind it stays.
    Response.seek(0);
    Response.write(answer_.body);
    TraceLine(QStringLiteral("THttp_Socket.FillResponseStream: HTTP Result ") +
              QString::number(StatusCode));
    return true;
}

void WebRequest::Execute()
{
    // Connect's result is not checked here; a blank Host shows up as the InvalidUrl failure from
    // SendRequest.
    Connect();
    OpenRequest();
    // The text joins lastError_ and the transport's own error text. If ReportError throws,
    // FillResponseStream and CloseAll are skipped; with OnError set, FillResponseStream still runs
    // on the empty answer and StatusCode becomes 0.
    if (!SendRequest())
        ReportError(QStringLiteral("Send request failed with error ") +
                        WinInetErrorText(lastError_, answer_.error),
                    true);
    FillResponseStream();
    CloseAll();
}

void WebRequest::CloseAll()
{
    connected_ = false;
    requestOpen_ = false;
}

void WebRequest::ReportError(const QString& msg, bool fatal)
{
    // Without a handler a fatal error throws before the trace line, and a non-fatal one is only
    // traced.
    if (OnError)
        OnError(msg, fatal);
    else if (fatal)
        throw WebRequestError(msg);
    TraceLine(QStringLiteral("WinInetError ->") + msg);
}

void WebRequest::TraceLine(const QString& text) const
{
    // The object's address as prefix tells apart the lines of different requests.
    traceLine(QString::number(quintptr(this)) + QLatin1Char(' ') + text);
}

void WebRequest::HandleStatus(quint32 status, quint64 result)
{
    // Keeps the public progress flags in step; RequestComplete is set whether or not the send
    // succeeded, with result 1 or 0 in the trace.
    switch (status) {
    case reqstatus::ReceivingResponse:
        ReceivingResponse = true;
        break;
    case reqstatus::ResponseReceived:
        ReceivingResponse = false;
        break;
    case reqstatus::HandleCreated:
        requestOpen_ = true;
        break;
    case reqstatus::RequestComplete:
        RequestComplete = true;
        TraceLine(QStringLiteral("REQUEST_COMPLETE RESULT ") + QString::number(result));
        break;
    default:
        break;
    }
}

quint32 WebErrorCode(HttpFailure failure)
{
    // Each listed failure maps to one code; TooLarge, Other and any value not listed fall back to
    // ConnectionAborted.
    switch (failure) {
    case HttpFailure::None:
        return 0;
    case HttpFailure::InvalidUrl:
        return weberr::InvalidUrl;
    case HttpFailure::UnsupportedScheme:
        return weberr::UnrecognizedScheme;
    case HttpFailure::NameNotResolved:
        return weberr::NameNotResolved;
    case HttpFailure::CannotConnect:
        return weberr::CannotConnect;
    case HttpFailure::TimedOut:
        return weberr::Timeout;
    case HttpFailure::TooManyRedirects:
        return weberr::RedirectFailed;
    case HttpFailure::InsecureRedirect:
        return weberr::HttpsToHttpOnRedirect;
    case HttpFailure::TlsFailed:
        return weberr::SecurityChannelError;
    case HttpFailure::TooLarge:
    case HttpFailure::Other:
        break;
    }
    return weberr::ConnectionAborted;
}

QString WinInetErrorText(quint32 code, const QString& systemText)
{
    // A passed system text always wins; otherwise 12007 gives "12007 The server name could not be
    // resolved.", and a code without a fixed text gives just the number and a space.
    QString text = systemText;
    if (text.isEmpty()) {
        switch (code) {
        case weberr::InvalidUrl:
            text = QStringLiteral("The URL is invalid");
            break;
        case weberr::UnrecognizedScheme:
            text = QStringLiteral("The URL scheme could not be recognized or is not supported.");
            break;
        case weberr::NameNotResolved:
            text = QStringLiteral("The server name could not be resolved.");
            break;
        default:
            break;
        }
    }
    return QString::number(code) + QLatin1Char(' ') + text;
}

QByteArray FormUrlEncode(const QByteArray& text)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    // Each byte becomes at most three, so one reservation covers the worst case.
    out.reserve(text.size() * 3);
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        // Input ends at the first NUL byte, so "ab\0cd" encodes as "ab".
        if (c == 0)
            break;
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
            c == '*' || c == '-' || c == '.' || c == '@' || c == '_') {
            out += char(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            // High nibble then low nibble: '&', byte 0x26, gives "%26".
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

QString StripHttpScheme(const QString& url)
{
    if (url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive))
        return url.mid(7);
    return url;
}

QString UrlPath(const QString& url)
{
    const QString rest = StripHttpScheme(url);
    const int slash = rest.indexOf(QLatin1Char('/'));
    // No slash means the root path: "host.only" gives "/".
    return slash < 0 ? QStringLiteral("/") : rest.mid(slash);
}

QString UrlHost(const QString& url)
{
    const QString rest = StripHttpScheme(url);
    const int slash = rest.indexOf(QLatin1Char('/'));
    return slash < 0 ? rest : rest.left(slash);
}

quint32 HttpGetToStream(HttpTransport& transport, const QString& url, QIODevice& stream,
                        const HttpGetOptions& options, QString* error)
{
    WebRequest socket(transport);
    socket.AllowRedirect = true;
    // Verb 0 sends a GET.
    socket.Verb = 0;
    quint32 status = 0;
    try {
        // The address's scheme decides: "https://" goes over TLS, anything
        // else is taken as a plain "http://" address.
        const bool secure = url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
        const QString address = secure ? url.mid(8) : url;
        socket.Host = UrlHost(address);
        socket.Referrer.clear();
        socket.Secure = secure;
        socket.PostData.clear();
        // Adds the form-submit, no-UI and redirect-ignore flags to the request.
        socket.FormFlags = true;
        socket.ObjectName = UrlPath(address);
        socket.ConnectTimeoutMs = options.connectTimeoutMs;
        socket.TimeoutMs = options.timeoutMs;
        socket.MaxResponseBytes = options.maxBodyBytes;
        // No OnError is set, so a fatal send failure throws and is caught below before anything
        // reaches the stream.
        socket.Execute();
        status = socket.StatusCode;
        // The body is written at the stream's current position whatever the status, so a 500 page
        // is passed on too.
        stream.write(socket.Response.data());
    } catch (const WebRequestError& e) {
        // 0 tells callers the request failed rather than got an answer.
        status = 0;
        if (error)
            *error = e.message();
    }
    return status;
}

QString HttpStatusText(quint32 status)
{
    return QStringLiteral("The server answered with status %1").arg(status);
}

std::optional<QByteArray> HttpGetBody(HttpTransport& transport, const QString& url, const HttpGetOptions& options,
                                      QString* error)
{
    QBuffer body;
    body.open(QIODevice::WriteOnly);
    QString reason;
    const quint32 status = HttpGetToStream(transport, url, body, options, &reason);
    // Only 2xx counts; status 0 gives the send error text, and any other status gives e.g. "The
    // server answered with status 404".
    if (status < 200 || status > 299) {
        if (error)
            *error = status == 0 ? reason : HttpStatusText(status);
        return std::nullopt;
    }
    return body.data();
}

DownloadResult HttpDownloadFile(HttpTransport& transport, const QString& url, const QString& fileName,
                                const HttpGetOptions& options, QString* error)
{
    // A failed or non-2xx request never opens the file, so an existing file stays as it was.
    const std::optional<QByteArray> body = HttpGetBody(transport, url, options, error);
    if (!body)
        return DownloadResult::RequestFailed;
    // The whole body is in memory before anything is written.
    const SaveResult saved = saveFileAtomically(fileName, *body);
    if (!saved) {
        if (error)
            *error = saved.errorText;
        return DownloadResult::FileError;
    }
    return DownloadResult::Saved;
}

}  // namespace qvn::caldera
