#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include "diagnostics/report/report.h"
#include "platform/http/fakehttp.h"
#include "platform/http/tests/loopbackserver.h"
#include "platform/inifile/inifile.h"
#include "testing/fakes.h"
#include "testing/tempenv.h"

using namespace qvn::caldera;
using qvn::FakeHttpTransport;
using qvn::testing::FakeDialogs;
using qvn::testing::FakeLauncher;
using qvn::testing::LoopbackHttpServer;

namespace {

QByteArray readFile(const QString& path)
{
    QFile f(path);
    // Returns the marker "<missing>" when the file cannot be opened, so an expected-content check
    // fails instead of matching an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The value of one field of a form body, decoded.
QString formField(const QByteArray& body, const QString& name)
{
    // QUrlQuery keeps '+' as a plus sign, so form-encoded spaces are turned into spaces first; an
    // encoded plus, %2B, is decoded only afterwards and stays a '+'.
    QByteArray spaced = body;
    spaced.replace('+', ' ');
    return QUrlQuery(QString::fromLatin1(spaced)).queryItemValue(name, QUrl::FullyDecoded);
}

// Stands in for the e-mail dialog: it captures its arguments by value, stores the report it was
// shown into shown when that is given, and sets the outputs only when send is true.
AskEmailDetailsFn answer(bool send, QString address, QString comment, QString* shown = nullptr)
{
    return [=](QString& a, QString& c, const QString& report) {
        if (shown)
            *shown = report;
        if (send) {
            a = address;
            c = comment;
        }
        return send;
    };
}

// Three lines with double spaces inside, used wherever the exact bytes of the report are compared.
const QStringList kReport = {"14-Dec-26 10:00", "CPU Speed: 2.4 Ghz", "COM3;  USB Serial;  1.0"};

}  // namespace

TEST(SaveReport, WritesCrLfLinesOnlyWhenConfirmed)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("report.txt");
    FakeDialogs dialogs;
    // No file name is queued, so the fake save dialog answers as cancelled and nothing is created.
    SaveReport(dialogs, nullptr, kReport);  // cancelled
    EXPECT_FALSE(QFile::exists(path));
    ASSERT_EQ(dialogs.calls.size(), 1);
    EXPECT_EQ(dialogs.calls[0].kind, "save");

    {
        // A 4000-byte earlier file shows the report replaces the file, instead of overwriting its
        // start and leaving x's behind.
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(4000, 'x'));
    }
    dialogs.files.push_back(path);
    SaveReport(dialogs, nullptr, kReport);
    EXPECT_EQ(readFile(path), "14-Dec-26 10:00\r\nCPU Speed: 2.4 Ghz\r\nCOM3;  USB Serial;  1.0\r\n");

    // Before the first refresh the report is empty, and so is the file.
    dialogs.files.push_back(path);
    SaveReport(dialogs, nullptr, {});
    EXPECT_EQ(QFileInfo(path).size(), 0);

    // A folder that does not exist makes the write fail, which must surface as exactly one error
    // box.
    dialogs.files.push_back(dir.filePath("no/such/folder/r.txt"));
    SaveReport(dialogs, nullptr, kReport);
    ASSERT_EQ(dialogs.texts().size(), 1);
    EXPECT_TRUE(dialogs.texts()[0].startsWith("Cannot create file"));
}

TEST(SaveReport, KeepsEveryCharacterOfTheReport)
{
    // Figures under an Arabic locale and names beyond Latin-1: nothing
    // becomes a question mark.
    const QStringList lines = {QString::fromUtf8("CPU Speed: 2\u066B4 Ghz"),
                               QString::fromUtf8("Computer name: Łódź-shack"),
                               QString::fromUtf8("COM3;  Ω-Adapter ✓;  1.0")};
    QTemporaryDir dir;
    const QString path = dir.filePath("report.txt");
    FakeDialogs dialogs;
    dialogs.files.push_back(path);
    SaveReport(dialogs, nullptr, lines);
    const QByteArray saved = readFile(path);
    EXPECT_EQ(QString::fromUtf8(saved), lines.join("\r\n") + "\r\n");
    // A lossy 8-bit conversion would have turned these characters into '?', so none may appear.
    EXPECT_FALSE(saved.contains('?'));
}

