#pragma once
// What the programs tell about the PC: processor clock, computer and user
// name, local and public IPv4 address, Windows name and version, memory.
// All are synchronous, absorb their own failures (empty text, 0, false) and
// show no message.
//
// The Windows version answers come from the host store's version settings:
// the host stands for the Windows machine the programs were made for.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

struct ifaddrs;

namespace qvn {

class HostStore;
class HttpTransport;

// The processor clock in MHz, 0 when it cannot be told. On x86 with a
// constant-rate time-stamp counter the counter is measured against the
// monotonic clock over 50 ms (the processor's nominal clock); otherwise the
// kernel's maximum frequency (cpufreq), else the "cpu MHz" of /proc/cpuinfo.
double GetCpuSpeedMhz();
// The "cpu MHz" of the first processor in /proc/cpuinfo text, 0 when none.
double cpuInfoMhz(const QByteArray& cpuinfo);
// Whether the first "flags" line of /proc/cpuinfo text lists the flag.
bool cpuInfoHasFlag(const QByteArray& cpuinfo, const QByteArray& flag);

// The computer's host name; empty on failure.
QString GetPcName();
// The name of the user this process runs as; empty on failure.
QString GetLogonUserName();

// The dotted IPv4 address of the first interface that is up, not loopback and
// has an IPv4 address (in getifaddrs order); empty when there is none.
QString GetLocalIpAddress();
QString firstLocalIpv4(const struct ifaddrs* list);

// The IP-information service: GET "/json" on its site (scheme and host, with
// an optional ":port"). Site and time-out are settings.
struct PublicIpService {
    QString site = QStringLiteral("https://ipinfo.io");
    int timeoutMs = 5000;
};
// The public IPv4 address the service reports; empty when the request fails,
// the answer is no success or longer than a text answer may be, or the text
// found is not a dotted address.
QString GetPublicIpAddress(HttpTransport& http, const PublicIpService& service = {});
// The text taken from a body: after the first `ip":`, from the next double
// quote to the one after it (see the .cpp for the exact steps).
QString extractPublicIp(const QByteArray& body);
// Four decimal numbers 0 to 255 joined by dots, nothing else.
bool isDottedIpv4(const QString& text);

// What the Windows version calls would report on the host.
struct WindowsVersionFacts {
    // The answer of the classic version call; none when it fails. Programs
    // that declare no newer Windows are told 6.2 (build 9200) on 6.2 and later.
    struct VersionEx {
        quint32 platformId = 2;  // 1 Windows 9x, 2 NT
        quint32 major = 0;
        quint32 minor = 0;
        quint32 build = 0;
        QByteArray servicePack;  // e.g. " A" on Windows 98 SE
    };
    std::optional<VersionEx> versionEx;
    // The "Version" text of each operating-system object the management
    // query returns; none when the query fails.
    std::optional<QStringList> wmiVersions;
    // The process is a 32-bit one on 64-bit Windows.
    bool wow64 = false;
};
// From a version text "major.minor.build" and the bitness, as the host keeps them.
WindowsVersionFacts windowsVersionFacts(const QString& versionText, bool is64Bit);
WindowsVersionFacts windowsVersionFacts(const HostStore& host);

bool RunningUnderWow64(const WindowsVersionFacts& f);
// Major, minor and build from the management query; -1 for what was not
// read. True when all three were read.
bool GetWmiOsVersion(const WindowsVersionFacts& f, qint32& major, qint32& minor, qint32& build);
// "major.minor.build", or "?.?".
QString GetWindowsVersionText(const WindowsVersionFacts& f);
// 0 on failure.
quint8 GetWindowsMajorVersion(const WindowsVersionFacts& f);
// "Windows 10" and so on; empty for unknown platforms.
QString GetWindowsName(const WindowsVersionFacts& f);

// The same, asked of the host.
bool RunningUnderWow64(const HostStore& host);
bool GetWmiOsVersion(const HostStore& host, qint32& major, qint32& minor, qint32& build);
QString GetWindowsVersionText(const HostStore& host);
quint8 GetWindowsMajorVersion(const HostStore& host);
QString GetWindowsName(const HostStore& host);

// The system the programs really run on: its name from the operating
// system's release file (/etc/os-release, else /usr/lib/os-release), its
// version from the kernel.
QString GetOsName();
QString GetOsVersionText();
// The name an os-release text gives: PRETTY_NAME, else NAME and VERSION,
// else NAME; empty when it has none of them.
QString osReleaseName(const QByteArray& osRelease);

// What the header labels and the system report show: the host's Windows name
// and version where the host names a version of its own (fixtures, tests),
// otherwise the running system's. The Windows answers above stay what the
// logic that depends on them (driver packages, 64-bit) asks.
QString GetShownSystemName(const HostStore& host);
QString GetShownSystemVersion(const HostStore& host);

// Physical memory in MB; 0 when it cannot be told.
quint64 GetTotalMemoryMb();

}  // namespace qvn
