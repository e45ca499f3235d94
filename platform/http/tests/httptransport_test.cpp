/*
 * Drives CurlHttpTransport against LoopbackHttpServer instances on 127.0.0.1. In each test a
 * server's handler picks an answer from the raw request text, one or more requests are sent, and
 * then both the HttpResponse and the bytes the server recorded through requests() are checked. The
 * fixture clears the proxy variables so only the proxy test goes through a proxy, and get() builds
 * the plain GET every case starts from. Elapsed-time bounds show that no hidden waits happen, and
 * thread CPU time shows that the event-processing wait sleeps. TLS cases trust the server's own
 * certificate through TrustingTransport, a second transport pointed at a PEM file.
 */
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <ctime>
#include <thread>
#include <gtest/gtest.h>

#include "platform/http/httptransport.h"
#include "platform/http/tests/loopbackserver.h"
#include "testing/tempenv.h"

using qvn::CurlHttpTransport;
using qvn::HttpRequest;
using qvn::testing::LoopbackHttpServer;

namespace {

class HttpTransportTest : public ::testing::Test {
protected:
    HttpTransportTest()
    {
        // Loopback requests never go through a proxy of the machine running the tests.
        env.unset("http_proxy");
        env.unset("HTTP_PROXY");
        env.unset("https_proxy");
        env.unset("HTTPS_PROXY");
        env.unset("all_proxy");
        env.unset("ALL_PROXY");
        // no_proxy names the loopback address, so a proxy variable that is still set does not
        // apply to 127.0.0.1. The proxy test sets http_proxy itself and targets a .invalid host,
        // which no_proxy does not cover.
        env.set("no_proxy", QStringLiteral("127.0.0.1"));
    }
    qvn::testing::EnvOverride env;
    CurlHttpTransport http;
};

// Builds a GET with a 5 s total time-out by default, so a test stuck on a silent server fails
// quickly; the connect time-out keeps the HttpRequest default.
HttpRequest get(const QByteArray& url, int timeoutMs = 5000)
{
    HttpRequest r;
    r.url = QString::fromLatin1(url);
    r.timeoutMs = timeoutMs;
    return r;
}

}  // namespace

TEST_F(HttpTransportTest, GetReturnsStatusHeadersAndBodyBytes)
{
    // The length is given explicitly so the 20 text bytes are followed by a NUL and a 0xFF byte,
    // and the body check below covers binary data byte for byte.
    const QByteArray body("{\"ip\":\"203.0.113.7\"}\x00\xFF", 22);
    LoopbackHttpServer server([&](const QByteArray&) {
        // Two cookie headers in different letter case show that headerValues matches names in any
        // case and keeps every value in order.
        return LoopbackHttpServer::answer(body, "200 OK", "Set-Cookie: a=1\r\nset-cookie: b=2\r\n");
    });
    HttpRequest req = get(server.url("/json"));
    // The verb is GET and the body is empty, so send does not treat this as a request with a body,
    // and the caller's Content-Length: 0 goes out unchanged, as the last check confirms.
    req.headers << "Content-Length: 0" << "X-Test: yes";
    const auto res = http.send(req);
    ASSERT_TRUE(res.ok) << res.error.toStdString();
    EXPECT_EQ(res.statusCode, 200);
    EXPECT_EQ(res.body, body);
    // Asked in upper case, the lookup still finds both lines.
    EXPECT_EQ(res.headerValues("SET-COOKIE"), (QList<QByteArray>{"a=1", "b=2"}));

    const QByteArray sent = server.requests().value(0);
    EXPECT_TRUE(sent.startsWith("GET /json HTTP/1.1\r\n")) << sent.constData();
    EXPECT_TRUE(sent.contains("\r\nX-Test: yes\r\n"));
    EXPECT_TRUE(sent.contains("\r\nContent-Length: 0\r\n"));
}

