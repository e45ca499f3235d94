#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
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
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The value of one field of a form body, decoded.
QString formField(const QByteArray& body, const QString& name)
{
    QByteArray spaced = body;
    spaced.replace('+', ' ');
    return QUrlQuery(QString::fromLatin1(spaced)).queryItemValue(name, QUrl::FullyDecoded);
}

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

const QStringList kReport = {"14-Dec-26 10:00", "CPU Speed: 2.4 Ghz", "COM3;  USB Serial;  1.0"};

}  // namespace

TEST(SaveReport, WritesCrLfLinesOnlyWhenConfirmed)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("report.txt");
    FakeDialogs dialogs;
    SaveReport(dialogs, nullptr, kReport);  // cancelled
    EXPECT_FALSE(QFile::exists(path));
    ASSERT_EQ(dialogs.calls.size(), 1);
    EXPECT_EQ(dialogs.calls[0].kind, "save");

    {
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

    dialogs.files.push_back(dir.filePath("no/such/folder/r.txt"));
    SaveReport(dialogs, nullptr, kReport);
    ASSERT_EQ(dialogs.texts().size(), 1);
    EXPECT_TRUE(dialogs.texts()[0].startsWith("Cannot create file"));
}

TEST(SurveyForm, BodyCarriesEncodedFieldsAndTheRawToken)
{
    const QByteArray report = "line 1\r\nline 2\r\n";
    const QByteArray body = SurveyFormBody("me+x@example.org", "a&b=c\r\nnext", report, "T0k en\r\n");
    EXPECT_TRUE(body.startsWith("name=surveyprogram&email=me%2Bx@example.org&technical_area=Linkvaros"
                                "&subject=computer+survey+program&message="));
    EXPECT_TRUE(body.endsWith("&sendEmail=Email+Quorvane+Technical+Support&ts=T0k en\r\n"));
    const QByteArray withoutToken = body.left(body.indexOf("&ts="));
    EXPECT_EQ(formField(withoutToken, "message"), "a&b=c\r\nnext\r\n\r\nline 1\r\nline 2\r\n");
    EXPECT_EQ(formField(withoutToken, "email"), "me+x@example.org");

    const QByteArray empty = SurveyFormBody("", "", "", "");
    EXPECT_EQ(empty, "name=surveyprogram&email=&technical_area=Linkvaros&subject=computer+survey+program"
                     "&message=%0D%0A%0D%0A&sendEmail=Email+Quorvane+Technical+Support&ts=");
}