TEST(SurveyForm, BodyCarriesEveryValueFormEncodedAsUtf8)
{
    const QString report = "line 1\r\nline 2\r\n";
    // The inputs hold '+', '&', '=', CR LF, space and '/', each of which must be encoded to
    // survive as part of one value.
    const QByteArray body = SurveyFormBody("me+x@example.org", "a&b=c\r\nnext", report, "tok&en=1 2/+");
    EXPECT_TRUE(body.startsWith("name=surveyprogram&email=me%2Bx@example.org&technical_area=Linkvaros"
                                "&subject=computer+survey+program&message="));
    // The token is one value like the others: it adds no field of its own.
    EXPECT_TRUE(body.endsWith("&sendEmail=Email+Quorvane+Technical+Support&ts=tok%26en%3D1+2%2F%2B"));
    EXPECT_EQ(formField(body, "ts"), "tok&en=1 2/+");
    // Had the '&' inside the token not been encoded, the parser would find an extra field named en
    // here.
    EXPECT_EQ(formField(body, "en"), "");
    EXPECT_EQ(formField(body, "message"), "a&b=c\r\nnext\r\n\r\nline 1\r\nline 2\r\n");
    EXPECT_EQ(formField(body, "email"), "me+x@example.org");

    // Text beyond Latin-1 goes as UTF-8, not as question marks.
    const QString comment = QString::fromUtf8("Grüße, ✓ Ωhm");
    const QByteArray utf8 = SurveyFormBody(QString::fromUtf8("jörg@ü.example"), comment, "", "");
    // e.g. ü is C3 BC in UTF-8 and so appears as %C3%BC; the two encoded CR LF pairs follow the
    // comment because the report is empty.
    EXPECT_TRUE(utf8.contains("&message=Gr%C3%BC%C3%9Fe%2C+%E2%9C%93+%CE%A9hm%0D%0A%0D%0A&"));
    EXPECT_TRUE(utf8.contains("email=j%C3%B6rg@%C3%BC.example&"));

    // With every input empty, the body still carries every field, and the message is just the
    // blank line between comment and report.
    const QByteArray empty = SurveyFormBody("", "", "", "");
    EXPECT_EQ(empty, "name=surveyprogram&email=&technical_area=Linkvaros&subject=computer+survey+program"
                     "&message=%0D%0A%0D%0A&sendEmail=Email+Quorvane+Technical+Support&ts=");
}

