// HTTP answers: the input is the answer's header lines, a blank line and
// its body, given to every request that reads one: the public address
// lookup, the report's token request and form post, a GET into a stream.

#include <QBuffer>

#include "common/sysinfo.h"
#include "diagnostics/report/webrequest.h"
#include "diagnostics/report/report.h"
#include "fuzz/entries/fuzzentries.h"
#include "fuzz/entries/fuzzsupport.h"
#include "platform/http/fakehttp.h"

namespace qvn::fuzz {
namespace {

// Splits the input at the first CR LF CR LF (or LF LF): the part before it
// and the part after. Without one, everything is the head.
void splitAtBlankLine(const QByteArray& input, QByteArray* head, QByteArray* tail)
{
    qsizetype at = input.indexOf("\r\n\r\n");
    qsizetype skip = 4;
    const qsizetype lf = input.indexOf("\n\n");
    if (lf >= 0 && (at < 0 || lf < at)) {
        at = lf;
        skip = 2;
    }
    if (at < 0) {
        *head = input;
        tail->clear();
        return;
    }
    *head = input.left(at + skip / 2);
    *tail = input.mid(at + skip);
}

// The status of "HTTP/1.1 200 OK" in the first header line; 200 without one.
int statusOf(const QByteArray& headers)
{
    const QByteArray first = headers.left(headers.indexOf('\n'));
    const QList<QByteArray> words = first.split(' ');
    bool ok = false;
    const int code = words.size() > 1 ? words[1].trimmed().toInt(&ok) : 0;
    return ok && code >= 100 && code <= 999 ? code : 200;
}

}  // namespace

int fuzzOneHttpAnswer(const uint8_t* data, size_t size)
{
    constexpr const char* E = "httpanswer";
    using namespace qvn::caldera;
    ensureApplication();
    QByteArray headers, body;
    splitAtBlankLine(inputBytes(data, size), &headers, &body);
    HttpResponse answer;
    answer.ok = true;
    answer.statusCode = statusOf(headers);
    answer.rawHeaders = headers;
    answer.body = body;

    FakeHttpTransport http;
    http.handler = [&](const HttpRequest&) { return answer; };

    // The public address is shown only as a plain dotted address.
    const QString address = GetPublicIpAddress(http);
    QVN_FUZZ_EXPECT(E, address.isEmpty() || isDottedIpv4(address));

    // The token goes into the form's body, encoded; without a token (no 2xx
    // answer, or one too long for a text) nothing is posted and the user is
    // told.
    ReportWebSettings settings;
    QuietDialogs dialogs;
    const qsizetype before = http.requests.size();
    const bool sent = SendSurveyReport(
        http, settings, {QStringLiteral("line")},
        [](QString& a, QString& c, const QString&) {
            a = QStringLiteral("user@example.org");
            c = QStringLiteral("comment");
            return true;
        },
        dialogs);
    QVN_FUZZ_EXPECT(E, sent);
    const bool success = answer.statusCode >= 200 && answer.statusCode <= 299;
    const bool tokenRead = success && body.size() <= kMaxTextAnswerBytes;
    QVN_FUZZ_EXPECT(E, http.requests.size() - before == (tokenRead ? 2 : 1));
    QVN_FUZZ_EXPECT(E, dialogs.shown == (tokenRead ? 0 : 1));
    if (tokenRead) {
        const HttpRequest& post = http.requests.last();
        QVN_FUZZ_EXPECT(E, post.verb == "POST" && post.body.endsWith("&ts=" + FormUrlEncode(body)));
    }

    QBuffer stream;
    stream.open(QIODevice::WriteOnly);
    const quint32 status = HttpGetToStream(http, QStringLiteral("http://127.0.0.1/x"), stream);
    QVN_FUZZ_EXPECT(E, status == quint32(answer.statusCode) && stream.data() == body);

    answer.headerValues("Set-Cookie");
    answer.headerValues("Content-Length");
    return 0;
}

}  // namespace qvn::fuzz