class SendSurveyTest : public ::testing::Test {
protected:
    SendSurveyTest()
    {
        for (const char* n : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
            env.unset(n);
        env.set("no_proxy", QStringLiteral("127.0.0.1"));
    }
    qvn::testing::EnvOverride env;
    qvn::CurlHttpTransport http;
};

TEST_F(SendSurveyTest, FetchesTheTokenThenPostsTheForm)
{
    LoopbackHttpServer server([](const QByteArray& request) -> QByteArray {
        if (request.startsWith("GET /token.php "))
            return LoopbackHttpServer::answer("abc123\r\n");
        return LoopbackHttpServer::answer("Thank you", "403 Forbidden");
    });
    ReportWebSettings s;
    s.makerSite = "http://127.0.0.1:" + QString::number(server.port());
    QString shown;
    qvn::testing::TraceCapture trace;
    EXPECT_TRUE(SendSurveyReport(http, s, kReport, answer(true, "me@example.org", "It & it=1\r\nhangs", &shown)));
    EXPECT_EQ(shown, "14-Dec-26 10:00\r\nCPU Speed: 2.4 Ghz\r\nCOM3;  USB Serial;  1.0\r\n");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_TRUE(requests[0].startsWith("GET /token.php HTTP/1.1\r\n"));
    const QByteArray& post = requests[1];
    EXPECT_TRUE(post.startsWith("POST /contactEmail.php?dept=ts HTTP/1.1\r\n"));
    EXPECT_TRUE(post.contains("\r\nContent-Type: application/x-www-form-urlencoded\r\n"));
    const QByteArray body = post.mid(post.indexOf("\r\n\r\n") + 4);
    // The token goes in exactly as it came, line end included.
    EXPECT_TRUE(body.endsWith("&ts=abc123\r\n"));
    EXPECT_EQ(formField(body.left(body.indexOf("&ts=")), "message"),
              "It & it=1\r\nhangs\r\n\r\n" + QString::fromLatin1(ReportText(kReport)));
    EXPECT_TRUE(post.contains("\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n"));
    // Neither the address nor the token reach the trace.
    EXPECT_FALSE(trace.lines.join('\n').contains("example.org"));
    EXPECT_FALSE(trace.lines.join('\n').contains("abc123"));
}

TEST_F(SendSurveyTest, NothingIsSentWithoutSend)
{
    LoopbackHttpServer server([](const QByteArray&) { return LoopbackHttpServer::answer("x"); });
    ReportWebSettings s;
    s.makerSite = "http://127.0.0.1:" + QString::number(server.port());
    EXPECT_FALSE(SendSurveyReport(http, s, kReport, answer(false, "a", "b")));
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(SendSurveyTest, WithoutNetworkItReturnsSilently)
{
    ReportWebSettings s;
    s.makerSite = "http://127.0.0.1:" + QString::number(LoopbackHttpServer::closedPort());
    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(SendSurveyReport(http, s, kReport, answer(true, "", "")));
    EXPECT_LT(t.elapsed(), 3000);
}

TEST(SendSurvey, FailedTokenRequestPostsAnEmptyTokenOverTheConfiguredScheme)
{
    FakeHttpTransport http;
    http.handler = [](const qvn::HttpRequest& r) {
        qvn::HttpResponse res;
        if (r.verb == "GET") {
            res.failure = qvn::HttpFailure::NameNotResolved;
            res.error = "no name";
            return res;
        }
        return FakeHttpTransport::okBody("");
    };
    ReportWebSettings s;  // the default maker's site, over TLS
    s.connectTimeoutMs = 1234;
    EXPECT_TRUE(SendSurveyReport(http, s, kReport, answer(true, "", "")));
    ASSERT_EQ(http.requests.size(), 2);
    EXPECT_EQ(http.requests[0].url, "https://www.quorvane.com/token.php");
    EXPECT_EQ(http.requests[1].url, "https://www.quorvane.com/contactEmail.php?dept=ts");
    EXPECT_EQ(http.requests[1].connectTimeoutMs, 1234);
    EXPECT_TRUE(http.requests[1].body.endsWith("&ts="));
}

TEST(SendSurvey, ASecondCallWhileOneRunsDoesNothing)
{
    FakeHttpTransport http;
    http.handler = [](const qvn::HttpRequest&) { return FakeHttpTransport::okBody("t"); };
    int asked = 0;
    bool inner = true;
    ReportWebSettings s;
    AskEmailDetailsFn ask = [&](QString&, QString&, const QString&) {
        ++asked;
        inner = SendSurveyReport(http, s, kReport, answer(true, "", ""));
        return true;
    };
    EXPECT_TRUE(SendSurveyReport(http, s, kReport, ask));
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(inner);
    EXPECT_EQ(http.requests.size(), 2);
}

TEST(Settings, WebSectionOverridesTheDefaults)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath("executable.ini");
    ReportWebSettings s = LoadReportWebSettings(ini, "http://site.example/");
    EXPECT_EQ(s.makerSite, "http://site.example");
    EXPECT_EQ(s.tokenUrl(), "http://site.example/token.php");
    EXPECT_TRUE(s.driverSite.isEmpty());
    EXPECT_TRUE(s.gpsDriverSha256.isEmpty());
    EXPECT_EQ(s.timeoutMs, 30000);

    qvn::IniFile f(ini);
    f.writeString("web", "makersite", "https://other.example");
    f.writeString("web", "driversite", "https://dl.example/");
    f.writeString("web", "gpsdriversha256", " ABCDEF ");
    f.writeInteger("web", "connecttimeout", 2000);
    f.writeInteger("web", "timeout", 0);  // never lets a hanging request last for ever
    s = LoadReportWebSettings(ini, "http://site.example");
    EXPECT_EQ(s.contactFormUrl(), "https://other.example/contactEmail.php?dept=ts");
    EXPECT_EQ(s.gpsDriverUrl(), "https://dl.example/downloads/vcpdriver.exe");
    EXPECT_EQ(s.gpsDriverSha256, "ABCDEF");
    EXPECT_EQ(s.connectTimeoutMs, 2000);
    EXPECT_EQ(s.timeoutMs, 30000);
}

TEST(Alerts, HtmlIsBoldSizeTwelveAndEscaped)
{
    EXPECT_EQ(AlertHtml("Installing"), "<FONT style=\"font-size:12pt\"><B>Installing</B></FONT>");
    EXPECT_EQ(AlertHtml("a<b"), "<FONT style=\"font-size:12pt\"><B>a&lt;b</B></FONT>");
}

TEST(PinnedSha256, OnlyAnExactDigestMatches)
{
    const QByteArray data = "installer";
    const QString hex = QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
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
        http.handler = [this](const qvn::HttpRequest& r) {
            urls << r.url;
            return FakeHttpTransport::okBody(served);
        };
        alert.show = [this](const QString& html) { alerts << "show " + html; };
        alert.hide = [this] { alerts << "hide"; };
    }
    GpsDriverResult run()
    {
        return InstallGpsPortDriver(http, settings, folder(), launcher, dialogs, alert, nullptr, 1);
    }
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
    settings.gpsDriverSha256 = sha(served);
    EXPECT_EQ(run(), GpsDriverResult::Started);
    EXPECT_EQ(urls, QStringList{"http://dl.example/downloads/vcpdriver.exe"});
    ASSERT_EQ(launcher.starts.size(), 1);
    EXPECT_EQ(launcher.starts[0].program, file());
    EXPECT_EQ(launcher.starts[0].args, QStringList{"/S"});
    EXPECT_FALSE(launcher.starts[0].wait);
    EXPECT_TRUE(QFileInfo(file()).isExecutable());
    EXPECT_TRUE(dialogs.calls.isEmpty());
    EXPECT_EQ(alerts, QStringList({"show <FONT style=\"font-size:12pt\"><B>Loading driver from internet</B></FONT>",
                                   "show <FONT style=\"font-size:12pt\"><B>Installing</B></FONT>", "hide"}));

