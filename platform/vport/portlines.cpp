#include "platform/vport/portlines.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/hoststore/hoststore.h"
#include "platform/vport/linechannel.h"
#include "platform/vport/ptyportkit.h"

namespace qvn {

namespace {

// The device entry of the kit's port comName.
QString virtualPortKey(const QString& comName)
{
    return QLatin1String(PtyPortKit::EnumBranch) + QLatin1Char('\\') + comName.trimmed().toUpper();
}

// Writes the bytes to the Unix socket at `path`, each step within the time
// limit. A plain socket keeps the network library (and what it loads) out of
// every program that opens a serial port.
bool writeToLocalSocket(const QString& path, const QByteArray& bytes, int timeoutMs)
{
    const std::optional<sockaddr_un> address = unixSocketAddress(path);
    if (!address)
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // The send time-out bounds the connect (a full backlog) as well as the writes.
    const timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    bool ok = ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) == 0 &&
              ::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0;
    for (qsizetype sent = 0; ok && sent < bytes.size();) {
        const ssize_t n = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n > 0)
            sent += n;
        else if (n < 0 && errno == EINTR)
            continue;
        else
            ok = false;
    }
    ::close(fd);
    return ok;
}

}  // namespace

bool KitOwnerHoldsNode(qint64 pid, const QString& node)
{
    if (pid <= 0 || (::kill(pid_t(pid), 0) != 0 && errno == ESRCH))
        return false;
    if (node.isEmpty())
        return true;
    const QString dir = QStringLiteral("/proc/%1/fd").arg(pid);
    if (!QFileInfo(dir).isReadable())
        return true;
    for (const QFileInfo& fi : QDir(dir).entryInfoList(QDir::System | QDir::NoDotAndDotDot))
        if (fi.symLinkTarget() == node)
            return true;
    return false;
}

bool VirtualPortOwnerAlive(const HostStore& host, const QString& comName, const QString& node)
{
    const QString key = virtualPortKey(comName);
    const auto pid = host.registry().value(key, QStringLiteral("OwnerPid"));
    if (!pid || pid->type() != RegType::DWord)
        return true;
    if (host.registry().stringValue(key, QStringLiteral("Node")) != node)
        return true;
    return KitOwnerHoldsNode(qint64(pid->dword()), node);
}

bool SendVirtualPortLines(const HostStore& host, const QString& comName, bool dtr, bool rts)
{
    const QString name = comName.trimmed().toUpper();
    if (!name.startsWith(QLatin1String("COM")))
        return false;
    const QString channel = host.registry().stringValue(virtualPortKey(name), QStringLiteral("LineChannel"));
    if (channel.isEmpty())
        return false;
    const QByteArray line = name.toLatin1() + " DTR " + (dtr ? "1" : "0") + "\n" + name.toLatin1() +
                            " RTS " + (rts ? "1" : "0") + "\n";
    return writeToLocalSocket(channel, line, 500);
}

}  // namespace qvn
