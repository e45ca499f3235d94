// Times each program's start to its first window, beside a minimal Qt
// Widgets program showing one window, measured in turns in the same run.
// The programs run under an X server of the benchmark's own (Xvfb, a free
// display), with a host store copied from testing/hosts/basic and user
// folders of their own; a program's window counts as shown when the X
// server maps it (a top-level window's MapNotify). Each program is ended
// once its window is there.
//
//   bench_programstart [rounds [program...]]   (run it under dbus-run-session for a bus)
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

namespace {

// Xvfb on a display it picks itself (-displayfd).
struct XServer {
    pid_t pid = -1;
    int display = -1;

    bool start()
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return false;
        pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
                     "tcp", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        char buf[32] = {};
        size_t got = 0;
        while (got < sizeof buf - 1) {
            const ssize_t n = ::read(fds[0], buf + got, sizeof buf - 1 - got);
            if (n <= 0 || buf[got + size_t(n) - 1] == '\n') {
                got += n > 0 ? size_t(n) : 0;
                break;
            }
            got += size_t(n);
        }
        ::close(fds[0]);
        display = got ? std::atoi(buf) : -1;
        return display >= 0;
    }
    ~XServer()
    {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

struct Program {
    QString name;
    QString path;
    std::vector<double> ms;
    std::vector<double> cpuMs;
};

// The processor time the process has used so far, all its threads, in ms
// (the scheduler's own count, in nanoseconds).
double cpuMsOf(qint64 pid)
{
    double ns = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks.filePath(task) + QStringLiteral("/schedstat"));
        if (f.open(QIODevice::ReadOnly))
            ns += f.readAll().split(' ').value(0).toDouble();
    }
    return ns / 1e6;
}

struct Start {
    double ms = -1;     // wall time to the window
    double cpuMs = -1;  // processor time the program used until then
};

// Milliseconds from the start of the process to the map of a top-level
// window, and the processor time it took; -1 when none came within the
// time limit.
Start timeToFirstWindow(xcb_connection_t* c, const QString& path, const QProcessEnvironment& env)
{
    // Events of an earlier run are done with.
    while (xcb_generic_event_t* e = xcb_poll_for_event(c))
        free(e);
    QProcess p;
    p.setProcessEnvironment(env);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(path, {});
    Start start;
    double& ms = start.ms;
    const int fd = xcb_get_file_descriptor(c);
    while (ms < 0 && t.elapsed() < 30000) {
        pollfd pfd{fd, POLLIN, 0};
        ::poll(&pfd, 1, 50);
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
            if ((e->response_type & 0x7f) == XCB_MAP_NOTIFY && ms < 0) {
                ms = double(t.nsecsElapsed()) / 1e6;
                start.cpuMs = cpuMsOf(p.processId());
            }
            free(e);
        }
        if (p.state() == QProcess::NotRunning && ms < 0)
            break;
    }
    p.kill();
    p.waitForFinished(5000);
    // The server takes the windows down before the next run.
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    return start;
}

double least(std::vector<double> v)
{
    v.erase(std::remove(v.begin(), v.end(), -1.0), v.end());
    return v.empty() ? -1 : *std::min_element(v.begin(), v.end());
}

double median(std::vector<double> v)
{
    v.erase(std::remove(v.begin(), v.end(), -1.0), v.end());
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const QString bin = QFileInfo(QCoreApplication::applicationDirPath() + QStringLiteral("/../bin")).canonicalFilePath();

    XServer x;
    if (!x.start()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    const QByteArray display = ":" + QByteArray::number(x.display);
    xcb_connection_t* c = xcb_connect(display.constData(), nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "no connection to %s\n", display.constData());
        return 1;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);

    QTemporaryDir dir;
    const QString host = dir.path() + QStringLiteral("/host");
    QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-r"), QStringLiteral(QVN_SOURCE_DIR "/testing/hosts/basic"), host});
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("QVN_HOST_ROOT"), host);
    env.insert(QStringLiteral("HOME"), dir.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path() + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.path() + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path() + QStringLiteral("/run"));
    QDir().mkpath(dir.path() + QStringLiteral("/run"));
    QFile::setPermissions(dir.path() + QStringLiteral("/run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    std::vector<Program> programs = {{QStringLiteral("minimal Qt"), QCoreApplication::applicationDirPath() + QStringLiteral("/bench_minimalqt"), {}, {}}};
    // The programs named after the rounds, or all six.
    QStringList names;
    for (int i = 2; i < argc; ++i)
        names << QString::fromLocal8Bit(argv[i]);
    if (names.isEmpty())
        names = {QStringLiteral("caldera"), QStringLiteral("setwright"), QStringLiteral("vantor"),
                 QStringLiteral("hushbox"), QStringLiteral("sonprobe"), QStringLiteral("talkgate")};
    for (const QString& name : names)
        programs.push_back({name, bin + QLatin1Char('/') + name, {}, {}});

    // One warm-up run each (the page cache), then the rounds in turns.
    for (Program& p : programs)
        timeToFirstWindow(c, p.path, env);
    for (int r = 0; r < rounds; ++r) {
        for (Program& p : programs) {
            const Start s = timeToFirstWindow(c, p.path, env);
            p.ms.push_back(s.ms);
            p.cpuMs.push_back(s.cpuMs);
        }
    }

    std::printf("Start to first window (ms; median and least of %d runs), and the processor time\n"
                "the program used until then (median), beside the minimal Qt program measured in\n"
                "turns in the same run, display %s. On a busy machine the least and the processor\n"
                "time are the steadier figures: other work only ever adds to a start's wall time.\n\n",
                rounds, display.constData());
    const double base = median(programs[0].ms);
    const double baseLeast = least(programs[0].ms);
    const double baseCpu = median(programs[0].cpuMs);
    std::printf("%-12s %9s %7s %9s %7s %9s %7s\n", "program", "median", "ratio", "least", "ratio", "cpu", "ratio");
    for (const Program& p : programs) {
        const double m = median(p.ms);
        const double l = least(p.ms);
        const double cpu = median(p.cpuMs);
        if (m < 0)
            std::printf("%-12s %9s %7s\n", qPrintable(p.name), "no window", "-");
        else
            std::printf("%-12s %9.1f %7.2f %9.1f %7.2f %9.1f %7.2f\n", qPrintable(p.name), m, m / base, l,
                        l / baseLeast, cpu, cpu / baseCpu);
    }
    xcb_disconnect(c);
    return 0;
}