TEST_F(HttpTransportTest, PostSendsBodyAndErrorStatusIsStillAnAnswer)
{
    LoopbackHttpServer server([](const QByteArray&) {
        return LoopbackHttpServer::answer("nope", "403 Forbidden");
    });
    HttpRequest req = get(server.url("/form"));
    req.verb = "POST";
    req.headers << "Content-Type: application/x-www-form-urlencoded";
    // The 3006-byte body is where the transport's empty Expect: header matters. The elapsed-time
    // bound below would fail if the client waited for a 100 Continue, because the loopback server
    // sends nothing until the whole body has arrived.
    req.body = QByteArray(3000, 'a') + "&b=%26";  // large enough for curl's "Expect" wait
    QElapsedTimer t;
    t.start();
    const auto res = http.send(req);
    // A 403 is still an answer: ok means a response arrived, whatever its status.
    ASSERT_TRUE(res.ok) << res.error.toStdString();
    EXPECT_LT(t.elapsed(), 900);
    EXPECT_EQ(res.statusCode, 403);
    EXPECT_EQ(res.body, "nope");
    const QByteArray sent = server.requests().value(0);
    EXPECT_TRUE(sent.startsWith("POST /form HTTP/1.1\r\n"));
    // The body follows the blank line byte for byte, the %26 escape included.
    EXPECT_TRUE(sent.endsWith("\r\n\r\n" + req.body));
    EXPECT_FALSE(sent.toLower().contains("expect:"));
}

TEST_F(HttpTransportTest, RedirectsOnlyWhenAsked)
{
    LoopbackHttpServer server([&](const QByteArray& request) -> QByteArray {
        // The trailing space in the match keeps /old from matching a longer path.
        if (request.startsWith("GET /old "))
            return LoopbackHttpServer::answer("", "302 Found", "Location: /new\r\n");
        return LoopbackHttpServer::answer("arrived");
    });
    HttpRequest req = get(server.url("/old"));
    auto res = http.send(req);
    ASSERT_TRUE(res.ok);
    // Without followRedirects, the 302 itself is returned as the answer.
    EXPECT_EQ(res.statusCode, 302);

    req.followRedirects = true;
    res = http.send(req);
    ASSERT_TRUE(res.ok);
    EXPECT_EQ(res.statusCode, 200);
    EXPECT_EQ(res.body, "arrived");
    // Headers are those of the last answer only.
    EXPECT_TRUE(res.rawHeaders.startsWith("HTTP/1.1 200 OK\r\n"));
    // The Location of the 302 is gone because the header callback drops what it gathered whenever
    // a new status line starts.
    EXPECT_TRUE(res.headerValues("Location").isEmpty());
}

TEST_F(HttpTransportTest, PostRedirectedToAGetCarriesNoBodyLength)
{
    // A form post answered with "302 Found" goes on as a GET without a body:
    // it must not announce one, or the server waits for it.
    LoopbackHttpServer server([](const QByteArray& request) -> QByteArray {
        if (request.startsWith("POST "))
            return LoopbackHttpServer::answer("", "302 Found", "Location: /thanks\r\n");
        return LoopbackHttpServer::answer("thanks");
    });
    // The time-out is 3 s and the bound below is 1.5 s. If the GET announced a body, the loopback
    // server would keep reading until the client timed out, and the bound catches that.
    HttpRequest req = get(server.url("/form"), 3000);
    req.verb = "POST";
    req.followRedirects = true;
    // The caller's Content-Length is dropped because a POST sends a body. The Content-Length: 3
    // checked on the first request is the one libcurl adds for the body.
    req.headers << "Content-Length: 3" << "Content-Type: application/x-www-form-urlencoded";
    req.body = "a=1";
    QElapsedTimer t;
    t.start();
    const auto res = http.send(req);
    ASSERT_TRUE(res.ok) << res.error.toStdString();
    EXPECT_LT(t.elapsed(), 1500);
    EXPECT_EQ(res.body, "thanks");
    const auto sent = server.requests();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_TRUE(sent[0].contains("\r\nContent-Length: 3\r\n"));
    EXPECT_TRUE(sent[0].endsWith("\r\n\r\na=1"));
    EXPECT_TRUE(sent[1].startsWith("GET /thanks HTTP/1.1\r\n"));
    // The follow-up GET carries no length at all, neither the caller's nor libcurl's.
    EXPECT_FALSE(sent[1].toLower().contains("content-length"));
}

TEST_F(HttpTransportTest, FailuresGiveNoAnswerWithAReason)
{
    QElapsedTimer t;
    t.start();
    // closedPort() gives a loopback port with nothing listening, so the connection is refused at
    // once instead of timing out; hence the 2 s bound.
    auto res = http.send(get("http://127.0.0.1:" +
                             QByteArray::number(LoopbackHttpServer::closedPort()) + "/json"));
    EXPECT_FALSE(res.ok);
    EXPECT_FALSE(res.error.isEmpty());
    EXPECT_LT(t.elapsed(), 2000);

    // Only http and https are spoken.
    res = http.send(get("file:///etc/hostname"));
    // A file URL fails without an answer, and the body stays empty.
    EXPECT_FALSE(res.ok);
    EXPECT_TRUE(res.body.isEmpty());
}

