/*
 * Tests the system-information helpers. Public-address parsing runs against a fake transport and
 * against a loopback HTTP server that answers plainly, over TLS, with a failure or not at all. The
 * Windows version answers are derived from a version text or from facts built by hand. The file
 * also covers the os-release name and kernel version shown for the running system, the
 * local-address walk over a hand-built getifaddrs list, and live readings of the host name, user,
 * memory and processor clock.
 */
#include <QElapsedTimer>
#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/utsname.h>

#include "common/sysinfo.h"
#include "platform/hoststore/hoststore.h"
#include "platform/http/fakehttp.h"
#include "platform/http/httptransport.h"
#include "platform/http/tests/loopbackserver.h"
#include "testing/tempenv.h"

using namespace qvn;
using qvn::testing::LoopbackHttpServer;

// Every case must send exactly one GET to "/json" on the given site with the 700 ms time-out. The
// extracted text must pass isDottedIpv4, so markup, IPv6, a number over 255, three parts or a
// leading blank all give "".
TEST(SysInfo, PublicAddressIsTakenFromTheBodyAndMustBeDotted)
{
    struct Case {
        QByteArray body;
        const char* address;
    };
    const Case cases[] = {
        {"{\"ip\":\"203.0.113.7\",\"city\":\"Oslo\",\"ipv6\":\"x\"}", "203.0.113.7"},
        {"{\n  \"ip\": \"198.51.100.20\",\n  \"hostname\": \"h\"\n}", "198.51.100.20"},
        // No marker: three characters go, then through the first quote.
        {"abc\"192.0.2.1\"and more", "192.0.2.1"},
        {"xx{\"addr\":\"1.2.3.4\"}", ""},                 // leaves "addr"
        {"{\"ip\":\"<b>1.2.3.4</b>\"}", ""},              // no markup, only an address
        {"{\"ip\":\"2001:db8::1\"}", ""},
        {"{\"ip\":\"256.1.1.1\"}", ""},
        {"{\"ip\":\"1.2.3\"}", ""},
        {"{\"ip\":\" 1.2.3.4\"}", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        FakeHttpTransport http;
        http.responses.push_back(FakeHttpTransport::okBody(c.body));
        EXPECT_EQ(GetPublicIpAddress(http, {"http://ip.example", 700}), c.address) << c.body.constData();
        ASSERT_EQ(http.requests.size(), 1);
        EXPECT_EQ(http.requests[0].url, "http://ip.example/json");
        EXPECT_EQ(http.requests[0].verb, "GET");
        EXPECT_EQ(http.requests[0].timeoutMs, 700);
    }
    // Without the `ip":` marker, three characters are skipped before the quote is looked for:
    // "abc\"x\"y" gives "x", and "ab" never reaches a quote.
    EXPECT_EQ(extractPublicIp("abc\"x\"y"), "x");
    EXPECT_EQ(extractPublicIp("ab"), "");
    EXPECT_EQ(extractPublicIp("{\"ip\":\"9.9.9.9"), "9.9.9.9");  // no closing quote: the rest
}

TEST(SysInfo, PublicAddressOverLoopback)
{
    qvn::testing::EnvOverride env;
    env.set("no_proxy", QStringLiteral("127.0.0.1"));
    CurlHttpTransport http;
    // The handler captures status by reference, so changing it below makes the same server answer
    // 500, which must give "".
    QByteArray status = "200 OK";
    LoopbackHttpServer server([&](const QByteArray&) {
        return LoopbackHttpServer::answer("{\"ip\":\"203.0.113.7\"}", status);
    });
    const QString host = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
    EXPECT_EQ(GetPublicIpAddress(http, {host, 3000}), "203.0.113.7");
    EXPECT_TRUE(server.requests().value(0).startsWith("GET /json HTTP/1.1\r\n"));

    status = "500 Internal Server Error";
    EXPECT_EQ(GetPublicIpAddress(http, {host, 3000}), "");

    // A refused connection must fail quickly, well under 2 s, instead of waiting out the 3 s
    // time-out.
    QElapsedTimer t;
    t.start();
    const QString refused = QStringLiteral("http://127.0.0.1:%1").arg(LoopbackHttpServer::closedPort());
    EXPECT_EQ(GetPublicIpAddress(http, {refused, 3000}), "");
    EXPECT_LT(t.elapsed(), 2000);

    // An answer longer than a text answer may be is no address either.
    LoopbackHttpServer huge([](const QByteArray&) {
        // The padding alone is kMaxTextAnswerBytes, so the whole answer passes the limit by the
        // length of the JSON. It is rejected although it starts with a valid address.
        return LoopbackHttpServer::answer("{\"ip\":\"203.0.113.7\"}" + QByteArray(kMaxTextAnswerBytes, ' '));
    });
    EXPECT_EQ(GetPublicIpAddress(http, {QString::fromLatin1(huge.url("")), 3000}), "");

    // Over TLS by default, where the service offers it.
    EXPECT_TRUE(PublicIpService{}.site.startsWith("https://"));
    LoopbackHttpServer secure([](const QByteArray&) { return LoopbackHttpServer::answer("{\"ip\":\"192.0.2.9\"}"); },
                              LoopbackHttpServer::Tls::On);
    // The transport does not know the server's certificate, so the TLS request fails. After
    // setCaFile names that certificate, the same request succeeds.
    EXPECT_EQ(GetPublicIpAddress(http, {QString::fromLatin1(secure.url("")), 3000}), "");  // not trusted
    QTemporaryDir dir;
    QFile pem(dir.filePath("ca.pem"));
    ASSERT_TRUE(pem.open(QIODevice::WriteOnly));
    pem.write(secure.certificatePem());
    pem.close();
    http.setCaFile(pem.fileName());
    EXPECT_EQ(GetPublicIpAddress(http, {QString::fromLatin1(secure.url("")), 3000}), "192.0.2.9");

    // A service that never answers cannot hold the refresh past the time-out.
    LoopbackHttpServer silent([](const QByteArray&) { return QByteArray(); });
    t.restart();
    EXPECT_EQ(GetPublicIpAddress(http, {QStringLiteral("http://127.0.0.1:%1").arg(silent.port()), 300}), "");
    EXPECT_LT(t.elapsed(), 2000);
}

TEST(SysInfo, WindowsVersionFromHostVersionText)
{
    struct Case {
        const char* version;
        const char* text;
        int major;
        const char* name;
    };
    // Programs are told 6.2 on 6.2 and later, so those take the management query's numbers.
    const Case cases[] = {
        {"10.0.19045", "10.0.19045", 10, "Windows 10"},
        {"10.0.21999", "10.0.21999", 10, "Windows 10"},
        {"10.0.22000", "10.0.22000", 10, "Windows 11"},
        {"10.1.100", "10.1.100", 10, "Windows 11"},
        {"6.3.9600", "6.3.9600", 6, "Windows 8.1"},
        {"6.2.9200", "6.2.9200", 6, "Windows 8"},
        {"6.1.7601", "6.1.7601", 6, "Windows 7"},
        {"6.0.6002", "6.0.6002", 6, "Windows Vista"},
        {"5.2.3790", "5.2.3790", 5, "Windows 8"},
        {"5.1.2600", "5.1.2600", 5, "Windows XP"},
        {"5.0.2195", "5.0.2195", 5, "Windows 2000"},
        {"4.0.1381", "4.0.1381", 4, "Windows NT"},
        {"4.10.1998", "4.10.1998", 4, "Windows 98"},
        {"4.90.3000", "4.90.3000", 4, "Windows ME"},
        {"300.0.1", "300.0.1", 44, "Windows 8"},  // low 8 bits of the major number
        {"10.0", "6.2.9200", 6, "Windows 8"},     // the query reads no minor part
        {"junk", "?.?", 0, ""},
    };
    for (const Case& c : cases) {
        const WindowsVersionFacts f = windowsVersionFacts(QString::fromLatin1(c.version), true);
        EXPECT_EQ(GetWindowsVersionText(f), c.text) << c.version;
        EXPECT_EQ(GetWindowsMajorVersion(f), c.major) << c.version;
        EXPECT_EQ(GetWindowsName(f), c.name) << c.version;
    }
}

TEST(SysInfo, WindowsNameTableAndManagementQuery)
{
    using V = WindowsVersionFacts::VersionEx;
    // Builds facts from a classic answer and an optional list of management-query texts, so each
    // path can be set up directly.
    const auto facts = [](V v, std::optional<QStringList> wmi = std::nullopt) {
        WindowsVersionFacts f;
        f.versionEx = v;
        f.wmiVersions = wmi;
        return f;
    };
    // Platform 1 with 4.0 is Windows 95, and 4.10 is 98SE with service pack " A" and 98 otherwise.
    // Another platform-1 version gives "Windows" plus its major number, and platform 3 gives "".
    EXPECT_EQ(GetWindowsName(facts(V{1, 4, 0, 950, {}})), "Windows 95");
    EXPECT_EQ(GetWindowsName(facts(V{1, 4, 10, 2222, " A"})), "Windows 98SE");
    EXPECT_EQ(GetWindowsName(facts(V{1, 4, 10, 1998, " B"})), "Windows 98");
    EXPECT_EQ(GetWindowsName(facts(V{1, 5, 3, 0, {}})), "Windows 5");
    EXPECT_EQ(GetWindowsName(facts(V{3, 10, 0, 0, {}})), "");
    // 6.2 with a failed query: the version call's numbers.
    const WindowsVersionFacts failed = facts(V{2, 6, 2, 9200, {}});
    EXPECT_EQ(GetWindowsName(failed), "Windows 8");
    EXPECT_EQ(GetWindowsVersionText(failed), "6.2.9200");
    EXPECT_EQ(GetWindowsMajorVersion(failed), 6);
    EXPECT_EQ(GetWindowsVersionText(WindowsVersionFacts{}), "?.?");
    EXPECT_EQ(GetWindowsName(WindowsVersionFacts{}), "");

    qint32 major = 0, minor = 0, build = 0;
    // A failed query still sets every output to -1 first.
    EXPECT_FALSE(GetWmiOsVersion(failed, major, minor, build));
    EXPECT_EQ(major, -1);
    // Objects are read until one completes all three numbers.
    EXPECT_TRUE(GetWmiOsVersion(facts(V{}, QStringList{"x.y", "10.0.22631"}), major, minor, build));
    EXPECT_EQ(QList<qint32>({major, minor, build}), QList<qint32>({10, 0, 22631}));
    // A text with a fourth part leaves the build unread (-1) and the call false.
    EXPECT_FALSE(GetWmiOsVersion(facts(V{}, QStringList{"10.0.19045.3803"}), major, minor, build));
    EXPECT_EQ(QList<qint32>({major, minor, build}), QList<qint32>({10, 0, -1}));
    // A lone number is read as the build, and the major and minor numbers stay -1.
    EXPECT_FALSE(GetWmiOsVersion(facts(V{}, QStringList{"22631"}), major, minor, build));
    EXPECT_EQ(QList<qint32>({major, minor, build}), QList<qint32>({-1, -1, 22631}));
}

TEST(SysInfo, WindowsAnswersComeFromTheHostSettings)
{
    qvn::testing::TempEnv env;
    HostStore host(env.hostRoot());
    // A fresh host starts at 10.0.19045 on 64-bit, so WOW64 is reported. Writing WindowsVersion
    // and Is64Bit under the host key changes every answer, and the build 7601 comes through the
    // management query.
    EXPECT_EQ(GetWindowsVersionText(host), "10.0.19045");
    EXPECT_EQ(GetWindowsName(host), "Windows 10");
    EXPECT_TRUE(RunningUnderWow64(host));

    ASSERT_EQ(host.registry().setString("HKLM\\SOFTWARE\\QuorvaneHost", "WindowsVersion", "6.1.7601"), 0);
    ASSERT_EQ(host.registry().setValue("HKLM\\SOFTWARE\\QuorvaneHost", "Is64Bit", RegValue::makeDWord(0)), 0);
    EXPECT_EQ(GetWindowsMajorVersion(host), 6);
    EXPECT_EQ(GetWindowsName(host), "Windows 7");
    EXPECT_FALSE(RunningUnderWow64(host));
    qint32 major, minor, build;
    EXPECT_TRUE(GetWmiOsVersion(host, major, minor, build));
    EXPECT_EQ(build, 7601);
}

TEST(SysInfo, TheShownSystemIsTheRealOneUnlessTheHostNamesAVersion)
{
    const struct {
        QByteArray text;
        const char* name;
    } cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nVERSION=\"12 (bookworm)\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"# comment\nNAME=Fedora\nVERSION='39 (Workstation Edition)'\n", "Fedora 39 (Workstation Edition)"},
        {"NAME=\"Quote \\\"Linux\\\"\"\r\n", "Quote \"Linux\""},
        {"ID=arch\nBUILD_ID=rolling\n", ""},
        {"", ""},
    };
    // PRETTY_NAME wins. Without it, NAME and VERSION are joined by a space. Comment lines and
    // single quotes are handled, escaped quotes inside double quotes are unescaped, a carriage
    // return before the newline is dropped, and ID lines alone give "".
    for (const auto& c : cases)
        EXPECT_EQ(osReleaseName(c.text), c.name) << c.text.constData();

    qvn::testing::TempEnv env;
    HostStore host(env.hostRoot());
    // A fresh host names no Windows version, so the shown name and version are the real system's,
    // from os-release and uname's release.
    EXPECT_FALSE(host.windowsVersionSet());
    EXPECT_EQ(GetShownSystemName(host), GetOsName());
    EXPECT_EQ(GetShownSystemVersion(host), GetOsVersionText());
    EXPECT_FALSE(GetOsName().startsWith("Windows"));
    utsname u{};
    ASSERT_EQ(uname(&u), 0);
    EXPECT_EQ(GetOsVersionText(), QString::fromLocal8Bit(u.release));
    // The logic that depends on the version still sees the emulated one.
    EXPECT_EQ(GetWindowsMajorVersion(host), 10);

    // Once the host names a version, the shown name and version follow it.
    ASSERT_EQ(host.registry().setString("HKLM\\SOFTWARE\\QuorvaneHost", "WindowsVersion", "6.1.7601"), 0);
    EXPECT_EQ(GetShownSystemName(host), "Windows 7");
    EXPECT_EQ(GetShownSystemVersion(host), "6.1.7601");
}

