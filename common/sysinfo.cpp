/*
 * Gathers host facts for display: CPU speed, host and user names, the local and public IPv4
 * addresses, operating-system names and versions, and total memory. Most answers come from /proc,
 * /sys, os-release files or POSIX calls. Parsing is split into pure functions that take text, such
 * as cpuInfoMhz, osReleaseName, extractPublicIp and windowsVersionFacts, and the Get functions
 * feed them what they read. Windows version answers are built from a version text the HostStore
 * holds, packed into WindowsVersionFacts. Each HostStore overload rebuilds those facts on every
 * call. GetShownSystemName and GetShownSystemVersion choose between that text and the local
 * system.
 */
#include "common/sysinfo.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <QHash>
#include <QSysInfo>
#include <QRegularExpression>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/hoststore/hoststore.h"
#include "platform/http/httptransport.h"

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
// Defined only on x86 targets, where the time-stamp counter can be read with __rdtsc.
#define QVN_HAVE_TSC 1
#endif

namespace qvn {

namespace {

QByteArray readSmallFile(const char* path)
{
    // /proc and /sys files report no size, so read them as streams.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::ostringstream s;
    s << in.rdbuf();
    return QByteArray::fromStdString(s.str());
}

#ifdef QVN_HAVE_TSC
qint64 monotonicNs()
{
    timespec t{};
    // The raw monotonic clock is not adjusted by time correction, so the interval measured against
    // the counter is not stretched or shrunk.
    clock_gettime(CLOCK_MONOTONIC_RAW, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// One reading of the counter with the clock time it was taken at: the
// tightest of a few clock-counter-clock triples.
void sampleTsc(qint64* ns, quint64* tsc)
{
    qint64 narrowest = std::numeric_limits<qint64>::max();
    for (int i = 0; i < 5; ++i) {
        const qint64 a = monotonicNs();
        const quint64 c = __rdtsc();
        const qint64 b = monotonicNs();
        // Keeps the triple with the narrowest clock window and pairs the counter value with that
        // window's midpoint.
        if (b - a < narrowest) {
            narrowest = b - a;
            *ns = a + (b - a) / 2;
            *tsc = c;
        }
    }
}

double tscMhz()
{
    qint64 ns0 = 0, ns1 = 0;
    quint64 c0 = 0, c1 = 0;
    sampleTsc(&ns0, &c0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    sampleTsc(&ns1, &c1);
    if (ns1 <= ns0 || c1 <= c0)
        return 0;
    // Ticks per nanosecond times 1000 gives MHz: 150,000,000 ticks over 50,000,000 ns gives 3000
    // MHz. If either the clock or the counter did not advance, the result is 0.
    return double(c1 - c0) * 1000.0 / double(ns1 - ns0);
}
#endif

}  // namespace

double cpuInfoMhz(const QByteArray& cpuinfo)
{
    // Only the first "cpu MHz" line counts: "cpu MHz : 2394.560" gives 2394.56. If that line does
    // not parse, or is not positive, the result is 0 without trying later lines.
    for (const QByteArray& line : cpuinfo.split('\n')) {
        if (!line.startsWith("cpu MHz"))
            continue;
        const int colon = line.indexOf(':');
        bool ok = false;
        const double v = colon < 0 ? 0 : line.mid(colon + 1).trimmed().toDouble(&ok);
        return ok && v > 0 ? v : 0;
    }
    return 0;
}

bool cpuInfoHasFlag(const QByteArray& cpuinfo, const QByteArray& flag)
{
    for (const QByteArray& line : cpuinfo.split('\n')) {
        if (!line.startsWith("flags"))
            continue;
        const int colon = line.indexOf(':');
        // Matches whole words of the first "flags" line only, so "constant_tsc" is not found
        // inside a longer flag name.
        return colon >= 0 && line.mid(colon + 1).simplified().split(' ').contains(flag);
    }
    return false;
}

double GetCpuSpeedMhz()
{
    const QByteArray cpuinfo = readSmallFile("/proc/cpuinfo");
#ifdef QVN_HAVE_TSC
    // The counter measurement is tried only when the CPU reports a constant rate, and it must
    // exceed 1 MHz to be used.
    if (cpuInfoHasFlag(cpuinfo, "constant_tsc")) {
        const double mhz = tscMhz();
        if (mhz > 1.0)
            return mhz;
    }
#endif
    bool ok = false;
    const double khz =
        readSmallFile("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq").trimmed().toDouble(&ok);
    if (ok && khz > 0)
        return khz / 1000.0;
    return cpuInfoMhz(cpuinfo);
}

QString GetPcName()
{
    char buf[256] = {};
    // The buffer is zeroed and one byte is held back, so the name stays terminated even when cut
    // short.
    if (gethostname(buf, sizeof buf - 1) != 0)
        return {};
    return QString::fromLocal8Bit(buf);
}

QString GetLogonUserName()
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // When the system gives no size limit, 16384 bytes are used. The name is that of the effective
    // user id.
    std::vector<char> buf(size > 0 ? size_t(size) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found || !found->pw_name)
        return {};
    return QString::fromLocal8Bit(found->pw_name);
}

QString firstLocalIpv4(const struct ifaddrs* list)
{
    for (const ifaddrs* p = list; p; p = p->ifa_next) {
        if (!p->ifa_addr || p->ifa_addr->sa_family != AF_INET)
            continue;
        // Returns the first up, non-loopback IPv4 address in the order the interface list gives.
        if (!(p->ifa_flags & IFF_UP) || (p->ifa_flags & IFF_LOOPBACK))
            continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* in = reinterpret_cast<const sockaddr_in*>(p->ifa_addr);
        if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text))
            return QString::fromLatin1(text);
    }
    return {};
}

QString GetLocalIpAddress()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return {};
    const QString address = firstLocalIpv4(list);
    // The address is copied into a QString before the list is freed.
    freeifaddrs(list);
    return address;
}

