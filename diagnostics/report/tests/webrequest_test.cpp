/*
 * Tests the request layer: form encoding, error texts and codes, URL splitting, how WebRequest
 * turns its fields into a request and the answer back into its fields, and the GET helpers built
 * on it. The WebRequest tests use a scripted fake transport that records each request it is given.
 * The HttpGetTest tests run a real curl transport against a loopback server with proxy variables
 * cleared. They cover redirects, bodies of non-2xx answers, failed connections, the body cap,
 * events during a request, and replacing a file only on a whole successful download.
 */
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <thread>

#include "diagnostics/report/webrequest.h"
#include "platform/http/fakehttp.h"
#include "platform/http/tests/loopbackserver.h"
#include "testing/fakes.h"
#include "testing/tempenv.h"

using namespace qvn::caldera;
using qvn::FakeHttpTransport;
using qvn::HttpFailure;
using qvn::HttpResponse;
using qvn::testing::LoopbackHttpServer;

namespace {

// Headers are kept as whole "Name: value" lines, so the match is on the full line, value included.
bool hasHeader(const qvn::HttpRequest& r, const QByteArray& line)
{
    return r.headers.contains(line);
}

// Loopback requests never go through a proxy of the machine running the tests.
class NoProxy {
public:
    NoProxy()
    {
        for (const char* n : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            env.unset(n);
        env.set("no_proxy", QStringLiteral("127.0.0.1"));
    }
    qvn::testing::EnvOverride env;
};

}  // namespace

TEST(FormUrlEncode, KeepsTheSafeCharactersAndEncodesTheRest)
{
    // The safe set is digits, letters and * - . @ _; a space becomes + and every other byte %XX in
    // upper-case hex, so 0xFC gives %FC and ~ gives %7E.
    const struct {
        QByteArray in;
        QByteArray out;
    } cases[] = {
        {"a b", "a+b"},
        {"&", "%26"},
        {"~", "%7E"},
        {"\xFC", "%FC"},
        {"*-.@_", "*-.@_"},
        {"AZaz09", "AZaz09"},
        {"x=1\r\n", "x%3D1%0D%0A"},
        {QByteArray("ab\0cd", 5), "ab"},  // stops at the first NUL
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormUrlEncode(c.in), c.out) << c.in.toHex().constData();
}

// A fixed text is used for 12005, 12006 and 12007 only when no system text is passed; other codes
// without one get just the number and a space, and a passed text always wins.
TEST(WinInetErrorText, FixedTextsOnlyWhereTheSystemHasNone)
{
    EXPECT_EQ(WinInetErrorText(12005), "12005 The URL is invalid");
    EXPECT_EQ(WinInetErrorText(12006), "12006 The URL scheme could not be recognized or is not supported.");
    EXPECT_EQ(WinInetErrorText(12007), "12007 The server name could not be resolved.");
    EXPECT_EQ(WinInetErrorText(12029), "12029 ");
    EXPECT_EQ(WinInetErrorText(12007, "Could not resolve host: x"), "12007 Could not resolve host: x");
    EXPECT_EQ(WebErrorCode(HttpFailure::NameNotResolved), 12007u);
    EXPECT_EQ(WebErrorCode(HttpFailure::TimedOut), 12002u);
}

TEST(UrlHelpers, SplitHttpAddresses)
{
    const struct {
        QString url, host, path;
    } cases[] = {
        {"http://www.example.com/token.php", "www.example.com", "/token.php"},
        {"HTTP://Host/contactEmail.php?dept=ts", "Host", "/contactEmail.php?dept=ts"},
        {"http://host.only", "host.only", "/"},
        {"host.only", "host.only", "/"},
        {"https://secure.example/x", "https:", "//secure.example/x"},
        {"http://127.0.0.1:8080/a/b", "127.0.0.1:8080", "/a/b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UrlHost(c.url), c.host) << c.url.toStdString();
        EXPECT_EQ(UrlPath(c.url), c.path) << c.url.toStdString();
    }
    EXPECT_EQ(StripHttpScheme("https://a/b"), "https://a/b");
}

TEST(THttpSocket, RequestFlagsFollowTheFields)
{
    FakeHttpTransport http;
    WebRequest s(http);
    // base holds the four flags that are always set.
    const quint32 base = 0x80000000u | 0x04000000u | 0x00400000u | 0x00000100u;
    // With every field at its default one more bit is added, the one for AllowRedirect being
    // false.
    EXPECT_EQ(s.RequestFlags(), base | 0x00200000u);
    s.Secure = true;
    s.AllowRedirect = true;
    s.FormFlags = true;
    // Setting the three fields drops that bit and adds one for Secure and four for FormFlags.
    EXPECT_EQ(s.RequestFlags(), base | 0x00800000u | 0x40u | 0x8000u | 0x4000u | 0x200u);
}

TEST(THttpSocket, PreparesTheRequestFromItsFields)
{
    FakeHttpTransport http;
    http.responses.push_back(FakeHttpTransport::okBody("x"));
    WebRequest s(http);
    // The url is built from Host, Port and ObjectName; redirects are off by default and
    // processEvents is always set.
    s.Host = "www.example.com";
    s.Port = 8080;
    s.ObjectName = "/p?q=1";
    s.Referrer = "http://ref/";
    s.RangeStart = 100;
    s.Execute();
    ASSERT_EQ(http.requests.size(), 1);
    const auto& r = http.requests[0];
    EXPECT_EQ(r.verb, "GET");
    EXPECT_EQ(r.url, "http://www.example.com:8080/p?q=1");
    EXPECT_FALSE(r.followRedirects);
    EXPECT_TRUE(r.processEvents);
    EXPECT_TRUE(r.body.isEmpty());
    // A GET without body still says its length.
    EXPECT_TRUE(hasHeader(r, "Content-Length: 0"));
    // With only RangeStart set the range is left open at the end.
    EXPECT_TRUE(hasHeader(r, "Range: bytes=100-"));
    EXPECT_TRUE(hasHeader(r, "Referer: http://ref/"));
}

TEST(THttpSocket, PostBodyHeadersAndAddIfNew)
{
    FakeHttpTransport http;
    http.responses.push_back(FakeHttpTransport::okBody("ok"));
    WebRequest p(http);
    p.Host = "h";
    // Verb 1 sends a POST.
    p.Verb = 1;
    p.Secure = true;
    p.AllowRedirect = true;
    p.RangeStart = 100;
    p.RangeEnd = 199;
    p.ConnectTimeoutMs = 111;
    p.TimeoutMs = 222;
    // The caller's headers are added before the range header and Content-Length, and any header
    // whose name is already present is dropped.
    p.RequestHeaders << "Content-Type: application/x-www-form-urlencoded" << "Range: bytes=1-2";
    p.PostData << "a=1" << "b=2";
    p.Execute();
    ASSERT_EQ(http.requests.size(), 1);
    const auto& r = http.requests[0];
    EXPECT_EQ(r.verb, "POST");
    EXPECT_EQ(r.url, "https://h/");
    EXPECT_TRUE(r.followRedirects);
    EXPECT_EQ(r.connectTimeoutMs, 111);
    EXPECT_EQ(r.timeoutMs, 222);
    // PostData lines are joined with CR LF: "a=1", CR LF and "b=2" make 8 bytes.
    EXPECT_EQ(r.body, "a=1\r\nb=2");
    EXPECT_TRUE(hasHeader(r, "Content-Length: 8"));
    // The caller's own Range header was there first.
    EXPECT_TRUE(hasHeader(r, "Range: bytes=1-2"));
    EXPECT_FALSE(hasHeader(r, "Range: bytes=100-199"));
    EXPECT_EQ(p.StatusCode, 200u);
    EXPECT_EQ(p.Response.data(), "ok");
    EXPECT_TRUE(p.RequestComplete);
    EXPECT_FALSE(p.ReceivingResponse);
}

TEST(THttpSocket, ResponseFieldsAndBodyWrittenFromTheStart)
{
    FakeHttpTransport http;
    HttpResponse a = FakeHttpTransport::okBody("long body");
    a.rawHeaders = "HTTP/1.1 200 OK\r\nSet-Cookie: s=1\r\nSet-Cookie: t=2\r\n\r\n";
    HttpResponse b = FakeHttpTransport::okBody("new");
    b.statusCode = 404;
    // Two scripted answers; the second is shorter and carries a 404 status.
    http.responses = {a, b};
    WebRequest s(http);
    s.Host = "h";
    s.Execute();
    // Only the first Set-Cookie value is kept.
    EXPECT_EQ(s.Cookies, "s=1");
    EXPECT_EQ(s.RawHeaders, a.rawHeaders);
    s.Execute();
    EXPECT_EQ(s.StatusCode, 404u);
    // The second answer has no Set-Cookie, so Cookies is cleared.
    EXPECT_TRUE(s.Cookies.isEmpty());
    // The 3-byte "new" overwrites the start of the 9-byte "long body", and the tail "g body"
    // stays.
    EXPECT_EQ(s.Response.data(), "newg body");
}

TEST(THttpSocket, FailedSendRaisesOrGoesToTheHandler)
{
    FakeHttpTransport http;  // nothing scripted: cannot connect
    WebRequest s(http);
    s.Host = "h";
    // With no OnError a fatal send failure throws WebRequestError out of Execute.
    try {
        s.Execute();
        FAIL() << "no error raised";
    } catch (const WebRequestError& e) {
        EXPECT_EQ(e.message(), "Send request failed with error 12029 Could not connect to server");
    }

    qvn::testing::TraceCapture trace;
    QStringList seen;
    bool fatal = false;
    WebRequest h(http);
    h.Host = "h";
    // With a handler nothing is thrown: the handler gets the message with fatal true, Execute goes
    // on with an empty answer so StatusCode is 0, and the failure is traced once.
    h.OnError = [&](const QString& msg, bool f) {
        seen << msg;
        fatal = f;
    };
    EXPECT_NO_THROW(h.Execute());
    EXPECT_EQ(seen, QStringList{"Send request failed with error 12029 Could not connect to server"});
    EXPECT_TRUE(fatal);
    EXPECT_EQ(h.StatusCode, 0u);
    EXPECT_TRUE(trace.lines.filter("WinInetError ->Send request failed").size() == 1);
}

TEST(THttpSocket, PostDataIsNeverTraced)
{
    FakeHttpTransport http;
    http.responses.push_back(FakeHttpTransport::okBody(""));
    qvn::testing::TraceCapture trace;
    WebRequest s(http);
    s.Host = "h";
    s.Verb = 1;
    // 32 bytes: "email=" 6, "me%40example.org" 16, "&ts=" 4 and "SECRET" 6.
    s.PostData << "email=me%40example.org&ts=SECRET";
    s.Execute();
    const QString all = trace.lines.join('\n');
    EXPECT_FALSE(all.contains("SECRET"));
    EXPECT_FALSE(all.contains("example.org"));
    EXPECT_TRUE(all.contains("SendRequest: post data ->32 bytes"));
    EXPECT_TRUE(all.contains("THttp_Socket.FillResponseStream: HTTP Result 200"));
    // Each trace line starts with the request object's address and a space.
    EXPECT_TRUE(trace.lines.value(0).startsWith(QString::number(quintptr(&s)) + ' '));
}

// Members are built in declaration order, so the proxy variables are cleared before the curl
// transport is built.
class HttpGetTest : public ::testing::Test {
protected:
    NoProxy noProxy;
    qvn::CurlHttpTransport http;
};

TEST_F(HttpGetTest, AppendsTheBodyWhateverTheStatusAndFollowsRedirects)
{
    // /old redirects to /err, which answers 500 with a body.
    LoopbackHttpServer server([](const QByteArray& request) -> QByteArray {
        if (request.startsWith("GET /old "))
            return LoopbackHttpServer::answer("", "302 Found", "Location: /err\r\n");
        return LoopbackHttpServer::answer("error page", "500 Internal Server Error");
    });
    QBuffer stream;
    stream.open(QIODevice::WriteOnly);
    stream.write("before:");
    // The helper follows the redirect and returns the final status; the body is written whatever
    // the status, after what the stream already holds.
    const quint32 status = HttpGetToStream(http, QString::fromLatin1(server.url("/old")), stream);
    EXPECT_EQ(status, 500u);
    EXPECT_EQ(stream.data(), "before:error page");
    const QByteArray first = server.requests().value(0);
    EXPECT_TRUE(first.startsWith("GET /old HTTP/1.1\r\n"));
    // The first request, a GET without a body, still carries Content-Length: 0.
    EXPECT_TRUE(first.contains("\r\nContent-Length: 0\r\n"));
}

TEST_F(HttpGetTest, FailedRequestGivesNothingAndSaysWhy)
{
    QBuffer stream;
    stream.open(QIODevice::WriteOnly);
    const QString url = "http://127.0.0.1:" + QString::number(LoopbackHttpServer::closedPort()) + "/x";
    QString error;
    // A connection to closedPort fails, so the helper returns 0, writes nothing and fills error.
    EXPECT_EQ(HttpGetToStream(http, url, stream, {}, &error), 0u);
    EXPECT_TRUE(stream.data().isEmpty());
    EXPECT_TRUE(error.startsWith("Send request failed with error 12029 ")) << error.toStdString();

    // An answer past the cap is a failure too: nothing of it reaches the stream.
    LoopbackHttpServer server([](const QByteArray&) { return LoopbackHttpServer::answer(QByteArray(2000, 'x')); });
    // The last option, 1000, caps the body below the 2000-byte answer.
    EXPECT_EQ(HttpGetToStream(http, QString::fromLatin1(server.url("/token.php")), stream, {5000, 5000, 1000}, &error),
              0u);
    EXPECT_TRUE(stream.data().isEmpty());
    EXPECT_TRUE(error.contains("larger than 1000 bytes")) << error.toStdString();
}

TEST_F(HttpGetTest, EventsKeepFlowingWhileARequestRuns)
{
    LoopbackHttpServer server([](const QByteArray&) {
        // The server waits 400 ms before answering.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        return LoopbackHttpServer::answer("late");
    });
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(20);
    QBuffer stream;
    stream.open(QIODevice::WriteOnly);
    EXPECT_EQ(HttpGetToStream(http, QString::fromLatin1(server.url("/slow")), stream), 200u);
    EXPECT_EQ(stream.data(), "late");
    // At a 20 ms interval the timer could fire about 20 times in 400 ms; at least 5 ticks shows
    // the event loop ran during the request.
    EXPECT_GE(ticks, 5);
}

TEST_F(HttpGetTest, DownloadReplacesTheFileOnlyWithAWholeSuccessfulAnswer)
{
    // Ten bytes with an embedded NUL, so the length is given.
    const QByteArray binary("MZ\x90\x00 binary", 10);
    LoopbackHttpServer server([&](const QByteArray& request) -> QByteArray {
        if (request.contains("/gone "))
            return LoopbackHttpServer::answer("<html>Not Found</html>", "404 Not Found");
        return LoopbackHttpServer::answer(binary);
    });
    QTemporaryDir dir;
    const QString file = dir.filePath("vcpdriver.exe");
    // A 5000-byte file of 'o' stands for an earlier download that failed requests must leave in
    // place.
    const QByteArray old(5000, 'o');
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(old);
    }
    const auto contents = [&] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    };
    const QString closed = "http://127.0.0.1:" + QString::number(LoopbackHttpServer::closedPort()) + "/x";
    QString error;
    // Neither a failed connection nor a 404 touches the file; for the 404 the error is the status
    // text, not the page.
    EXPECT_EQ(HttpDownloadFile(http, closed, file, {}, &error), DownloadResult::RequestFailed);
    EXPECT_TRUE(error.contains("12029")) << error.toStdString();
    EXPECT_EQ(HttpDownloadFile(http, QString::fromLatin1(server.url("/gone")), file, {}, &error),
              DownloadResult::RequestFailed);
    EXPECT_EQ(error, "The server answered with status 404");
    EXPECT_EQ(contents(), old);

    EXPECT_EQ(HttpDownloadFile(http, QString::fromLatin1(server.url("/downloads/vcpdriver.exe")), file),
              DownloadResult::Saved);
    EXPECT_EQ(contents(), binary);
    // After a successful save the directory holds only the target file, with no temporary left
    // behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"vcpdriver.exe"});

    // A missing parent directory gives FileError with a non-empty error text.
    EXPECT_EQ(HttpDownloadFile(http, QString::fromLatin1(server.url("/x")), dir.filePath("missing/dir/file"), {},
                               &error),
              DownloadResult::FileError);
    EXPECT_FALSE(error.isEmpty());
}