TEST(SysInfo, LocalAddressIsTheFirstUpNonLoopbackIpv4)
{
    sockaddr_in a[4] = {};
    const char* addrs[] = {"127.0.0.1", "10.0.0.1", "192.168.1.20", "10.1.1.1"};
    for (int i = 0; i < 4; ++i) {
        a[i].sin_family = AF_INET;
        inet_pton(AF_INET, addrs[i], &a[i].sin_addr);
    }
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    ifaddrs eth2{}, wlan{}, eth1v6{}, noaddr{}, eth0{}, lo{};
    lo = {&eth0, const_cast<char*>("lo"), IFF_UP | IFF_LOOPBACK, (sockaddr*)&a[0], nullptr, {}, nullptr};
    eth0 = {&noaddr, const_cast<char*>("eth0"), 0, (sockaddr*)&a[1], nullptr, {}, nullptr};  // down
    noaddr = {&eth1v6, const_cast<char*>("tun0"), IFF_UP, nullptr, nullptr, {}, nullptr};
    eth1v6 = {&wlan, const_cast<char*>("eth1"), IFF_UP, (sockaddr*)&v6, nullptr, {}, nullptr};
    wlan = {&eth2, const_cast<char*>("wlan0"), IFF_UP, (sockaddr*)&a[2], nullptr, {}, nullptr};
    eth2 = {nullptr, const_cast<char*>("eth2"), IFF_UP, (sockaddr*)&a[3], nullptr, {}, nullptr};
    EXPECT_EQ(firstLocalIpv4(&lo), "192.168.1.20");
    // Starting at eth0 skips lo and still reaches wlan0. Cutting lo's next pointer leaves only
    // loopback, which gives "".
    EXPECT_EQ(firstLocalIpv4(&eth0), "192.168.1.20");
    EXPECT_EQ(firstLocalIpv4(nullptr), "");
    lo.ifa_next = nullptr;
    EXPECT_EQ(firstLocalIpv4(&lo), "");

    // The machine may have no suitable interface, so either empty text or a dotted address is
    // accepted.
    const QString real = GetLocalIpAddress();
    EXPECT_TRUE(real.isEmpty() || isDottedIpv4(real)) << real.toStdString();
}

