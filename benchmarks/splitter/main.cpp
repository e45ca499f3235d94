// Round trips of small messages through one splitter hop, beside the same
// through a plain socat pseudo-terminal relay, in the same run.
//
//   splitlatency [messages]
//
// Both set-ups cross two pseudo-terminals each way with one relay between:
//   splitter: program -> virtual radio port (the kit) -> splitter -> interface
//             port -> echo, and back;
//   socat:    program -> pty A -> socat -> pty B -> echo, and back.
// The splitter runs in a process of its own (this program, started again), as
// socat does; the program and the echo are threads of this one with plain
// blocking reads and writes.
// After the round trips each set-up carries 64 kB in flight, which must come
// back whole. Prints the medians, the ratio and the 64 kB results.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "diagnostics/splitter/splitengine.h"
#include "platform/dialogs.h"
#include "platform/hoststore/devicestore.h"
#include "platform/hoststore/hoststore.h"
#include "platform/serial/qtserialport.h"
#include "platform/vport/ptyportkit.h"

using namespace qvn;
using Clock = std::chrono::steady_clock;

namespace {

class YesDialogs final : public Dialogs {
public:
    int messageBox(QWidget*, const QString& text, const QString&, unsigned) override
    {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
        return id::Yes;
    }
    std::optional<QString> inputQuery(QWidget*, const QString&, const QString&, const QString&, unsigned) override
    {
        return std::nullopt;
    }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&, const QString&) override
    {
        return {};
    }
    QString openFileName(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
};

void makeRaw(int fd)
{
    termios t{};
    if (::tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        ::tcsetattr(fd, TCSANOW, &t);
    }
}

// Reads exactly n bytes (blocking with poll); false on time-out.
bool readExactly(int fd, char* buf, size_t n, int timeoutMs)
{
    size_t got = 0;
    while (got < n) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return false;
        const ssize_t r = ::read(fd, buf + got, n - got);
        if (r > 0)
            got += size_t(r);
        else if (r < 0 && errno != EAGAIN && errno != EINTR)
            return false;
    }
    return true;
}

bool writeAll(int fd, const char* buf, size_t n)
{
    size_t done = 0;
    while (done < n) {
        const ssize_t w = ::write(fd, buf + done, n - done);
        if (w > 0) {
            done += size_t(w);
            continue;
        }
        if (w < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, 100);
    }
    return true;
}

// Sends back everything read from fd until stop.
void echo(int fd, const std::atomic<bool>& stop)
{
    char buf[4096];
    while (!stop) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const ssize_t r = ::read(fd, buf, sizeof buf);
        if (r > 0)
            writeAll(fd, buf, size_t(r));
    }
}

struct Result {
    std::vector<double> us;  // round-trip times
    int lost = 0;            // round trips that did not come back
    bool bulkWhole = false;  // 64 kB in flight came back whole
    double percentile(int p)
    {
        if (us.empty())
            return 0;
        std::sort(us.begin(), us.end());
        return us[std::min(us.size() - 1, us.size() * size_t(p) / 100)];
    }
};

// Round trips of 8 bytes through fd (whose far end echoes).
void roundTrips(int fd, int count, bool record, Result& r)
{
    static int serial = 0;
    char msg[8], back[8];
    for (int i = 0; i < count; ++i, ++serial) {
        for (int k = 0; k < 8; ++k)
            msg[k] = char(serial * 8 + k);
        const auto t0 = Clock::now();
        if (!writeAll(fd, msg, 8) || !readExactly(fd, back, 8, 2000) || std::memcmp(msg, back, 8) != 0) {
            ++r.lost;
            continue;
        }
        if (record)
            r.us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
}

// 64 kB in flight at once through fd.
bool bulk(int fd)
{
    std::vector<char> out(64 * 1024), got(out.size());
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = char((i * 31) % 251);
    std::thread writer([&] { writeAll(fd, out.data(), out.size()); });
    const bool whole = readExactly(fd, got.data(), got.size(), 10000) && got == out;
    writer.join();
    return whole;
}

// A set-up: the program's end, an echo thread on the far end.
struct Path {
    int fd = -1;      // the program's end
    int farEnd = -1;  // echoed
    std::atomic<bool> stop{false};
    std::thread echoer;
    void start() { echoer = std::thread([this] { echo(farEnd, stop); }); }
    ~Path()
    {
        stop = true;
        if (echoer.joinable())
            echoer.join();
        if (fd >= 0)
            ::close(fd);
    }
};

// The splitter as Caldera runs it, in a process of its own: makes the split
// of COM3 onto the virtual radio port COM6, says "READY <node>" and forwards
// until its standard input closes.
int serve(const QString& hostRoot)
{
    HostStore host(hostRoot);
    PtyPortKit kit(host);
    if (!kit.load() || !kit.apiInit()) {
        std::fprintf(stderr, "the kit does not start\n");
        return 1;
    }
    YesDialogs dialogs;
    QtSerialPortFactory serial(host);
    caldera::SplitEngine engine(1, &kit, &serial, dialogs, host);
    engine.names = {QStringLiteral("COM3"), QStringLiteral("COM6"), QStringLiteral("COM8"), QStringLiteral("COM9"),
                    false};
    engine.PortsCreateAndAttach();
    if (!engine.AllPortsReady()) {
        std::fprintf(stderr, "the split was not made\n");
        return 1;
    }
    std::printf("READY %s\n", qPrintable(kit.nodeOf(QStringLiteral("COM6"))));
    std::fflush(stdout);
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char c[64];
        if (::read(0, c, sizeof c) <= 0)
            QCoreApplication::quit();
    });
    QCoreApplication::exec();
    caldera::SplitWaits = {1, 1, 1, 1, 1, 1};
    engine.PortsDetachAndRemove(false);
    return 0;
}

