/*
 * Builds the diagnostic report's text, saves it through a save dialog, posts it to the maker's
 * contact form, and downloads and runs the GPS port driver installer after checking it against a
 * pinned SHA-256. LoadReportWebSettings turns the settings file's web section into a
 * ReportWebSettings, and every network step reads its addresses, time-outs and size caps from it.
 * Sending first fetches a token by GET and only then posts the form; any failure leads to a
 * message box that can fall back to SaveReport. The survey and driver paths each hold their own
 * file-scope busy flag through BusyGuard, so a nested call to the same path returns at once.
 */
#include "diagnostics/report/report.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include "diagnostics/report/webrequest.h"
#include "platform/dialogs.h"
#include "platform/files/savefile.h"
#include "platform/http/httptransport.h"
#include "platform/inifile/inifile.h"
#include "platform/launcher.h"
#include "platform/trace.h"
#include "platform/wait.h"

namespace qvn::caldera {

namespace {

// Holds a busy flag for the lifetime of the guard.
class BusyGuard {
public:
    // Sets the flag on construction and clears it in the destructor, so the flag drops on every
    // return path and when an exception leaves the scope.
    explicit BusyGuard(bool& flag) : flag_(flag) { flag_ = true; }
    ~BusyGuard() { flag_ = false; }
    // Copying is deleted, so no second guard can clear the same flag early.
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;

private:
    bool& flag_;
};

// Set while SendSurveyReport runs; a nested call, reached through the events its requests keep
// flowing, sees it and returns false.
bool surveyBusy = false;
// The same for InstallGpsPortDriver, which returns Busy instead.
bool gpsDriverBusy = false;

// Both network paths take the two time-outs from the settings; only the body cap differs:
// kMaxTextAnswerBytes for the token, maxDownloadBytes for the installer.
HttpGetOptions optionsOf(const ReportWebSettings& s, qint64 maxBodyBytes)
{
    return {s.connectTimeoutMs, s.timeoutMs, maxBodyBytes};
}

QString withoutTrailingSlash(QString site)
{
    site = site.trimmed();
    while (site.endsWith(QLatin1Char('/')))
        site.chop(1);
    return site;
}

}  // namespace

ReportWebSettings LoadReportWebSettings(const QString& iniPath, const QString& makerSite)
{
    ReportWebSettings s;
    // A non-empty argument replaces the built-in maker's site; the file's "makersite" key, read
    // next, still wins over both.
    if (!makerSite.isEmpty())
        s.makerSite = withoutTrailingSlash(makerSite);
    const IniFile ini(iniPath);
    const QString section = QLatin1String(kWebSection);
    s.makerSite = withoutTrailingSlash(ini.readString(section, QStringLiteral("makersite"), s.makerSite));
    s.driverSite = withoutTrailingSlash(ini.readString(section, QStringLiteral("driversite"), s.driverSite));
    // The pin is only trimmed here, not checked, so " ABCDEF " is stored as "ABCDEF";
    // MatchesPinnedSha256 refuses a malformed pin later.
    s.gpsDriverSha256 = ini.readString(section, QStringLiteral("gpsdriversha256"), s.gpsDriverSha256).trimmed();
    s.mapSearchHost = ini.readString(section, QStringLiteral("searchhost"), s.mapSearchHost).trimmed();
    const int connect = ini.readInteger(section, QStringLiteral("connecttimeout"), s.connectTimeoutMs);
    const int whole = ini.readInteger(section, QStringLiteral("timeout"), s.timeoutMs);
    // The default of 0 here means an absent key leaves maxDownloadBytes at its default.
    const int downloadMb = ini.readInteger(section, QStringLiteral("maxdownloadmb"), 0);
    s.ipInfoSite = withoutTrailingSlash(ini.readString(section, QStringLiteral("ipinfosite"), s.ipInfoSite));
    const int ipInfoTimeout = ini.readInteger(section, QStringLiteral("ipinfotimeout"), s.ipInfoTimeoutMs);
    if (ipInfoTimeout > 0)
        s.ipInfoTimeoutMs = ipInfoTimeout;
    // A time-out of zero or less would never end a request that hangs, and
    // a cap of zero or less would let a download fill the memory.
    if (connect > 0)
        s.connectTimeoutMs = connect;
    if (whole > 0)
        s.timeoutMs = whole;
    if (downloadMb > 0)
        s.maxDownloadBytes = qint64(downloadMb) * 1024 * 1024;
    return s;
}

// CR LF follows every line, the last included; an empty list gives an empty array, so the saved
// file is empty.
QByteArray ReportText(const QStringList& lines)
{
    QByteArray text;
    for (const QString& line : lines)
        text += line.toUtf8() + "\r\n";
    return text;
}

bool WriteReportFile(const QString& path, const QStringList& lines, QString* error)
{
    // The file is replaced as one step, so a longer earlier file leaves no tail behind.
    const SaveResult saved = saveFileAtomically(path, ReportText(lines));
    if (!saved && error)
        *error = saved.errorText;
    return bool(saved);
}

void SaveReport(Dialogs& dialogs, QWidget* parent, const QStringList& lines)
{
    const QString path =
        dialogs.saveFileName(parent, QString(), QString(), QString(), QStringLiteral("Text files (*.txt)"));
    // An empty path is what a cancelled dialog gives, and then nothing is written.
    if (path.isEmpty())
        return;
    QString error;
    if (!WriteReportFile(path, lines, &error))
        dialogs.show(parent, cannotCreateFileText(path, error),
                     mb::Ok | mb::IconError);
}

QByteArray HttpGetString(HttpTransport& transport, const QString& url, const ReportWebSettings& settings,
                         QString* error)
{
    // On any failure the result is an empty array; only the error text tells a failure apart from
    // an empty 2xx body.
    return HttpGetBody(transport, url, optionsOf(settings, kMaxTextAnswerBytes), error).value_or(QByteArray());
}

QByteArray SurveyFormBody(const QString& address, const QString& comment, const QString& report,
                          const QByteArray& token)
{
    // The comment and the report are joined by one blank line; when both are empty, the message is
    // just two CR LF pairs.
    const QString message = comment + QStringLiteral("\r\n\r\n") + report;
    // Each user text and the token pass through FormUrlEncode, so '&', '=' or '+' inside them
    // cannot start a new field; the fixed fields are written already encoded.
    return "name=surveyprogram&email=" + FormUrlEncode(address.toUtf8()) +
           "&technical_area=" + FormUrlEncode("Linkvaros") +
           "&subject=" + FormUrlEncode("computer survey program") +
           "&message=" + FormUrlEncode(message.toUtf8()) +
           "&sendEmail=Email+Quorvane+Technical+Support" + "&ts=" + FormUrlEncode(token);
}

QString SurveyFailedText(const QString& reason)
{
    return QStringLiteral("The report could not be sent: ") + reason +
           QStringLiteral("\n\nSave the report to a file instead?");
}

bool SendSurveyReport(HttpTransport& transport, const ReportWebSettings& settings,
                      const QStringList& lines, const AskEmailDetailsFn& askEmailDetails,
                      Dialogs& dialogs, QWidget* parent)
{
    if (surveyBusy)
        return false;
    BusyGuard busy(surveyBusy);

    // The report as text, each line CR LF ended; it goes into the form as UTF-8.
    QString report;
    // Kept as a QString because the dialog shows it; SurveyFormBody encodes it to UTF-8 itself.
    for (const QString& line : lines)
        report += line + QStringLiteral("\r\n");
    QString address;
    QString comment;
    // A missing dialog function counts as Cancel.
    if (!askEmailDetails || !askEmailDetails(address, comment, report))
        return false;

    QString failure;
    WebRequest socket(transport);
    socket.AllowRedirect = true;
    socket.Verb = 1;
    // The form's scheme comes from the settings: "https://" goes over TLS.
    const QString form = settings.contactFormUrl();
    const bool secure = form.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
    const QString address8 = secure ? form.mid(8) : form;
    socket.Host = UrlHost(address8);
    socket.Referrer.clear();
    socket.Secure = secure;
    socket.FormFlags = true;
    socket.PostData.clear();
    socket.ConnectTimeoutMs = settings.connectTimeoutMs;
    socket.TimeoutMs = settings.timeoutMs;
    // The form's answer page is not read, only its status; the cap only
    // bounds the memory it may take.
    socket.MaxResponseBytes = settings.maxDownloadBytes;

    // Without the form's token the post would be refused: nothing is posted.
    const QByteArray token = HttpGetString(transport, settings.tokenUrl(), settings, &failure);
    // An empty failure means the GET succeeded, even with an empty body, and then an empty token
    // is posted.
    if (failure.isEmpty()) {
        socket.PostData << SurveyFormBody(address, comment, report, token);
        socket.RequestHeaders << QStringLiteral("Content-Type: application/x-www-form-urlencoded");
        socket.ObjectName = UrlPath(address8);
        try {
            socket.Execute();
            // Any status outside 200 to 299, e.g. 500, becomes the failure text given by
            // HttpStatusText.
            if (socket.StatusCode < 200 || socket.StatusCode > 299)
                failure = HttpStatusText(socket.StatusCode);
        } catch (const WebRequestError& e) {
            // A transport failure of the post takes the same path as a bad status.
            failure = e.message();
        }
    }
    if (!failure.isEmpty()) {
        // Only the reason is traced, never the address, comment or token.
        traceLine(QStringLiteral("Report not sent: ") + failure);
        // Yes opens the save dialog for the same lines; No ends with nothing saved.
        if (dialogs.show(parent, SurveyFailedText(failure), mb::YesNo | mb::IconError) == id::Yes)
            SaveReport(dialogs, parent, lines);
    }
    // True even after a failure, because the user did press Send.
    return true;
}

QString AlertHtml(const QString& text)
{
    // Font size 12 in points: Qt takes a FONT size attribute above 7 as its
    // largest relative size, which overflows the alert window.
    return QStringLiteral("<FONT style=\"font-size:12pt\"><B>") + text.toHtmlEscaped() +
           QStringLiteral("</B></FONT>");
}

void ShowAlert(const AlertService& alert, const QString& text, int waitMs)
{
    if (alert.show)
        alert.show(AlertHtml(text));
    // Waits even when no show function is set, so the caller's pacing stays the same.
    waitFor(waitMs);
}

void HideAlert(const AlertService& alert)
{
    if (alert.hide)
        alert.hide();
}

bool MatchesPinnedSha256(const QByteArray& data, const QString& pinnedHex)
{
    // e.g. " ABCDEF " becomes "abcdef", six characters, and fails the length check.
    const QString pin = pinnedHex.trimmed().toLower();
    if (pin.size() != 64)
        return false;
    // Only hex digits pass, so a 64-character pin containing a 'g' is refused before any hashing.
    for (const QChar c : pin)
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    // toHex gives lowercase digits, which is why the pin was lowered first.
    const QByteArray digest = QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
    return digest == pin.toLatin1();
}

QString GpsDriverNotVerifiedText(bool pinned)
{
    if (!pinned)
        return QStringLiteral(
            "The GPS port driver installer was not started: no SHA-256 checksum is set for it "
            "(\"gpsdriversha256\" in section [web] of executable.ini).");
    return QStringLiteral(
        "The GPS port driver installer was not started: the downloaded file does not match "
        "its SHA-256 checksum.");
}

QString GpsDriverDownloadFailedText(const QString& reason)
{
    return QStringLiteral("The GPS port driver installer could not be downloaded: ") + reason;
}

GpsDriverResult InstallGpsPortDriver(HttpTransport& transport, const ReportWebSettings& settings,
                                     const QString& folder, Launcher& launcher, Dialogs& dialogs,
                                     const AlertService& alert, QWidget* parent, int alertWaitMs)
{
    if (gpsDriverBusy)
        return GpsDriverResult::Busy;
    BusyGuard busy(gpsDriverBusy);

    // The folder must end in a separator, because the name is appended as it is.
    const QString path = folder + QLatin1String(kGpsDriverFileName);
    ShowAlert(alert, QStringLiteral("Loading driver from internet"), alertWaitMs);
    QString error;
    // Each failing case hides the alert before its message box and returns; only Saved goes on.
    switch (HttpDownloadFile(transport, settings.gpsDriverUrl(), path,
                             optionsOf(settings, settings.maxDownloadBytes), &error)) {
    case DownloadResult::Saved:
        break;
    case DownloadResult::RequestFailed:
        HideAlert(alert);
        dialogs.show(parent, GpsDriverDownloadFailedText(error), mb::Ok | mb::IconError);
        return GpsDriverResult::DownloadFailed;
    case DownloadResult::FileError:
        HideAlert(alert);
        dialogs.show(parent, cannotCreateFileText(path, error),
                     mb::Ok | mb::IconError);
        return GpsDriverResult::FileError;
    }
    ShowAlert(alert, QStringLiteral("Installing"), alertWaitMs);

    // Nothing downloaded runs unless it is exactly the file whose digest the
    // settings pin; without a pin nothing runs at all.
    QByteArray data;
    QString readError;
    // A file missing after a reported save gets the C library's text for ENOENT as its reason.
    if (!QFileInfo::exists(path))
        readError = QString::fromLocal8Bit(std::strerror(ENOENT));
    else
        readSettingsFile(path, data, &readError);
    if (!readError.isEmpty()) {
        HideAlert(alert);
        dialogs.show(parent, QStringLiteral("Cannot open file \"") + path + QStringLiteral("\". ") + readError,
                     mb::Ok | mb::IconError);
        return GpsDriverResult::FileError;
    }
    // Only picks which message is shown; the check itself is MatchesPinnedSha256.
    const bool pinned = !settings.gpsDriverSha256.trimmed().isEmpty();
    GpsDriverResult result = GpsDriverResult::Started;
    // The bytes read back from disk are hashed, not a buffer from the download.
    if (!MatchesPinnedSha256(data, settings.gpsDriverSha256)) {
        traceLine(QStringLiteral("GPS driver installer not verified, ") + QString::number(data.size()) +
                  QStringLiteral(" bytes"));
        result = GpsDriverResult::NotVerified;
    } else {
        // Gives the owner read, write and execute before the launch; all other permission bits are
        // cleared.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (!launcher.startProgram(path, {QStringLiteral("/S")}, false))
            result = GpsDriverResult::StartFailed;
    }
    // The alert is hidden before any message box; Started shows no box.
    HideAlert(alert);
    if (result == GpsDriverResult::NotVerified)
        dialogs.show(parent, GpsDriverNotVerifiedText(pinned), mb::Ok | mb::IconWarning);
    else if (result == GpsDriverResult::StartFailed)
        dialogs.show(parent, QStringLiteral("Unable to start ") + path, mb::Ok | mb::IconError);
    return result;
}

}  // namespace qvn::caldera