TEST(SysInfo, ThisMachine)
{
    EXPECT_EQ(GetPcName(), QSysInfo::machineHostName());
    EXPECT_FALSE(GetLogonUserName().isEmpty());

    QFile meminfo("/proc/meminfo");
    ASSERT_TRUE(meminfo.open(QIODevice::ReadOnly | QIODevice::Text));
    const QByteArray first = meminfo.readLine();  // "MemTotal:  16314412 kB"
    ASSERT_TRUE(first.startsWith("MemTotal:"));
    // The kB figure after "MemTotal:" is its first word. GetTotalMemoryMb must equal it divided by
    // 1024 and truncated, so 16314412 kB gives 15932 MB.
    const quint64 kb = first.mid(9).trimmed().split(' ').value(0).toULongLong();
    EXPECT_EQ(GetTotalMemoryMb(), kb / 1024);

    QElapsedTimer t;
    t.start();
    // The reading must take under 400 ms, which leaves room for the 50 ms counter measurement, and
    // must land between 100 MHz and 10 GHz.
    const double mhz = GetCpuSpeedMhz();
    EXPECT_LT(t.elapsed(), 400);
    EXPECT_GT(mhz, 100.0);
    EXPECT_LT(mhz, 10000.0);
}

TEST(SysInfo, CpuInfoText)
{
    const QByteArray text = "processor\t: 0\n"
                            "model name\t: Some CPU @ 2.10GHz\n"
                            "cpu MHz\t\t: 2096.011\n"
                            "flags\t\t: fpu tsc constant_tsc nonstop_tsc\n"
                            "processor\t: 1\n"
                            "cpu MHz\t\t: 3000.5\n";
    // cpuInfoMhz returns the first processor's figure, 2096.011, not 3000.5. Flags match only as
    // whole words, so "constant" is not found inside "constant_tsc". Text with no "cpu MHz" line
    // gives 0.
    EXPECT_DOUBLE_EQ(cpuInfoMhz(text), 2096.011);
    EXPECT_TRUE(cpuInfoHasFlag(text, "constant_tsc"));
    EXPECT_FALSE(cpuInfoHasFlag(text, "constant"));
    EXPECT_EQ(cpuInfoMhz("processor : 0\nBogoMIPS : 50.00\n"), 0.0);
}