class SendSurveyTest : public ::testing::Test {
protected:
    SendSurveyTest()
    {
        // Proxy variables could route loopback requests elsewhere, so they are unset for the
        // test's life, and no_proxy names 127.0.0.1.
        for (const char* n : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
            env.unset(n);
        env.set("no_proxy", QStringLiteral("127.0.0.1"));
    }
    qvn::testing::EnvOverride env;
    // A real transport, so these cases make actual HTTP requests to LoopbackHttpServer.
    qvn::CurlHttpTransport http;
    FakeDialogs dialogs;
};

TEST_F(SendSurveyTest, FetchesTheTokenThenPostsTheForm)
{
    // The token GET gets a line-ended token, and any other request gets a 200 page.
    LoopbackHttpServer server([](const QByteArray& request) -> QByteArray {
        if (request.startsWith("GET /token.php "))
            return LoopbackHttpServer::answer("abc123\r\n");
        return LoopbackHttpServer::answer("Thank you");
    });
    ReportWebSettings s;
    // A plain http site, so the post reaches the loopback port without TLS.
    s.makerSite = "http://127.0.0.1:" + QString::number(server.port());
    QString shown;
    qvn::testing::TraceCapture trace;
    EXPECT_TRUE(SendSurveyReport(http, s, kReport, answer(true, "me@example.org", "It & it=1\r\nhangs", &shown),
                                 dialogs));
    // A successful send shows no box at all.
    EXPECT_TRUE(dialogs.calls.isEmpty());
    EXPECT_EQ(shown, "14-Dec-26 10:00\r\nCPU Speed: 2.4 Ghz\r\nCOM3;  USB Serial;  1.0\r\n");

    const auto requests = server.requests();
    // Exactly the token GET and then the form POST, in that order.
    ASSERT_EQ(requests.size(), 2);
    EXPECT_TRUE(requests[0].startsWith("GET /token.php HTTP/1.1\r\n"));
    const QByteArray& post = requests[1];
    EXPECT_TRUE(post.startsWith("POST /contactEmail.php?dept=ts HTTP/1.1\r\n"));
    EXPECT_TRUE(post.contains("\r\nContent-Type: application/x-www-form-urlencoded\r\n"));
    const QByteArray body = post.mid(post.indexOf("\r\n\r\n") + 4);
    // The token goes in as it came, line end included, form-encoded.
    EXPECT_TRUE(body.endsWith("&ts=abc123%0D%0A"));
    // Only the part before &ts= is parsed, so the token cannot affect the decoded message, which
    // must be the comment, a blank line and the report's bytes.
    EXPECT_EQ(formField(body.left(body.indexOf("&ts=")), "message"),
              "It & it=1\r\nhangs\r\n\r\n" + QString::fromLatin1(ReportText(kReport)));
    // Content-Length must match the body actually sent.
    EXPECT_TRUE(post.contains("\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n"));
    // Neither the address nor the token reach the trace.
    EXPECT_FALSE(trace.lines.join('\n').contains("example.org"));
    EXPECT_FALSE(trace.lines.join('\n').contains("abc123"));
}

TEST_F(SendSurveyTest, NothingIsSentWithoutSend)
{
    // The server would answer anything, yet a cancelled dialog must lead to no request at all.
    LoopbackHttpServer server([](const QByteArray&) { return LoopbackHttpServer::answer("x"); });
    ReportWebSettings s;
    s.makerSite = "http://127.0.0.1:" + QString::number(server.port());
    EXPECT_FALSE(SendSurveyReport(http, s, kReport, answer(false, "a", "b"), dialogs));
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(dialogs.calls.isEmpty());
}

TEST_F(SendSurveyTest, AFailureIsToldWithItsReasonAndTheReportCanStillBeSaved)
{
    // One byte over the text-answer cap, so the token fetch fails on size.
    const QByteArray big(qvn::kMaxTextAnswerBytes + 1, 't');
    LoopbackHttpServer server([&](const QByteArray& request) -> QByteArray {
        // Any GET is the token request; the path prefix of the maker site picks the scenario.
        const bool token = request.startsWith("GET /");
        if (request.contains("/error/"))
            return token ? LoopbackHttpServer::answer("t") : LoopbackHttpServer::answer("oops", "500 Internal Server Error");
        if (request.contains("/missing/"))
            return LoopbackHttpServer::answer("<html>not here</html>", "404 Not Found");
        return LoopbackHttpServer::answer(big);  // "/huge/"
    });
    // A TLS loopback server; it must receive no request through the cases below.
    LoopbackHttpServer untrusted([](const QByteArray&) { return LoopbackHttpServer::answer("t"); },
                                 LoopbackHttpServer::Tls::On);
    const QString site = "http://127.0.0.1:" + QString::number(server.port());
    // Each case gives the maker site, a fragment the failure text must contain, and how many POSTs
    // the server saw. Only the /error site yields a token, so only it reaches the post, which then
    // fails with status 500; the others fail at the token and post nothing.
    const struct {
        QString makerSite;
        QString reason;  // in the message
        int posts;       // that reached the server
    } cases[] = {
        {site + "/error", "status 500", 1},
        {site + "/missing", "status 404", 0},
        {site + "/huge", "larger than 65536 bytes", 0},
        {"http://127.0.0.1:" + QString::number(LoopbackHttpServer::closedPort()), "12029", 0},
        {QString::fromLatin1(untrusted.url("")), "12157", 0},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        // Counting from here isolates the requests this case made.
        const int before = int(server.requests().size());
        ReportWebSettings s;
        s.makerSite = c.makerSite;
        dialogs.calls.clear();
        // Yes answers the failure box and the queued file answers the save dialog, so every case
        // also proves the fallback save writes ReportText(kReport).
        dialogs.buttons = {qvn::id::Yes};
        const QString saved = dir.filePath(QString::number(before) + ".txt");
        dialogs.files = {saved};
        EXPECT_TRUE(SendSurveyReport(http, s, kReport, answer(true, "me@example.org", "hi"), dialogs));
        int posts = 0;
        for (const QByteArray& r : server.requests().mid(before))
            posts += r.startsWith("POST ");
        EXPECT_EQ(posts, c.posts) << c.makerSite.toStdString();
        ASSERT_EQ(dialogs.texts().size(), 1) << c.makerSite.toStdString();
        EXPECT_TRUE(dialogs.texts()[0].startsWith("The report could not be sent: "));
        EXPECT_TRUE(dialogs.texts()[0].contains(c.reason)) << dialogs.texts()[0].toStdString();
        EXPECT_EQ(dialogs.calls[0].flags, qvn::mb::YesNo | qvn::mb::IconError);
        EXPECT_EQ(readFile(saved), ReportText(kReport));
    }
    // The TLS site failed before any request reached it.
    EXPECT_EQ(untrusted.requests().size(), 0);

    // "No": nothing is saved.
    ReportWebSettings s;
    s.makerSite = site + "/error";
    dialogs.calls.clear();
    dialogs.buttons = {qvn::id::No};
    // With No, only the failure box is shown and no save dialog follows.
    SendSurveyReport(http, s, kReport, answer(true, "", ""), dialogs);
    EXPECT_EQ(dialogs.calls.size(), 1);
}

TEST(SendSurvey, ATokenThatCannotBeHadPostsNothingOverTheConfiguredScheme)
{
    // Every request fails at name resolution, so the token fetch is the only request made.
    FakeHttpTransport http;
    http.handler = [](const qvn::HttpRequest& r) {
        qvn::HttpResponse res;
        res.failure = qvn::HttpFailure::NameNotResolved;
        res.error = "no name";
        return res;
    };
    FakeDialogs dialogs;
    dialogs.buttons = {qvn::id::No};
    ReportWebSettings s;  // the default maker's site, over TLS
    s.connectTimeoutMs = 1234;
    EXPECT_TRUE(SendSurveyReport(http, s, kReport, answer(true, "", ""), dialogs));
    ASSERT_EQ(http.requests.size(), 1);
    // The default maker site is https, so the token request goes there over TLS.
    EXPECT_EQ(http.requests[0].url, "https://www.quorvane.com/token.php");
    EXPECT_EQ(http.requests[0].connectTimeoutMs, 1234);
    // The token is fetched with the configured connect time-out and the text-answer cap.
    EXPECT_EQ(http.requests[0].maxBodyBytes, qvn::kMaxTextAnswerBytes);
    // The expected text is built with SurveyFailedText, so only the reason is fixed here.
    EXPECT_EQ(dialogs.texts(), QStringList{SurveyFailedText("Send request failed with error 12007 no name")});
}

TEST(SendSurvey, ASecondCallWhileOneRunsDoesNothing)
{
    FakeHttpTransport http;
    http.handler = [](const qvn::HttpRequest&) { return FakeHttpTransport::okBody("t"); };
    FakeDialogs dialogs;
    int asked = 0;
    // Starts true, so a false afterwards shows the nested call ran and refused.
    bool inner = true;
    ReportWebSettings s;
    AskEmailDetailsFn ask = [&](QString&, QString&, const QString&) {
        ++asked;
        // The nested call happens while the outer one holds the busy flag.
        inner = SendSurveyReport(http, s, kReport, answer(true, "", ""), dialogs);
        return true;
    };
    EXPECT_TRUE(SendSurveyReport(http, s, kReport, ask, dialogs));
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(inner);
    // The outer call's token GET and POST; the nested call made none.
    EXPECT_EQ(http.requests.size(), 2);
}

TEST(Settings, WebSectionOverridesTheDefaults)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath("executable.ini");
    // The settings file does not exist yet, so every value is a default, and the argument's
    // trailing slash is stripped.
    ReportWebSettings s = LoadReportWebSettings(ini, "http://site.example/");
    EXPECT_EQ(s.makerSite, "http://site.example");
    EXPECT_EQ(s.tokenUrl(), "http://site.example/token.php");
    EXPECT_TRUE(s.driverSite.isEmpty());
    EXPECT_TRUE(s.gpsDriverSha256.isEmpty());
    EXPECT_EQ(s.timeoutMs, 30000);
    EXPECT_EQ(s.maxDownloadBytes, 64 * 1024 * 1024);
    EXPECT_EQ(s.publicIpService().site, "https://ipinfo.io");
    EXPECT_EQ(s.publicIpService().timeoutMs, 5000);