QString extractPublicIp(const QByteArray& body)
{
    QString s = QString::fromLatin1(body);
    // Delete from the start through the end of the marker; a body without it
    // loses its first three characters, as the lookup always did.
    const int marker = s.indexOf(QLatin1String("ip\":"));
    // For a body {"ip":"A"}, this step leaves "A"}; the next steps remove through the first quote
    // and cut at the following one, giving A.
    s.remove(0, marker >= 0 ? marker + 4 : 3);
    // Then through the first double quote, and cut at the next one.
    const int open = s.indexOf(QLatin1Char('"'));
    if (open >= 0)
        s.remove(0, open + 1);
    const int close = s.indexOf(QLatin1Char('"'));
    if (close >= 0)
        s.truncate(close);
    return s;
}

bool isDottedIpv4(const QString& text)
{
    static const QRegularExpression re(
        QStringLiteral("^([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return false;
    for (int i = 1; i <= 4; ++i)
        if (m.captured(i).toInt() > 255)
            return false;
    return true;
}

QString GetPublicIpAddress(HttpTransport& http, const PublicIpService& service)
{
    HttpRequest request;
    request.url = service.site + QStringLiteral("/json");
    request.connectTimeoutMs = service.timeoutMs;
    request.timeoutMs = service.timeoutMs;
    request.maxBodyBytes = kMaxTextAnswerBytes;
    const HttpResponse response = http.send(request);
    // A transport failure or any status outside 200 to 299 gives an empty address.
    if (!response.ok || response.statusCode < 200 || response.statusCode > 299)
        return {};
    // What the service says is shown to the user: only a plain address passes.
    const QString address = extractPublicIp(response.body);
    return isDottedIpv4(address) ? address : QString();
}

WindowsVersionFacts windowsVersionFacts(const QString& versionText, bool is64Bit)
{
    WindowsVersionFacts f;
    f.wow64 = is64Bit;  // our programs stand for 32-bit ones
    f.wmiVersions = QStringList{versionText};
    const QStringList parts = versionText.trimmed().split(QLatin1Char('.'));
    // Only two or three parts are accepted. On any parse failure the facts keep just wmiVersions
    // and have no versionEx.
    if (parts.size() < 2 || parts.size() > 3)
        return f;
    quint32 n[3] = {0, 0, 0};
    for (int i = 0; i < parts.size(); ++i) {
        bool ok = false;
        n[i] = parts[i].toUInt(&ok);
        // A part must start with a digit, so a sign or leading blank fails the parse.
        if (!ok || parts[i].isEmpty() || !parts[i][0].isDigit())
            return f;
    }
    WindowsVersionFacts::VersionEx v;
    // Only 4.x with a non-zero minor, such as 4.10 or 4.90, gets platform 1; every other version
    // gets 2.
    v.platformId = (n[0] == 4 && n[1] > 0) ? 1 : 2;  // Windows 98 and ME
    // Any version from 6.2 up is reported as 6.2.9200, so for "10.0.19045" the real numbers
    // survive only in wmiVersions.
    if (n[0] > 6 || (n[0] == 6 && n[1] >= 2)) {
        v.major = 6;
        v.minor = 2;
        v.build = 9200;
    } else {
        v.major = n[0];
        v.minor = n[1];
        v.build = n[2];
    }
    f.versionEx = v;
    return f;
}

WindowsVersionFacts windowsVersionFacts(const HostStore& host)
{
    return windowsVersionFacts(host.windowsVersion(), host.is64Bit());
}

bool RunningUnderWow64(const WindowsVersionFacts& f)
{
    return f.wow64;
}

bool GetWmiOsVersion(const WindowsVersionFacts& f, qint32& major, qint32& minor, qint32& build)
{
    major = minor = build = -1;
    bool done = false;
    if (!f.wmiVersions)
        return false;
    const auto convert = [](const QString& part, qint32& out) {
        // An empty part leaves the value as it stands, which may come from an earlier entry or
        // still be -1.
        if (part.isEmpty())
            return;
        bool ok = false;
        const int v = part.toInt(&ok);
        out = ok ? v : -1;
    };
    for (const QString& version : *f.wmiVersions) {
        if (done)
            break;
        QString rest = version;
        QString majorPart, minorPart;
        // Only the first two dots split. "10.0" leaves minor at -1 and build at 0, so it does not
        // count as complete.
        int dot = rest.indexOf(QLatin1Char('.'));
        if (dot >= 0) {
            majorPart = rest.left(dot);
            rest.remove(0, dot + 1);
        }
        dot = rest.indexOf(QLatin1Char('.'));
        if (dot >= 0) {
            minorPart = rest.left(dot);
            rest.remove(0, dot + 1);
        }
        convert(majorPart, major);
        convert(minorPart, minor);
        convert(rest, build);
        done = major != -1 && minor != -1 && build != -1;
    }
    return done;
}

QString GetWindowsVersionText(const WindowsVersionFacts& f)
{
    if (!f.versionEx)
        return QStringLiteral("?.?");
    const auto& v = *f.versionEx;
    qint32 major, minor, build;
    // The numbers from the version text replace 6.2 only when all three are readable.
    if (v.major == 6 && v.minor == 2 && GetWmiOsVersion(f, major, minor, build))
        return QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(build);
    return QStringLiteral("%1.%2.%3").arg(v.major).arg(v.minor).arg(v.build);
}

quint8 GetWindowsMajorVersion(const WindowsVersionFacts& f)
{
    if (!f.versionEx)
        return 0;
    qint32 major, minor, build;
    if (f.versionEx->major == 6 && f.versionEx->minor == 2 && GetWmiOsVersion(f, major, minor, build))
        return quint8(major);
    return quint8(f.versionEx->major);
}

QString GetWindowsName(const WindowsVersionFacts& f)
{
    if (!f.versionEx)
        return {};
    const auto& v = *f.versionEx;
    if (v.platformId == 1) {
        if (v.major == 4 && v.minor == 0)
            return QStringLiteral("Windows 95");
        if (v.major == 4 && v.minor == 10)
            return v.servicePack.size() >= 2 && v.servicePack[1] == 'A' ? QStringLiteral("Windows 98SE")
                                                                        : QStringLiteral("Windows 98");
        if (v.major == 4 && v.minor == 90)
            return QStringLiteral("Windows ME");
        return QStringLiteral("Windows %1").arg(v.major);
    }
    if (v.platformId != 2)
        return {};
    if (v.major <= 4)
        return QStringLiteral("Windows NT");
    if (v.major == 5 && v.minor == 0)
        return QStringLiteral("Windows 2000");
    if (v.major == 5 && v.minor == 1)
        return QStringLiteral("Windows XP");
    if (v.major == 6 && v.minor == 0)
        return QStringLiteral("Windows Vista");
    if (v.major == 6 && v.minor == 1)
        return QStringLiteral("Windows 7");
    qint32 major, minor, build;
    if (!GetWmiOsVersion(f, major, minor, build))
        return QStringLiteral("Windows 8");
    // Beyond version 7 the version text decides: 10.0.22631 gives "Windows 11", 10.0.19045
    // "Windows 10", 6.3 "Windows 8.1", and anything else "Windows 8".
    if (major == 10 && (minor > 0 || build >= 22000))
        return QStringLiteral("Windows 11");
    if (major == 10)
        return QStringLiteral("Windows 10");
    if (major == 6 && minor == 3)
        return QStringLiteral("Windows 8.1");
    return QStringLiteral("Windows 8");
}

bool RunningUnderWow64(const HostStore& host)
{
    return RunningUnderWow64(windowsVersionFacts(host));
}

bool GetWmiOsVersion(const HostStore& host, qint32& major, qint32& minor, qint32& build)
{
    return GetWmiOsVersion(windowsVersionFacts(host), major, minor, build);
}

QString GetWindowsVersionText(const HostStore& host)
{
    return GetWindowsVersionText(windowsVersionFacts(host));
}

quint8 GetWindowsMajorVersion(const HostStore& host)
{
    return GetWindowsMajorVersion(windowsVersionFacts(host));
}

QString GetWindowsName(const HostStore& host)
{
    return GetWindowsName(windowsVersionFacts(host));
}

QString osReleaseName(const QByteArray& osRelease)
{
    // KEY=value lines; a value may be quoted, with backslash escapes inside.
    QHash<QByteArray, QString> values;
    for (QByteArray line : osRelease.split('\n')) {
        line = line.trimmed();
        const int eq = line.indexOf('=');
        // Comments, lines without '=' and lines starting with '=' are skipped. A key set twice
        // keeps its last value.
        if (line.startsWith('#') || eq <= 0)
            continue;
        QByteArray value = line.mid(eq + 1);
        // Single quotes are only stripped. Double-quoted values also drop each backslash and keep
        // the character after it.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
            const char quote = value.front();
            value = value.mid(1, value.size() - 2);
            if (quote == '"') {
                QByteArray plain;
                for (int i = 0; i < value.size(); ++i) {
                    if (value[i] == '\\' && i + 1 < value.size())
                        ++i;
                    plain += value[i];
                }
                value = plain;
            }
        }
        values.insert(line.left(eq), QString::fromUtf8(value).simplified());
    }
    const QString pretty = values.value("PRETTY_NAME");
    if (!pretty.isEmpty())
        return pretty;
    const QString name = values.value("NAME");
    const QString version = values.value("VERSION");
    if (name.isEmpty())
        return {};
    // NAME="Example" with VERSION="1 (x)" gives "Example 1 (x)" when there is no PRETTY_NAME.
    return version.isEmpty() ? name : name + QLatin1Char(' ') + version;
}

QString GetOsName()
{
    // /etc/os-release is tried first. If neither file yields a name, the kernel's system name from
    // uname is used.
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        const QString name = osReleaseName(readSmallFile(path));
        if (!name.isEmpty())
            return name;
    }
    utsname u{};
    return uname(&u) == 0 ? QString::fromLocal8Bit(u.sysname) : QString();
}

QString GetOsVersionText()
{
    return QSysInfo::kernelVersion();
}

QString GetShownSystemName(const HostStore& host)
{
    // Shows the Windows name only when the host store holds a Windows version, and the local
    // system's name otherwise.
    return host.windowsVersionSet() ? GetWindowsName(host) : GetOsName();
}

QString GetShownSystemVersion(const HostStore& host)
{
    return host.windowsVersionSet() ? GetWindowsVersionText(host) : GetOsVersionText();
}

quint64 GetTotalMemoryMb()
{
    struct sysinfo info {};
    if (sysinfo(&info) != 0)
        return 0;
    // totalram counts units of mem_unit bytes: 4194304 units of 4096 bytes are 16 GiB, so the
    // result is 16384.
    return quint64(info.totalram) * quint64(info.mem_unit) / 1048576u;
}

}  // namespace qvn