TEST_F(HttpTransportTest, ServerThatNeverAnswersEndsAtTheTimeOut)
{
    // An empty answer makes the server hold the connection without replying, so only the 400 ms
    // time-out can end the request. The lower bound shows the request was not cut short, and the
    // upper bound shows it did not run much longer.
    LoopbackHttpServer server([](const QByteArray&) { return QByteArray(); });
    QElapsedTimer t;
    t.start();
    const auto res = http.send(get(server.url("/json"), 400));
    EXPECT_FALSE(res.ok);
    EXPECT_GE(t.elapsed(), 350);
    EXPECT_LT(t.elapsed(), 2500);
}

TEST_F(HttpTransportTest, ProxyComesFromTheEnvironment)
{
    LoopbackHttpServer proxy([](const QByteArray&) { return LoopbackHttpServer::answer("via proxy"); });
    env.set("http_proxy", QString::fromLatin1(proxy.url("")));
    // The .invalid host cannot be resolved locally, so the answer can only come through the proxy,
    // which receives the full URL in the request line.
    const auto res = http.send(get("http://ip-info.invalid/json"));
    ASSERT_TRUE(res.ok) << res.error.toStdString();
    EXPECT_EQ(res.body, "via proxy");
    EXPECT_TRUE(proxy.requests().value(0).startsWith("GET http://ip-info.invalid/json HTTP/1.1\r\n"));
}

TEST_F(HttpTransportTest, FailuresSayWhatKindTheyAre)
{
    const struct {
        QByteArray url;
        qvn::HttpFailure failure;
    } cases[] = {
        {"http://127.0.0.1:" + QByteArray::number(LoopbackHttpServer::closedPort()) + "/x",
         qvn::HttpFailure::CannotConnect},
        {"file:///etc/hostname", qvn::HttpFailure::UnsupportedScheme},
        {"http://name.invalid/x", qvn::HttpFailure::NameNotResolved},
    };
    // Each case reaches a different branch of failureOf: a refused connection, a scheme other than
    // http or https, and a name that cannot be resolved.
    for (const auto& c : cases) {
        const auto res = http.send(get(c.url));
        EXPECT_FALSE(res.ok);
        EXPECT_EQ(int(res.failure), int(c.failure)) << c.url.constData();
    }
    LoopbackHttpServer silent([](const QByteArray&) { return QByteArray(); });
    // A silent server and a 300 ms time-out give TimedOut.
    EXPECT_EQ(int(http.send(get(silent.url("/x"), 300)).failure), int(qvn::HttpFailure::TimedOut));
}

TEST_F(HttpTransportTest, CredentialsAnswerTheServersChallenge)
{
    LoopbackHttpServer server([](const QByteArray& request) {
        // Every request without credentials gets the Basic challenge, so the transport must be
        // refused first and then retry with an Authorization header.
        if (!request.contains("\r\nAuthorization: Basic "))
            return LoopbackHttpServer::answer("", "401 Unauthorized", "WWW-Authenticate: Basic realm=\"r\"\r\n");
        return LoopbackHttpServer::answer("in");
    });
    HttpRequest req = get(server.url("/private"));
    req.userName = "user";
    req.password = "pass";
    const auto res = http.send(req);
    ASSERT_TRUE(res.ok) << res.error.toStdString();
    EXPECT_EQ(res.statusCode, 200);
    // The check looks at the last request, not the first: with any auth method allowed, libcurl
    // first asks without credentials and then answers the 401 challenge.
    EXPECT_TRUE(server.requests().last().contains("Authorization: Basic dXNlcjpwYXNz\r\n"));
}

TEST_F(HttpTransportTest, EventsFlowDuringARequestOnlyWhenAsked)
{
    LoopbackHttpServer server([](const QByteArray&) {
        // The 300 ms delay gives a 20 ms timer room for about fifteen ticks while the request is
        // under way.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return LoopbackHttpServer::answer("late");
    });
    // false runs first. With the thread blocked, no tick is delivered before the timer is
    // destroyed at the end of the iteration.
    for (const bool process : {false, true}) {
        int ticks = 0;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start(20);
        HttpRequest req = get(server.url("/slow"));
        req.processEvents = process;
        const auto res = http.send(req);
        EXPECT_TRUE(res.ok);
        EXPECT_EQ(res.body, "late");
        // Five of the roughly fifteen possible ticks is a loose bound that still proves events ran
        // during the request.
        if (process)
            EXPECT_GE(ticks, 5);
        else
            EXPECT_EQ(ticks, 0);
    }
}