    qvn::IniFile f(ini);
    // makersite in the file overrides the site passed to the loader.
    f.writeString("web", "makersite", "https://other.example");
    f.writeString("web", "driversite", "https://dl.example/");
    // Blanks around the pin are trimmed, but its content is not checked here.
    f.writeString("web", "gpsdriversha256", " ABCDEF ");
    f.writeInteger("web", "connecttimeout", 2000);
    f.writeInteger("web", "timeout", 0);  // never lets a hanging request last for ever
    f.writeInteger("web", "maxdownloadmb", 2);
    f.writeString("web", "ipinfosite", "http://127.0.0.1:8080/");
    f.writeInteger("web", "ipinfotimeout", 900);
    s = LoadReportWebSettings(ini, "http://site.example");
    EXPECT_EQ(s.contactFormUrl(), "https://other.example/contactEmail.php?dept=ts");
    EXPECT_EQ(s.gpsDriverUrl(), "https://dl.example/downloads/vcpdriver.exe");
    EXPECT_EQ(s.gpsDriverSha256, "ABCDEF");
    EXPECT_EQ(s.connectTimeoutMs, 2000);
    // The 0 written above keeps the 30000 ms default.
    EXPECT_EQ(s.timeoutMs, 30000);
    // 2 MiB is 2 * 1024 * 1024 = 2097152 bytes.
    EXPECT_EQ(s.maxDownloadBytes, 2 * 1024 * 1024);
    // The trailing slash is removed from the lookup site as from the others.
    EXPECT_EQ(s.publicIpService().site, "http://127.0.0.1:8080");
    EXPECT_EQ(s.publicIpService().timeoutMs, 900);
}

