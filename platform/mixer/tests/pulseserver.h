#pragma once
// A PulseAudio server of a test's own: its own runtime folder and socket, no
// session bus (a server that finds another one there gives way to it), the
// modules the test names, killed when the object goes. A test can kill it
// and start it again at the same address, freeze it (SIGSTOP) and thaw it,
// and load and unload modules while it runs.
//
// "No session bus" must be an address that fails at once: without one,
// libdbus starts a bus for the X display and registers it there, so every
// later server of every test finds the first one on it and exits.

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <csignal>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <optional>

namespace qvn::testing {

class PulseServer {
public:
    PulseServer() = default;
    ~PulseServer() { stop(); }
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // A null sink of this name and description, as module arguments.
    static QString nullSink(const QString& name, const QString& description)
    {
        return QStringLiteral("module-null-sink sink_name=%1 sink_properties=\"device.description='%2'\"")
            .arg(name, description);
    }
    // A recording line fed by a sink's monitor.
    static QString remapSource(const QString& name, const QString& master, const QString& description)
    {
        return QStringLiteral("module-remap-source source_name=%1 master=%2 source_properties=\"device.description='%3'\"")
            .arg(name, master, description);
    }

    // A null sink and a recording line fed by its monitor ("<sink>_in"), as
    // the playing and recording ends of one loop.
    static QStringList sinkWithSource(const QString& sink, const QString& sinkDescription,
                                      const QString& sourceDescription)
    {
        return {nullSink(sink, sinkDescription),
                remapSource(sink + QStringLiteral("_in"), sink + QStringLiteral(".monitor"), sourceDescription)};
    }

    // Starts the server with these modules and waits until it takes
    // connections; false (with why) when there is no pulseaudio or it does
    // not come up.
    bool start(const QStringList& modules, QString* why = nullptr)
    {
        const QString exe = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        if (exe.isEmpty())
            return fail(why, QStringLiteral("no pulseaudio"));
        if (!dir_.isValid())
            return fail(why, QStringLiteral("no temporary folder"));
        QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir_.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir_.path() + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.path());
        env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), dir_.path());
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
        env.remove(QStringLiteral("PULSE_SERVER"));
        QStringList args{QStringLiteral("--daemonize=no"), QStringLiteral("--system=false"),
                         QStringLiteral("--exit-idle-time=-1"), QStringLiteral("-n"),
                         QStringLiteral("--log-level=error")};
        for (const QString& m : modules)
            args << QStringLiteral("-L") << m;
        // The socket last: once it takes connections, every sink and source
        // above is loaded.
        args << QStringLiteral("-L")
             << QStringLiteral("module-native-protocol-unix socket=%1 auth-anonymous=1").arg(socket());
        process_.setProcessEnvironment(env);
        process_.setProgram(exe);
        process_.setArguments(args);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start();
        if (!process_.waitForStarted(5000))
            return fail(why, QStringLiteral("pulseaudio did not start"));
        const QDeadlineTimer deadline(10000);
        // Waiting on the process (not a plain sleep) notices a server that
        // exits at once.
        while (!deadline.hasExpired() && process_.state() == QProcess::Running) {
            if (accepts(socket()))
                return true;
            process_.waitForFinished(50);
        }
        return fail(why, QStringLiteral("the sound server did not come up"));
    }

    // Stops the server's process where it stands (SIGSTOP), as a frozen
    // server does, and lets it go on (SIGCONT).
    void freeze() { signal(SIGSTOP); }
    void thaw() { signal(SIGCONT); }

    // Runs pactl against the server; its output, nothing when it fails.
    std::optional<QString> pactl(const QStringList& args) const
    {
        QProcess p;
        p.start(QStringLiteral("pactl"), QStringList{QStringLiteral("-s"), address()} + args);
        if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            return std::nullopt;
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }

    // Loads a module given as the start takes it ("name args..."); false
    // when pactl fails.
    bool load(const QString& module) const
    {
        const int space = module.indexOf(QLatin1Char(' '));
        QStringList args{QStringLiteral("load-module"), module.left(space)};
        if (space >= 0)
            args << module.mid(space + 1);
        return pactl(args).has_value();
    }

    // A sink's or source's index ("sinks", "sources"), from pactl's short
    // list; empty when there is no such device.
    QString deviceIndex(const QString& what, const QString& name) const
    {
        for (const QStringList& cells : shortList(what))
            if (cells.size() > 1 && cells[1] == name)
                return cells[0];
        return {};
    }

    // The indexes of the devices that clients play to ("sink-inputs") or
    // record from ("source-outputs"); the server's own streams (a remapped
    // source's) are left out.
    QStringList clientStreams(const QString& what) const
    {
        QStringList out;
        for (const QStringList& cells : shortList(what))
            if (cells.size() > 3 && cells[3].contains(QStringLiteral("native")))
                out << cells[1];
        return out;
    }

    // A sink's volume (its first channel), as pactl reads it ("Volume:
    // front-left: 32768 / ...").
    std::optional<qint64> sinkVolume(const QString& sink) const
    {
        const auto out = pactl({QStringLiteral("get-sink-volume"), sink});
        if (!out)
            return std::nullopt;
        const QStringList words = out->split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (int i = 0; i + 1 < words.size(); ++i)
            if (words[i].endsWith(QLatin1Char(':')) && words[i] != QStringLiteral("Volume:"))
                return words[i + 1].toLongLong();
        return std::nullopt;
    }

    void stop()
    {
        thaw();  // a frozen server is killed as well, but its socket goes only once it is gone
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
        QFile::remove(socket());
    }

    QString socket() const { return dir_.path() + QStringLiteral("/native"); }
    QString address() const { return QStringLiteral("unix:") + socket(); }
    QString runtimePath() const { return dir_.path(); }

    // Points this process's sound clients at this server (before their
    // first use).
    void useForThisProcess() const
    {
        qputenv("PULSE_RUNTIME_PATH", QFile::encodeName(runtimePath()));
        qputenv("PULSE_SERVER", address().toUtf8());
    }

private:
    // The rows of pactl's short list of what ("sinks", "sink-inputs", ...),
    // split at their tabs.
    QList<QStringList> shortList(const QString& what) const
    {
        QList<QStringList> rows;
        const auto out = pactl({QStringLiteral("list"), QStringLiteral("short"), what});
        for (const QString& row : out.value_or(QString()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            rows << row.split(QLatin1Char('\t'));
        return rows;
    }

    void signal(int sig)
    {
        if (process_.state() == QProcess::Running)
            ::kill(pid_t(process_.processId()), sig);
    }

    // Whether a unix socket at path takes a connection.
    static bool accepts(const QString& path)
    {
        const QByteArray name = QFile::encodeName(path);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        if (size_t(name.size()) >= sizeof addr.sun_path)
            return false;
        memcpy(addr.sun_path, name.constData(), size_t(name.size()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
        return ok;
    }

    static bool fail(QString* why, const QString& text)
    {
        if (why)
            *why = text;
        return false;
    }

    QTemporaryDir dir_;
    QProcess process_;
};

}  // namespace qvn::testing