TEST_F(HttpTransportTest, ARequestUnderWayWhenTheProgramQuitsIsAwaitedWithoutSpinning)
{
    LoopbackHttpServer server([](const QByteArray&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        return LoopbackHttpServer::answer("late");
    });
    HttpRequest req = get(server.url("/slow"));
    // With processEvents, perform runs the transfer on a worker thread and waits in an event loop,
    // which the quit below makes return at once.
    req.processEvents = true;
    // Once the program is told to quit, its event loops return at once.
    QTimer::singleShot(50, qApp, [] { QCoreApplication::exit(0); });
    // Measures this thread's CPU time, not wall time. The request takes about 600 ms either way,
    // and only a wait that kept looping instead of sleeping would use much CPU here.
    const auto cpuMs = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
    };
    const double before = cpuMs();
    const auto res = http.send(req);
    const double used = cpuMs() - before;
    // Clear the quit request for the tests that follow.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    ASSERT_TRUE(res.ok) << res.error.toStdString();
    EXPECT_EQ(res.body, "late");
    // Under 200 ms of CPU over a 600 ms request shows that, after the wait returns early, the join
    // blocks instead of spinning.
    EXPECT_LT(used, 200.0);
}

namespace {

// A transport that trusts the TLS server's own certificate.
class TrustingTransport {
public:
    // Writes the server's certificate to a file in its own temporary directory and makes it the
    // transport's only trust anchor. dir is declared before http, so the file outlives every
    // request this transport sends.
    explicit TrustingTransport(const LoopbackHttpServer& server)
    {
        QFile pem(dir.filePath("server.pem"));
        pem.open(QIODevice::WriteOnly);
        pem.write(server.certificatePem());
        pem.close();
        http.setCaFile(pem.fileName());
    }
    QTemporaryDir dir;
    CurlHttpTransport http;
};

}  // namespace

TEST_F(HttpTransportTest, TlsWorksWithATrustedCertificateAndIsRefusedOtherwise)
{
    LoopbackHttpServer server([](const QByteArray&) { return LoopbackHttpServer::answer("secret"); },
                              LoopbackHttpServer::Tls::On);
    // The system's certificates do not know the server.
    auto res = http.send(get(server.url("/x")));
    // The self-signed certificate is unknown to the system store, so the handshake fails.
    EXPECT_FALSE(res.ok);
    EXPECT_EQ(int(res.failure), int(qvn::HttpFailure::TlsFailed)) << res.error.toStdString();
    // The server records a request only after a successful handshake, so an empty list shows
    // nothing was sent before verification failed.
    EXPECT_TRUE(server.requests().isEmpty());

    TrustingTransport trusting(server);
    res = trusting.http.send(get(server.url("/x")));
    ASSERT_TRUE(res.ok) << res.error.toStdString();
    EXPECT_EQ(res.body, "secret");
}

