#include "platform/vport/ptyportkit.h"

#include "platform/vport/linechannel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QSysInfo>
#include <QPointer>
#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <pty.h>
#include <set>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include "platform/fdwrite.h"
#include "platform/hoststore/devicestore.h"
#include "platform/hoststore/hoststore.h"
#include "platform/vport/portlines.h"
#include "platform/vport/ptyspeed.h"

#ifndef TIOCPKT_IOCTL
#define TIOCPKT_IOCTL 64
#endif

namespace qvn {

QString kitErrorText(quint32 code)
{
    switch (code) {
    case kiterr::NotInitialised: return QStringLiteral("The virtual serial port driver is not installed.");
    case kiterr::PortExists: return QStringLiteral("The port already exists.");
    case kiterr::NameTaken: return QStringLiteral("The port name is used by another device.");
    case kiterr::CreateFailed: return QStringLiteral("The virtual port could not be created.");
    case kiterr::InvalidName: return QStringLiteral("Invalid port name.");
    case kiterr::AlreadyAttached: return QStringLiteral("The port is already attached.");
    case kiterr::PortInUse: return QStringLiteral("The port is in use.");
    case kiterr::NoSuchPort: return QStringLiteral("The port does not exist.");
    case kiterr::InvalidHandle: return QStringLiteral("Invalid port handle.");
    case kiterr::HostWriteFailed: return QStringLiteral("Access is denied.");
    default: return {};
    }
}

namespace {

int comNumber(const QString& name)
{
    static const QRegularExpression re(QStringLiteral("^COM([0-9]{1,4})$"),
                                       QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(name);
    if (!m.hasMatch())
        return 0;
    const int n = m.captured(1).toInt();
    return n >= 1 && n <= DeviceStore::MaxComNumber ? n : 0;
}

struct Line {
    qint32 baud = 0;
    int dataBits = 8;
    int parity = 0;
    int stopBits = 0;
    friend bool operator==(const Line&, const Line&) = default;
};

// The settings of the terminal fd; the rate as set, any rate (a program may
// ask for a rate that termios has no name for).
Line lineOf(int fd, const termios& t)
{
    Line l;
    l.baud = TerminalSpeed(fd);
    switch (t.c_cflag & CSIZE) {
    case CS5: l.dataBits = 5; break;
    case CS6: l.dataBits = 6; break;
    case CS7: l.dataBits = 7; break;
    default: l.dataBits = 8; break;
    }
    if (t.c_cflag & PARENB) {
        const bool odd = t.c_cflag & PARODD;
#ifdef CMSPAR
        if (t.c_cflag & CMSPAR)
            l.parity = odd ? 3 : 4;
        else
#endif
            l.parity = odd ? 1 : 2;
    }
    l.stopBits = (t.c_cflag & CSTOPB) ? 2 : 0;
    return l;
}

// Who holds the node open: the processes other than this one, and how many
// descriptors of programs lead to it (every process's that can be seen, this
// one's too, but not the kit's own hold, ownFd). Read afresh as the node's
// opens and closes are seen, since the kernel folds like events that come
// together into one.
struct NodeHolders {
    std::set<qint64> others;
    int descriptors = 0;
};

NodeHolders holdersOf(const QString& node, int ownFd)
{
    NodeHolders holders;
    const qint64 self = ::getpid();
    const QStringList procs = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& d : procs) {
        bool ok = false;
        const qint64 pid = d.toLongLong(&ok);
        if (!ok)
            continue;
        const QDir fds(QStringLiteral("/proc/") + d + QStringLiteral("/fd"));
        for (const QFileInfo& fi : fds.entryInfoList(QDir::System | QDir::NoDotAndDotDot)) {
            if (fi.symLinkTarget() != node)
                continue;
            if (pid == self && fi.fileName().toInt() == ownFd)
                continue;  // the kit's own hold
            if (pid != self)
                holders.others.insert(pid);
            ++holders.descriptors;
        }
    }
    return holders;
}

}  // namespace

struct PtyPortKit::Port {
    QString name;
    QString friendly;
    int master = -1;
    int slave = -1;
    QString node;
    int watch = -1;
    int opens = 0;               // opens of the node by programs, counted by inotify
    std::set<qint64> knownPids;  // processes already asked
    std::set<qint64> asking;     // processes whose open awaits its answer
    // DTR (0) and RTS (1) an asking process sent, given once it is allowed.
    std::map<qint64, std::array<int, 2>> heldLines;
    bool removePending = false;
    bool comDbClaimed = false;   // the kit set the port's bit in ComDB
    std::array<int, 2> lines{0, 0};  // DTR and RTS as last raised
    quint32 handle = 0;
    EventRoutine routine;
    QByteArray inQueue;
    QByteArray outPending;
    Line line;
    std::unique_ptr<QSocketNotifier> readNotifier;
    std::unique_ptr<QSocketNotifier> writeNotifier;
};

PtyPortKit::PtyPortKit(HostStore& host, QObject* parent) : QObject(parent), host_(host) {}

PtyPortKit::~PtyPortKit()
{
    apiClose();
}

QString PtyPortKit::libraryPath() const
{
    // The kit lives in this program; what it needs of the system is the
    // pseudo-terminal multiplexer.
    return QStringLiteral("/dev/ptmx");
}

bool PtyPortKit::load()
{
    const int fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool PtyPortKit::fail(quint32 code)
{
    lastError_ = code;
    return false;
}

bool PtyPortKit::apiInit()
{
    lastError_ = 0;
    // Ports a crashed kit left behind go even when the driver has gone since.
    removeStaleEntries();
    if (!QFileInfo::exists(host_.windowsFolder() + QLatin1String(DriverFile)))
        return fail(kiterr::NotInitialised);
    if (inotify_ < 0) {
        inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (inotify_ < 0)
            return fail(kiterr::NotInitialised);
        inotifyNotifier_ = std::make_unique<QSocketNotifier>(inotify_, QSocketNotifier::Read);
        connect(inotifyNotifier_.get(), &QSocketNotifier::activated, this, &PtyPortKit::onInotify);
    }
    if (!lineServer_) {
        // The line channel: reachable by this user only.
        lineServer_ = std::make_unique<LineChannel>(
            [this](const ucred& peer, const QList<QByteArray>& lines) { onLines(peer, lines); });
        const QString name = QStringLiteral("qvn-vport-%1-%2")
                                 .arg(::getpid())
                                 .arg(QUuid::createUuid().toString(QUuid::Id128).left(8));
        lineServer_->listen(name);
    }
    initialised_ = true;
    return true;
}

QString PtyPortKit::info() const
{
    return QStringLiteral("Virtual serial port kit over pseudo-terminals, %1 port(s)").arg(ports_.size());
}

void PtyPortKit::apiClose()
{
    while (!ports_.empty())
        destroy(ports_.back()->name);
    lineServer_.reset();
    inotifyNotifier_.reset();
    if (inotify_ >= 0)
        ::close(inotify_);
    inotify_ = -1;
    initialised_ = false;
}

PtyPortKit::Port* PtyPortKit::find(const QString& name) const
{
    for (const auto& p : ports_)
        if (p->name.compare(name, Qt::CaseInsensitive) == 0)
            return p.get();
    return nullptr;
}

PtyPortKit::Port* PtyPortKit::byHandle(quint32 handle) const
{
    if (handle == 0)
        return nullptr;
    for (const auto& p : ports_)
        if (p->handle == handle)
            return p.get();
    return nullptr;
}

QString PtyPortKit::nodeOf(const QString& name) const
{
    const Port* p = find(name);
    return p ? p->node : QString();
}

bool PtyPortKit::openPair(Port& p)
{
    char path[256] = {};
    termios raw{};
    cfmakeraw(&raw);
    cfsetspeed(&raw, B9600);
    // With EXTPROC set, the kernel tells the master (in packet mode) about
    // every change of the terminal settings.
    raw.c_lflag |= EXTPROC;
    if (::openpty(&p.master, &p.slave, path, &raw, nullptr) != 0) {
        p.master = p.slave = -1;
        return false;
    }
    ::fcntl(p.master, F_SETFL, ::fcntl(p.master, F_GETFL) | O_NONBLOCK);
    ::fcntl(p.master, F_SETFD, FD_CLOEXEC);
    ::fcntl(p.slave, F_SETFD, FD_CLOEXEC);
    int on = 1;
    ::ioctl(p.master, TIOCPKT, &on);
    p.node = QString::fromLocal8Bit(path);
    p.line = lineOf(p.slave, raw);
    p.opens = 0;
    p.knownPids.clear();
    if (inotify_ >= 0)
        p.watch = ::inotify_add_watch(inotify_, path, IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE);
    const QString name = p.name;
    p.readNotifier = std::make_unique<QSocketNotifier>(p.master, QSocketNotifier::Read);
    connect(p.readNotifier.get(), &QSocketNotifier::activated, this,
            [this, name] { onMasterReadable(name); });
    p.writeNotifier = std::make_unique<QSocketNotifier>(p.master, QSocketNotifier::Write);
    p.writeNotifier->setEnabled(false);
    connect(p.writeNotifier.get(), &QSocketNotifier::activated, this,
            [this, name] { onMasterWritable(name); });
    return true;
}

void PtyPortKit::closePair(Port& p)
{
    p.readNotifier.reset();
    p.writeNotifier.reset();
    if (p.watch >= 0 && inotify_ >= 0)
        ::inotify_rm_watch(inotify_, p.watch);
    p.watch = -1;
    if (p.slave >= 0)
        ::close(p.slave);
    if (p.master >= 0)
        ::close(p.master);
    p.slave = p.master = -1;
    p.outPending.clear();
}

bool PtyPortKit::registerPort(Port& p)
{
    DeviceStore& devices = host_.devices();
    if (devices.setComName(p.node, p.name) != 0)
        return false;
    const QString key = QLatin1String(EnumBranch) + QLatin1Char('\\') + p.name;
    RegistryStore& reg = host_.registry();
    // A number that ComDB holds already (for a device that is away) stays
    // held when the port goes: the kit releases only what it claimed.
    const int number = comNumber(p.name);
    p.comDbClaimed = !DeviceStore::comDbBit(devices.comDb(), number) && devices.claimComNumber(number) == 0;
    reg.setValue(key, QStringLiteral("ComDbClaimed"), RegValue::makeDWord(p.comDbClaimed ? 1 : 0));
    reg.setString(key, QStringLiteral("DeviceDesc"), p.friendly);
    reg.setString(key, QStringLiteral("FriendlyName"), p.friendly + QStringLiteral(" (") + p.name + QLatin1Char(')'));
    reg.setValue(key, QStringLiteral("Present"), RegValue::makeDWord(1));
    reg.setValue(key, QStringLiteral("DevNodeStatus"), RegValue::makeDWord(dn::DriverLoaded | dn::Started));
    reg.setValue(key, QStringLiteral("DeviceType"), RegValue::makeDWord(0x1B));
    reg.setString(key, QStringLiteral("Origin"), QStringLiteral("vport"));
    reg.setString(key, QStringLiteral("Node"), p.node);
    reg.setValue(key, QStringLiteral("OwnerPid"), RegValue::makeDWord(quint32(::getpid())));
    if (lineServer_ && lineServer_->isListening())
        reg.setString(key, QStringLiteral("LineChannel"), lineServer_->path());
    reg.setString(key + QStringLiteral("\\Device Parameters"), QStringLiteral("PortName"), p.name);
    return true;
}

void PtyPortKit::unregisterPort(Port& p)
{
    DeviceStore& devices = host_.devices();
    devices.removeComName(p.node);
    if (p.comDbClaimed)
        devices.releaseComNumber(comNumber(p.name));
    host_.registry().deleteKey(QLatin1String(EnumBranch) + QLatin1Char('\\') + p.name);
}

void PtyPortKit::removeStaleEntries()
{
    // Ports of a kit whose process ended without removing them.
    RegistryStore& reg = host_.registry();
    const QString branch = QLatin1String(EnumBranch);
    for (const QString& sub : reg.subKeys(branch)) {
        const QString key = branch + QLatin1Char('\\') + sub;
        const auto pid = reg.value(key, QStringLiteral("OwnerPid"));
        if (!pid || pid->type() != RegType::DWord)
            continue;
        const QString node = reg.stringValue(key, QStringLiteral("Node"));
        if (KitOwnerHoldsNode(qint64(pid->dword()), node))
            continue;
        // The node may belong to someone else by now: only a map entry that
        // still names this port goes.
        if (!node.isEmpty() &&
            host_.devices().comNameMap().value(node).trimmed().compare(sub, Qt::CaseInsensitive) == 0)
            host_.devices().removeComName(node);
        const auto claimed = reg.value(key, QStringLiteral("ComDbClaimed"));
        if (claimed && claimed->type() == RegType::DWord && claimed->dword() == 1)
            host_.devices().releaseComNumber(comNumber(sub));
        reg.deleteKey(key);
    }
}

bool PtyPortKit::createPort(const QString& name, const QString& friendlyName)
{
    lastError_ = 0;
    if (!initialised_)
        return fail(kiterr::NotInitialised);
    if (comNumber(name) == 0)
        return fail(kiterr::InvalidName);
    if (Port* old = find(name)) {
        // Wanted again: a removal that waited for the port's user is off.
        old->removePending = false;
        return fail(kiterr::PortExists);
    }
    if (!host_.devices().nodeForComName(name).isEmpty())
        return fail(kiterr::NameTaken);
    auto p = std::make_unique<Port>();
    p->name = name.toUpper();
    p->friendly = friendlyName;
    if (!openPair(*p))
        return fail(kiterr::CreateFailed);
    if (!registerPort(*p)) {
        closePair(*p);
        return fail(kiterr::HostWriteFailed);
    }
    ports_.push_back(std::move(p));
    return true;
}

quint32 PtyPortKit::attach(const QString& name, EventRoutine routine, int portNumber)
{
    Q_UNUSED(portNumber);
    lastError_ = 0;
    Port* p = find(name);
    if (!p)
        return fail(kiterr::NoSuchPort), 0;
    if (p->handle != 0)
        return fail(kiterr::AlreadyAttached), 0;
    p->handle = nextHandle_++;
    p->routine = std::move(routine);
    return p->handle;
}

qint32 PtyPortKit::inQueueBytes(quint32 handle)
{
    Port* p = byHandle(handle);
    if (!p)
        return fail(kiterr::InvalidHandle), 0;
    return qint32(p->inQueue.size());
}

QByteArray PtyPortKit::read(quint32 handle, qint32 count)
{
    Port* p = byHandle(handle);
    if (!p || count <= 0)
        return {};
    const QByteArray out = p->inQueue.left(count);
    p->inQueue.remove(0, out.size());
    updateReading(*p);
    return out;
}

bool PtyPortKit::write(quint32 handle, const QByteArray& data)
{
    Port* p = byHandle(handle);
    if (!p)
        return fail(kiterr::InvalidHandle);
    if (p->opens == 0)
        return true;  // no program holds the port: the bytes are gone
    p->outPending.append(data);
    onMasterWritable(p->name);
    return true;
}

void PtyPortKit::detach(quint32 handle)
{
    if (Port* p = byHandle(handle)) {
        p->handle = 0;
        p->routine = nullptr;
        p->inQueue.clear();
        updateReading(*p);
    }
}

int PtyPortKit::openCount(const QString& name)
{
    // Opens that have happened but are not yet counted are counted first.
    if (inotify_ >= 0)
        onInotify();
    const Port* p = find(name);
    return p ? p->opens : 0;
}

void PtyPortKit::updateReading(Port& p)
{
    // Nothing is taken from a program that waits to be allowed, nor while
    // the splitter has not read what waits.
    if (p.readNotifier)
        p.readNotifier->setEnabled(p.asking.empty() && p.inQueue.size() < InQueueLimit);
}

void PtyPortKit::lastClosed(Port& p)
{
    // What was on its way to the program that left reaches no later one.
    p.outPending.clear();
    if (p.writeNotifier)
        p.writeNotifier->setEnabled(false);
    if (p.slave >= 0)
        ::tcflush(p.slave, TCIFLUSH);
}

bool PtyPortKit::removePort(const QString& name)
{
    lastError_ = 0;
    Port* p = find(name);
    if (!p)
        return fail(kiterr::NoSuchPort);
    if (p->opens > 0) {
        p->removePending = true;
        return fail(kiterr::PortInUse);
    }
    destroy(name);
    return true;
}

void PtyPortKit::destroy(const QString& name)
{
    for (auto it = ports_.begin(); it != ports_.end(); ++it) {
        if ((*it)->name.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        std::unique_ptr<Port> p = std::move(*it);
        ports_.erase(it);
        unregisterPort(*p);
        closePair(*p);
        return;
    }
}

int PtyPortKit::raise(const QString& name, int event, quint32 value)
{
    Port* p = find(name);
    if (!p || !p->routine)
        return 0;
    // A copy: the routine may detach the port while it runs.
    EventRoutine routine = p->routine;
    return routine(event, value, 0);
}

void PtyPortKit::raiseLine(const QString& name, int which, int on)
{
    Port* p = find(name);
    if (!p)
        return;
    p->lines[which] = on;
    raise(name, which == 0 ? kitev::Dtr : kitev::Rts, quint32(on));
}

void PtyPortKit::dropLines(const QString& name)
{
    for (int which : {0, 1})
        if (Port* p = find(name); p && p->lines[which] != 0)
            raiseLine(name, which, 0);
}

void PtyPortKit::onMasterWritable(const QString& name)
{
    Port* p = find(name);
    if (!p || p->master < 0)
        return;
    if (!p->asking.empty()) {
        // Nothing reaches a program that waits to be allowed.
        if (p->writeNotifier)
            p->writeNotifier->setEnabled(false);
        return;
    }
    writePending(p->master, p->outPending);  // the rest goes once the program reads
    if (p->writeNotifier)
        p->writeNotifier->setEnabled(!p->outPending.isEmpty());
}

void PtyPortKit::onMasterReadable(const QString& name)
{
    Port* p = find(name);
    if (!p || p->master < 0)
        return;
    if (!p->asking.empty()) {
        // Waits for the answer (the notifier is on again once it is given).
        updateReading(*p);
        return;
    }
    QByteArray data;
    bool settingsChanged = false;
    char buf[4096];
    while (p->inQueue.size() + data.size() < InQueueLimit) {
        const ssize_t n = ::read(p->master, buf, sizeof buf);
        if (n > 0) {
            // Packet mode: a status byte first; 0 means data follows.
            if (buf[0] == 0)
                data.append(buf + 1, qsizetype(n - 1));
            else if (buf[0] & TIOCPKT_IOCTL)
                settingsChanged = true;
            if (size_t(n) < sizeof buf)
                break;  // all there was (the notifier comes again for more)
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    // A program that has opened the port is asked before anything read goes
    // on (the open and its first bytes may come together); when it is
    // refused, what was read goes with the old pair.
    const QString readFrom = p->node;
    if (inotify_ >= 0)
        onInotify();
    p = find(name);
    if (!p || p->node != readFrom)
        return;
    if (settingsChanged)
        checkLineSettings(name);
    p = find(name);
    if (!p)
        return;
    if (!data.isEmpty() && p->routine)
        p->inQueue.append(data);
    updateReading(*p);
    if (!data.isEmpty() && p->routine)
        raise(name, kitev::Data, quint32(data.size()));
}

void PtyPortKit::checkLineSettings(const QString& name)
{
    Port* p = find(name);
    if (!p || p->slave < 0)
        return;
    termios t{};
    if (::tcgetattr(p->slave, &t) != 0)
        return;
    const Line now = lineOf(p->slave, t);
    const Line was = p->line;
    p->line = now;
    if (now.baud != was.baud && now.baud > 0)
        raise(name, kitev::BaudRate, quint32(now.baud));
    if (now.dataBits != was.dataBits)
        raise(name, kitev::DataBits, quint32(now.dataBits));
    if (now.parity != was.parity)
        raise(name, kitev::Parity, quint32(now.parity));
    if (now.stopBits != was.stopBits)
        raise(name, kitev::StopBits, quint32(now.stopBits));
}

void PtyPortKit::onInotify()
{
    alignas(inotify_event) char buf[4096];
    struct Seen {
        int watch;
        quint32 mask;
    };
    std::vector<Seen> seen;
    for (;;) {
        const ssize_t n = ::read(inotify_, buf, sizeof buf);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            break;
        }
        for (ssize_t i = 0; i < n;) {
            const auto* ev = reinterpret_cast<const inotify_event*>(buf + i);
            seen.push_back({ev->wd, ev->mask});
            i += ssize_t(sizeof(inotify_event) + ev->len);
        }
    }
    for (const Seen& s : seen) {
        QString name;
        for (const auto& p : ports_)
            if (p->watch == s.watch)
                name = p->name;
        if (name.isEmpty())
            continue;
        if (s.mask & IN_OPEN) {
            Port* p = find(name);
            // At least the open just seen (its program may have gone again,
            // or be another user's, which cannot be seen).
            const NodeHolders holders = holdersOf(p->node, p->slave);
            p->opens = std::max(p->opens + 1, holders.descriptors);
            // Another process opening the port is asked about; the kit's own
            // process (a probe of the splitter, say) is not.
            qint64 newcomer = 0;
            for (qint64 pid : holders.others)
                if (!p->knownPids.count(pid))
                    newcomer = pid;
            if (newcomer != 0) {
                p->knownPids.insert(newcomer);
                // Until the answer, the port's data stays in the pseudo-terminal
                // and the newcomer's lines are held back.
                p->asking.insert(newcomer);
                updateReading(*p);
                const bool allowed = raise(name, kitev::OpenRequest, quint32(newcomer)) == 1;
                p = find(name);
                if (!p)
                    continue;
                p->asking.erase(newcomer);
                const auto held = p->heldLines.find(newcomer);
                std::array<int, 2> lines{-1, -1};
                if (held != p->heldLines.end()) {
                    lines = held->second;
                    p->heldLines.erase(held);
                }
                if (!allowed) {
                    // Hang the refused program up: the name moves to a new pair.
                    host_.devices().removeComName(p->node);
                    closePair(*p);
                    if (openPair(*p))
                        host_.devices().setComName(p->node, p->name);
                    host_.registry().setString(QLatin1String(EnumBranch) + QLatin1Char('\\') + p->name,
                                               QStringLiteral("Node"), p->node);
                    dropLines(name);  // its programs were hung up with it
                    continue;
                }
                if (p->asking.empty()) {
                    updateReading(*p);
                    onMasterWritable(name);
                }
                raise(name, kitev::Opened, 0);
                // Its held lines count only while it still has the port.
                p = find(name);
                if (p && (lines[0] >= 0 || lines[1] >= 0) &&
                    holdersOf(p->node, p->slave).others.count(newcomer)) {
                    if (lines[0] >= 0)
                        raiseLine(name, 0, lines[0]);
                    if (lines[1] >= 0)
                        raiseLine(name, 1, lines[1]);
                }
                continue;
            }
            raise(name, kitev::Opened, 0);
        }
        if (s.mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) {
            Port* p = find(name);
            p->opens = holdersOf(p->node, p->slave).descriptors;
            raise(name, kitev::Closed, 0);
            p = find(name);
            if (p && p->opens == 0) {
                p->knownPids.clear();
                p->heldLines.clear();
                lastClosed(*p);
                // As on a serial port, the lines drop when the last program
                // lets go of the port (or ends without lowering them).
                dropLines(name);
                p = find(name);
                if (p && p->removePending)
                    destroy(name);
            }
        }
    }
}

void PtyPortKit::onLines(const ucred& peer, const QList<QByteArray>& lines)
{
    // The sender is this user's (the channel checked), and must be this
    // process or one that holds the port open and was allowed to open it.
    // An open of the sender's that is not yet answered is asked first (the
    // sender opened the port before it sent its lines).
    const QPointer<LineChannel> channel(lineServer_.get());
    if (inotify_ >= 0)
        onInotify();
    if (!channel)
        return;
    const bool self = peer.pid == ::getpid();
    for (const QByteArray& text : lines) {
        const QList<QByteArray> words = text.trimmed().split(' ');
        if (words.size() != 3)
            continue;
        const QString name = QString::fromLatin1(words[0]);
        const QByteArray line = words[1];
        const QByteArray value = words[2];
        Port* p = find(name);
        if (!p || (line != "DTR" && line != "RTS") || (value != "0" && value != "1"))
            continue;
        const int which = line == "DTR" ? 0 : 1;
        if (!self) {
            if (!p->knownPids.count(peer.pid) || !holdersOf(p->node, p->slave).others.count(peer.pid))
                continue;
            if (p->asking.count(peer.pid)) {
                auto& held = p->heldLines.try_emplace(peer.pid, std::array<int, 2>{-1, -1}).first->second;
                held[which] = value == "1" ? 1 : 0;
                continue;
            }
        }
        raiseLine(name, which, value == "1" ? 1 : 0);
        if (!channel)
            return;
    }
}

}  // namespace qvn
