#pragma once
// The system report leaves Caldera saved to a text file or posted to the
// maker's contact form with the user's e-mail address and comment; the GPS
// port driver installer is downloaded and started from here too, only when
// its SHA-256 matches the pinned value of the settings.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

#include "common/sysinfo.h"

class QWidget;

namespace qvn {
class Dialogs;
class HttpTransport;
class Launcher;
}  // namespace qvn

namespace qvn::caldera {

// The web addresses and time-outs of the report and the driver download.
// Sites are a scheme and a host (an optional ":port" may follow), without
// a trailing '/'; the paths are fixed.
struct ReportWebSettings {
    QString makerSite = QStringLiteral("https://www.quorvane.com");  // token and contact form
    QString driverSite;       // the software maker's download server; empty: not set
    QString gpsDriverSha256;  // pinned SHA-256 of the GPS port driver installer (hex)
    QString mapSearchHost;    // host of the GPS window's map search; empty: its default
    int connectTimeoutMs = 15000;
    int timeoutMs = 30000;
    qint64 maxDownloadBytes = 64 * 1024 * 1024;  // a longer download fails
    // The public address lookup's service (scheme, host, optional ":port").
    QString ipInfoSite = QStringLiteral("https://ipinfo.io");
    int ipInfoTimeoutMs = 5000;

    QString tokenUrl() const { return makerSite + QStringLiteral("/token.php"); }
    QString contactFormUrl() const { return makerSite + QStringLiteral("/contactEmail.php?dept=ts"); }
    QString gpsDriverUrl() const { return driverSite + QStringLiteral("/downloads/vcpdriver.exe"); }
    PublicIpService publicIpService() const { return {ipInfoSite, ipInfoTimeoutMs}; }
};

// Section "web" of the settings file: "makersite", "driversite",
// "gpsdriversha256", "searchhost", "connecttimeout" and "timeout"
// (milliseconds), "maxdownloadmb" (MiB), "ipinfosite" and "ipinfotimeout"
// (milliseconds). A missing key keeps the default; the maker's site defaults
// to makerSite.
inline constexpr char kWebSection[] = "web";
ReportWebSettings LoadReportWebSettings(const QString& iniPath, const QString& makerSite);

// The file name of the downloaded installer in the per-user folder.
inline constexpr char kGpsDriverFileName[] = "vcpdriver.exe";

// The report text: every line followed by CR LF, in UTF-8 (every character
// kept; a report of plain ASCII is the same bytes as before).
QByteArray ReportText(const QStringList& lines);

// Replaces the file with the report (atomically). False with the reason.
bool WriteReportFile(const QString& path, const QStringList& lines, QString* error = nullptr);

// The save dialog (filter "Text files|*.txt"); on confirmation writes the
// report; Cancel writes nothing. A write error is shown in an error box.
void SaveReport(Dialogs& dialogs, QWidget* parent, const QStringList& lines);

// GET of the URL; the body of a 2xx answer as it came. Empty, with the reason
// in error, when the request failed, the answer is longer than
// kMaxTextAnswerBytes (httptransport.h) or its status is not 2xx.
QByteArray HttpGetString(HttpTransport& transport, const QString& url,
                         const ReportWebSettings& settings, QString* error = nullptr);

// The contact form's body line: every value form-encoded, the token too; the
// texts as UTF-8.
QByteArray SurveyFormBody(const QString& address, const QString& comment,
                          const QString& report, const QByteArray& token);

// The e-mail dialog: true when the user pressed "Send", with the outputs set.
using AskEmailDetailsFn =
    std::function<bool(QString& address, QString& comment, const QString& report)>;

// Asks for the address and comment, fetches the form's token and posts the
// report. When the token cannot be had nothing is posted; when either request
// fails or the form's answer is no success, the user is told why and may save
// the report to a file instead. Returns whether the user pressed "Send"
// (nothing is sent otherwise). A call made while one runs (the requests keep
// events flowing) does nothing.
bool SendSurveyReport(HttpTransport& transport, const ReportWebSettings& settings,
                      const QStringList& lines, const AskEmailDetailsFn& askEmailDetails,
                      Dialogs& dialogs, QWidget* parent = nullptr);

// What the user is told when the report could not be sent.
QString SurveyFailedText(const QString& reason);

// The main window's alert window.
struct AlertService {
    std::function<void(const QString& html)> show;
    std::function<void()> hide;
};
// The alert's HTML: the text in bold, 12 points (HTML-escaped).
QString AlertHtml(const QString& text);
// Shows the text, then waits (events flowing) for waitMs.
void ShowAlert(const AlertService& alert, const QString& text, int waitMs = 1500);
void HideAlert(const AlertService& alert);

// True only when pinnedHex is a SHA-256 (64 hex digits, any letter case)
// and the data's digest equals it.
bool MatchesPinnedSha256(const QByteArray& data, const QString& pinnedHex);

enum class GpsDriverResult {
    Started,        // the installer runs
    NotVerified,    // no pin, or the download does not match it: not started
    StartFailed,    // verified, but it could not be started
    FileError,      // the file could not be created or read back
    DownloadFailed, // no whole 2xx answer: an earlier copy stays as it was
    Busy,           // a download was already under way
};

// Downloads the installer into folder + "vcpdriver.exe" (replacing an earlier
// copy only with a whole 2xx answer) and starts it with "/S", without
// waiting, only when it matches the pinned SHA-256. The user is told when it
// is not started.
GpsDriverResult InstallGpsPortDriver(HttpTransport& transport, const ReportWebSettings& settings,
                                     const QString& folder, Launcher& launcher, Dialogs& dialogs,
                                     const AlertService& alert, QWidget* parent = nullptr,
                                     int alertWaitMs = 1500);

// What the user is told when the installer is not started.
QString GpsDriverNotVerifiedText(bool pinned);
QString GpsDriverDownloadFailedText(const QString& reason);

}  // namespace qvn::caldera