TEST_F(HttpTransportTest, RedirectsThatLeaveHttpsOrNeverEndFailTheRequest)
{
    LoopbackHttpServer plain([](const QByteArray&) { return LoopbackHttpServer::answer("plain"); });
    // Each redirect to the plain server carries its full http URL, which the transport must refuse
    // because the request began on https.
    const QByteArray toPlain = "Location: " + plain.url("/form") + "\r\n";
    LoopbackHttpServer secure(
        [&](const QByteArray& request) -> QByteArray {
            if (request.contains(" /token "))
                return LoopbackHttpServer::answer("", "302 Found", toPlain);
            if (request.contains(" /form "))
                return LoopbackHttpServer::answer("", "307 Temporary Redirect", toPlain);
            if (request.contains(" /loop "))
                return LoopbackHttpServer::answer("", "307 Temporary Redirect", "Location: /loop\r\n");
            // Any other path, /same included, is redirected to /same, so following it never ends.
            return LoopbackHttpServer::answer("", "302 Found", "Location: /same\r\n");
        },
        LoopbackHttpServer::Tls::On);
    TrustingTransport trusting(secure);
    // With the default maxRedirects of 5, a request that keeps being redirected reaches the server
    // 6 times (the first request plus five follows) before the sixth redirect fails it. A refused
    // insecure redirect reaches the server once.
    const struct {
        const char* path;
        QByteArray verb;
        qvn::HttpFailure failure;
        int requests;  // that reached the secure server
    } cases[] = {
        {"/token", "GET", qvn::HttpFailure::InsecureRedirect, 1},
        {"/form", "POST", qvn::HttpFailure::InsecureRedirect, 1},
        {"/same", "GET", qvn::HttpFailure::TooManyRedirects, 6},
        {"/loop", "POST", qvn::HttpFailure::TooManyRedirects, 6},
    };
    int before = 0;
    for (const auto& c : cases) {
        HttpRequest req = get(secure.url(c.path));
        req.verb = c.verb;
        req.followRedirects = true;
        // A POST with a body shows that a 307, which keeps the verb and body, is refused just the
        // same, before the body could reach the plain server.
        if (c.verb == "POST")
            req.body = "email=me%40example.org";
        const auto res = trusting.http.send(req);
        EXPECT_FALSE(res.ok) << c.path;
        EXPECT_EQ(int(res.failure), int(c.failure)) << c.path << " " << res.error.toStdString();
        EXPECT_FALSE(res.error.isEmpty());
        // before holds the running total, so each case counts only its own requests.
        EXPECT_EQ(secure.requests().size() - before, c.requests) << c.path;
        before = int(secure.requests().size());
    }
    // No case ever contacted the plain server.
    EXPECT_TRUE(plain.requests().isEmpty());

    // Plain http may still be redirected to https.
    LoopbackHttpServer up([&](const QByteArray&) {
        return LoopbackHttpServer::answer("", "301 Moved", "Location: " + secure.url("/same") + "\r\n");
    });
    HttpRequest req = get(up.url("/"));
    req.followRedirects = true;
    // With a limit of 2, the step up to https is the first follow and /same the second, so the
    // third redirect fails with TooManyRedirects. That result is only possible if the
    // http-to-https redirect was followed.
    req.maxRedirects = 2;
    const auto res = trusting.http.send(req);
    EXPECT_EQ(int(res.failure), int(qvn::HttpFailure::TooManyRedirects));
    // up is asked once; the rest of the chain happens on the secure server.
    EXPECT_EQ(up.requests().size(), 1);
}

TEST_F(HttpTransportTest, AnAnswerLongerThanTheCapFailsTheRequest)
{
    // 300 KiB, well above the 64 KiB cap used first.
    const QByteArray big(300 * 1024, 'x');
    LoopbackHttpServer server([&](const QByteArray& request) -> QByteArray {
        // The chunked answer has no Content-Length, so its size is only known as data arrives; the
        // single chunk's size line gives the length in hex.
        if (request.contains(" /chunked "))
            return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n" +
                   QByteArray::number(big.size(), 16) + "\r\n" + big + "\r\n0\r\n\r\n";
        return LoopbackHttpServer::answer(big);
    });
    // /sized carries a Content-Length that libcurl can check against the size limit before
    // reading. /chunked makes the cap in the body callback stop the transfer. Both must end as
    // TooLarge.
    for (const char* path : {"/sized", "/chunked"}) {
        HttpRequest req = get(server.url(path));
        req.maxBodyBytes = 64 * 1024;
        auto res = http.send(req);
        EXPECT_FALSE(res.ok) << path;
        EXPECT_EQ(int(res.failure), int(qvn::HttpFailure::TooLarge)) << path;
        // The body is filled in only on success, so nothing of the partial answer comes back.
        EXPECT_TRUE(res.body.isEmpty());
        // A cap equal to the body size is allowed; only bytes beyond it fail the request.
        req.maxBodyBytes = big.size();
        res = http.send(req);
        ASSERT_TRUE(res.ok) << path << res.error.toStdString();
        EXPECT_EQ(res.body.size(), big.size());
    }
}

TEST_F(HttpTransportTest, TheAgentIsTheApplicationsTitle)
{
    LoopbackHttpServer server([](const QByteArray&) { return LoopbackHttpServer::answer("x"); });
    const QString before = QCoreApplication::applicationName();
    // An empty userAgent falls back to the application's title, which this test expects to follow
    // the application name set here.
    QCoreApplication::setApplicationName("Device Diagnostics Program");
    http.send(get(server.url("/")));
    // The name is restored before any check, so a failure cannot leave it changed for later tests.
    QCoreApplication::setApplicationName(before);
    EXPECT_TRUE(server.requests().value(0).contains("\r\nUser-Agent: Device Diagnostics Program\r\n"))
        << server.requests().value(0).constData();
}