TEST(Alerts, HtmlIsBoldSizeTwelveAndEscaped)
{
    EXPECT_EQ(AlertHtml("Installing"), "<FONT style=\"font-size:12pt\"><B>Installing</B></FONT>");
    // The text is HTML-escaped, so '<' cannot open a tag in the alert.
    EXPECT_EQ(AlertHtml("a<b"), "<FONT style=\"font-size:12pt\"><B>a&lt;b</B></FONT>");
}

TEST(PinnedSha256, OnlyAnExactDigestMatches)
{
    const QByteArray data = "installer";
    const QString hex = QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
    // Upper case and surrounding blanks still match; an empty pin, 63 digits, a non-hex digit and
    // a well-formed but different digest all fail.
    const struct {
        QString pin;
        bool match;
    } cases[] = {
        {hex, true},
        {hex.toUpper(), true},
        {" " + hex + " ", true},
        {"", false},
        {hex.left(63), false},
        {hex.left(63) + "g", false},
        {QString(64, '0'), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchesPinnedSha256(data, c.pin), c.match) << c.pin.toStdString();
}

class GpsDriverTest : public ::testing::Test {
protected:
    GpsDriverTest()
    {
        settings.driverSite = "http://dl.example";
        // Every download records its URL and is answered with 200 and the current served bytes, so
        // changing served changes the next download.
        http.handler = [this](const qvn::HttpRequest& r) {
            urls << r.url;
            return FakeHttpTransport::okBody(served);
        };
        alert.show = [this](const QString& html) { alerts << "show " + html; };
        alert.hide = [this] { alerts << "hide"; };
    }
    GpsDriverResult run()
    {
        // An alertWaitMs of 1 keeps each ShowAlert wait short.
        return InstallGpsPortDriver(http, settings, folder(), launcher, dialogs, alert, nullptr, 1);
    }
    // Ends with '/' because InstallGpsPortDriver appends the file name directly.
    QString folder() const { return dir.path() + '/'; }
    QString file() const { return folder() + "vcpdriver.exe"; }
    static QString sha(const QByteArray& d)
    {
        return QString::fromLatin1(QCryptographicHash::hash(d, QCryptographicHash::Sha256).toHex());
    }

    QTemporaryDir dir;
    FakeHttpTransport http;
    FakeLauncher launcher;
    FakeDialogs dialogs;
    AlertService alert;
    ReportWebSettings settings;
    QByteArray served = "real installer";
    QStringList urls;
    QStringList alerts;
};

TEST_F(GpsDriverTest, StartsOnlyAFileMatchingThePin)
{
    // Pinning the digest of the served bytes is the only way to reach Started.
    settings.gpsDriverSha256 = sha(served);
    EXPECT_EQ(run(), GpsDriverResult::Started);
    EXPECT_EQ(urls, QStringList{"http://dl.example/downloads/vcpdriver.exe"});
    ASSERT_EQ(launcher.starts.size(), 1);
    EXPECT_EQ(launcher.starts[0].program, file());
    EXPECT_EQ(launcher.starts[0].args, QStringList{"/S"});
    EXPECT_FALSE(launcher.starts[0].wait);
    // The owner execute bit was set before the launch.
    EXPECT_TRUE(QFileInfo(file()).isExecutable());
    EXPECT_TRUE(dialogs.calls.isEmpty());
    EXPECT_EQ(alerts, QStringList({"show <FONT style=\"font-size:12pt\"><B>Loading driver from internet</B></FONT>",
                                   "show <FONT style=\"font-size:12pt\"><B>Installing</B></FONT>", "hide"}));

    // Run again: the file is replaced.
    served = "x";
    // The pin follows the new bytes; with the old pin this run would end at NotVerified.
    settings.gpsDriverSha256 = sha(served);
    EXPECT_EQ(run(), GpsDriverResult::Started);
    EXPECT_EQ(readFile(file()), "x");
}

TEST_F(GpsDriverTest, FailsClosedWithoutAPinOrOnAMismatch)
{
    // An empty pin and a pin of other data; the pinned flag picks which not-verified text is
    // expected.
    const struct {
        QString pin;
        bool pinned;
    } cases[] = {{"", false}, {sha("something else"), true}};
    for (const auto& c : cases) {
        settings.gpsDriverSha256 = c.pin;
        dialogs.calls.clear();
        EXPECT_EQ(run(), GpsDriverResult::NotVerified);
        EXPECT_TRUE(launcher.starts.isEmpty());
        EXPECT_EQ(dialogs.texts(), QStringList{GpsDriverNotVerifiedText(c.pinned)});
        // The download is still saved; it is only not started.
        EXPECT_EQ(readFile(file()), served);
    }
}

TEST_F(GpsDriverTest, AFailedDownloadKeepsTheEarlierCopyAndSaysWhy)
{
    // Each path prefix makes one way a download can fail, and the last case sends nothing back.
    LoopbackHttpServer server([](const QByteArray& request) -> QByteArray {
        if (request.contains("/missing/"))
            return LoopbackHttpServer::answer("<html>Not Found</html>", "404 Not Found");
        if (request.contains("/huge/"))
            return LoopbackHttpServer::answer(QByteArray(3 * 1024 * 1024, 'x'));
        if (request.contains("/cut/"))  // announces more than it sends
            return "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\nshort";
        return QByteArray();  // "/silent/": never answers
    });
    // The real transport is needed here because these failures come from the connection, not from
    // a handler.
    qvn::testing::EnvOverride env;
    env.unset("http_proxy");
    env.set("no_proxy", QStringLiteral("127.0.0.1"));
    qvn::CurlHttpTransport real;
    // An earlier copy, which every failed download must leave untouched.
    QFile old(file());
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("earlier copy");
    old.close();
    const QString site = "http://127.0.0.1:" + QString::number(server.port());
    const struct {
        QString site;
        QString reason;
    } cases[] = {
        {site + "/missing", "status 404"},
        {site + "/huge", "larger than"},
        {site + "/cut", "12030"},
        {site + "/silent", "12002"},
        {"http://127.0.0.1:" + QString::number(LoopbackHttpServer::closedPort()), "12029"},
    };
    // The earlier copy is pinned, so a failed download that went on to verification would launch
    // the old file, and the empty starts list would catch it.
    settings.gpsDriverSha256 = sha("earlier copy");
    // 1 MiB, below the 3 MiB answer of /huge.
    settings.maxDownloadBytes = 1024 * 1024;
    // Half a second, so the request to the silent server ends quickly.
    settings.timeoutMs = 500;
    for (const auto& c : cases) {
        settings.driverSite = c.site;
        dialogs.calls.clear();
        EXPECT_EQ(InstallGpsPortDriver(real, settings, folder(), launcher, dialogs, alert, nullptr, 1),
                  GpsDriverResult::DownloadFailed);
        EXPECT_EQ(readFile(file()), "earlier copy") << c.site.toStdString();
        EXPECT_TRUE(launcher.starts.isEmpty());
        ASSERT_EQ(dialogs.texts().size(), 1);
        EXPECT_TRUE(dialogs.texts()[0].startsWith(GpsDriverDownloadFailedText("")));
        EXPECT_TRUE(dialogs.texts()[0].contains(c.reason)) << dialogs.texts()[0].toStdString();
        EXPECT_EQ(alerts.last(), "hide");
    }
    // Only the installer is in the folder, so failed downloads left no other file.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"vcpdriver.exe"});
}

TEST_F(GpsDriverTest, AFileThatCannotBeCreatedOrStartedIsReported)
{
    settings.gpsDriverSha256 = sha(served);
    // The missing subfolder makes creating the download's file fail.
    EXPECT_EQ(InstallGpsPortDriver(http, settings, folder() + "missing/", launcher, dialogs, alert, nullptr, 1),
              GpsDriverResult::FileError);
    ASSERT_EQ(dialogs.texts().size(), 1);
    EXPECT_TRUE(dialogs.texts()[0].startsWith("Cannot create file"));
    EXPECT_EQ(alerts.last(), "hide");

    // The fake launcher now fails, which gives StartFailed after a verified download.
    launcher.succeed = false;
    dialogs.calls.clear();
    EXPECT_EQ(run(), GpsDriverResult::StartFailed);
    EXPECT_EQ(dialogs.texts(), QStringList{"Unable to start " + file()});
}