    // Run again: the file is replaced.
    served = "x";
    settings.gpsDriverSha256 = sha(served);
    EXPECT_EQ(run(), GpsDriverResult::Started);
    EXPECT_EQ(readFile(file()), "x");
}

TEST_F(GpsDriverTest, FailsClosedWithoutAPinOrOnAMismatch)
{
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
        EXPECT_EQ(readFile(file()), served);
    }
    // A failed download leaves an empty file, which is not started either.
    http.handler = {};
    settings.gpsDriverSha256 = sha(served);
    EXPECT_EQ(run(), GpsDriverResult::NotVerified);
    EXPECT_EQ(QFileInfo(file()).size(), 0);
    EXPECT_TRUE(launcher.starts.isEmpty());
}

TEST_F(GpsDriverTest, AFileThatCannotBeCreatedOrStartedIsReported)
{
    settings.gpsDriverSha256 = sha(served);
    EXPECT_EQ(InstallGpsPortDriver(http, settings, folder() + "missing/", launcher, dialogs, alert, nullptr, 1),
              GpsDriverResult::FileError);
    ASSERT_EQ(dialogs.texts().size(), 1);
    EXPECT_TRUE(dialogs.texts()[0].startsWith("Cannot create file"));
    EXPECT_EQ(alerts.last(), "hide");

    launcher.succeed = false;
    dialogs.calls.clear();
    EXPECT_EQ(run(), GpsDriverResult::StartFailed);
    EXPECT_EQ(dialogs.texts(), QStringList{"Unable to start " + file()});
}
