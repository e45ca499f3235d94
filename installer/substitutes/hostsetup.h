#pragma once
// What the installer substitutes do to the host store: the driver package
// installer (INF packages into the driver store and onto the devices they
// serve), the kit's installer packages, the pending file operations of the
// next Windows start, the restart request, and the two setup logs.

#include <QString>
#include <QStringList>

namespace qvn {
class HostStore;
}

namespace qvn::hostsetup {

// Registry keys the substitutes keep (HKLM).
constexpr const char* DriverPackagesKey = "HKLM\\SYSTEM\\DriverDatabase\\DriverPackages";
constexpr const char* UninstallKey = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr const char* SessionManagerKey = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr const char* HostSettingsKey = "HKLM\\SOFTWARE\\QuorvaneHost";

// The setup logs of the host's Windows folder.
QString deviceLogPath(const HostStore& host);     // inf/setupapi.dev.log
QString installerLogPath(const HostStore& host);  // dpinst.log
// Appends lines (CR LF ends) to a log, creating it and its folder. Returns
// what failed (the file and the system's reason), or an empty text.
QString appendLog(const QString& path, const QStringList& lines);

// What an INF file says about its package.
struct InfInfo {
    QString date;             // DriverVer date part ("07/01/2024")
    QString version;          // DriverVer version part ("1.2.3")
    QString classGuid;        // [Version] ClassGuid, Ports class when missing
    QStringList hardwareIds;  // every USB or FTDIBUS hardware id the file names
};
InfInfo readInf(const QString& infPath);

// The driver package installer's result: 0xWWXXYYZZ, WW flags (0x80 = a
// package could not be installed), XX packages that failed, YY packages only
// placed in the driver store, ZZ packages installed on a device. It is
// logged; the program's exit status is 0 when no package failed, else 1.
constexpr unsigned DpFailedFlag = 0x80000000u;
unsigned dpinstCode(int failed, int storeOnly, int installed);

// The actions below say in *failure, when given, what failed first (the
// file or the registry and the system's reason), for the program's message.

// The driver package installer's two actions. Log lines go to both logs; a
// package copy or a log that cannot be written fails the action.
unsigned installDriverFolder(HostStore& host, const QString& folder, QString* failure = nullptr);
unsigned uninstallDriverInf(HostStore& host, const QString& infPath, QString* failure = nullptr);

// Windows Installer result codes (logged; the program's exit status is 0
// on success, else 1).
namespace msi {
constexpr int Success = 0;
constexpr int InstallFailure = 1603;
constexpr int UnknownProduct = 1605;
constexpr int OpenFailed = 1619;
constexpr int InvalidCommandLine = 1639;
}  // namespace msi
int installKitPackage(HostStore& host, const QString& packagePath, QString* failure = nullptr);
int uninstallKitPackage(HostStore& host, const QString& packagePath, QString* failure = nullptr);

// A file of the host's Windows folder deleted at the next Windows start
// (kept in the multi-string "PendingFileDeletes" of the Session Manager key).
// 0 when recorded; a Windows error code otherwise (path outside the host's
// Windows folder: access denied; missing file: file not found).
int scheduleDeleteAtRestart(HostStore& host, const QString& path);

// Records a restart request (arguments as given) and carries out what the
// host's Windows would do at that start: the pending file operations. A
// pending file that cannot be deleted fails it (access denied or 29).
int requestRestart(HostStore& host, const QStringList& args, QString* failure = nullptr);

// Paths of the host's Windows folder: path inside it, with "..", "." and
// every link along it resolved (dangling links too), or empty when it, or
// any of its components, leads out of the folder.
QString insideWindowsFolder(const HostStore& host, const QString& path);

}  // namespace qvn::hostsetup