// The splitter's path: the interface is a pseudo-terminal whose far end
// echoes; the program opens the virtual radio port.
bool startSplitter(const QString& hostRoot, QProcess& splitter, int& interfaceSlave, Path& path)
{
    HostStore host(hostRoot);
    char name[256] = {};
    if (::openpty(&path.farEnd, &interfaceSlave, name, nullptr, nullptr) != 0)
        return false;
    makeRaw(interfaceSlave);
    host.devices().setComName(QString::fromLocal8Bit(name), QStringLiteral("COM3"));
    splitter.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    splitter.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--serve"), hostRoot});
    QByteArray line;
    QElapsedTimer t;
    t.start();
    while (!line.endsWith('\n') && t.elapsed() < 10000 && splitter.waitForReadyRead(10000))
        line += splitter.readAll();
    if (!line.startsWith("READY ")) {
        std::fprintf(stderr, "the splitter did not start: %s\n", line.constData());
        return false;
    }
    path.fd = ::open(line.mid(6).trimmed().constData(), O_RDWR | O_NOCTTY);
    if (path.fd < 0)
        return false;
    ::usleep(300000);  // the kit sees the open and allows it
    path.start();
    return true;
}

// The baseline: socat relaying between two pseudo-terminals.
bool startSocat(const QString& folder, QProcess& socat, Path& path)
{
    const QString a = folder + QStringLiteral("/a"), b = folder + QStringLiteral("/b");
    socat.start(QStringLiteral("socat"), {QStringLiteral("pty,raw,echo=0,link=") + a,
                                          QStringLiteral("pty,raw,echo=0,link=") + b});
    if (!socat.waitForStarted(3000)) {
        std::fprintf(stderr, "socat does not start (scripts/install-deps.sh installs it)\n");
        return false;
    }
    QElapsedTimer t;
    t.start();
    while (!(QFileInfo::exists(a) && QFileInfo::exists(b)) && t.elapsed() < 3000)
        ::usleep(10000);
    path.fd = ::open(a.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    path.farEnd = ::open(b.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    if (path.fd < 0 || path.farEnd < 0) {
        std::fprintf(stderr, "socat's terminals do not open\n");
        return false;
    }
    makeRaw(path.fd);
    makeRaw(path.farEnd);
    path.start();
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 2 && std::strcmp(argv[1], "--serve") == 0)
        return serve(QString::fromLocal8Bit(argv[2]));
    const int messages = argc > 1 ? std::max(10, std::atoi(argv[1])) : 1000;

    QTemporaryDir dir;
    const QString hostRoot = dir.path() + QStringLiteral("/host");
    {
        HostStore host(hostRoot);
        QDir().mkpath(host.windowsFolder() + QStringLiteral("system32/drivers"));
        QFile(host.windowsFolder() + QLatin1String(PtyPortKit::DriverFile)).open(QIODevice::WriteOnly);
    }

    // Both paths stand at once and take turns, 50 round trips at a time, so
    // that both see the same load of the machine.
    QProcess socat, splitter;
    Path relayPath, splitPath;
    int interfaceSlave = -1;
    if (!startSocat(dir.path(), socat, relayPath) || !startSplitter(hostRoot, splitter, interfaceSlave, splitPath))
        return 1;
    Result split, relay;
    roundTrips(relayPath.fd, 50, false, relay);
    roundTrips(splitPath.fd, 50, false, split);
    for (int done = 0; done < messages; done += 50) {
        roundTrips(relayPath.fd, std::min(50, messages - done), true, relay);
        roundTrips(splitPath.fd, std::min(50, messages - done), true, split);
    }
    relay.bulkWhole = bulk(relayPath.fd);
    split.bulkWhole = bulk(splitPath.fd);

    std::printf("round trips of 8 bytes: %d each, taking turns\n", messages);
    const auto line = [](const char* what, Result& r) {
        std::printf("%s median %.1f us, 90th percentile %.1f us, lost %d, 64 kB in flight %s\n", what,
                    r.percentile(50), r.percentile(90), r.lost, r.bulkWhole ? "whole" : "NOT whole");
    };
    line("socat relay (baseline):", relay);
    line("splitter hop:          ", split);
    std::printf("ratio (median splitter / socat): %.2f\n",
                relay.percentile(50) > 0 ? split.percentile(50) / relay.percentile(50) : 0.0);

    ::close(relayPath.fd);
    relayPath.fd = -1;
    ::close(splitPath.fd);
    splitPath.fd = -1;
    splitter.closeWriteChannel();
    splitter.waitForFinished(10000);
    socat.terminate();
    socat.waitForFinished(3000);
    ::close(interfaceSlave);
    return split.lost == 0 && split.bulkWhole ? 0 : 2;
}
