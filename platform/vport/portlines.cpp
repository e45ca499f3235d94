#include "platform/vport/portlines.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <cerrno>
#include <csignal>

#include "platform/hoststore/hoststore.h"
#include "platform/vport/ptyportkit.h"

namespace qvn {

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
    const QString key =
        QLatin1String(PtyPortKit::EnumBranch) + QLatin1Char('\\') + comName.trimmed().toUpper();
    const auto pid = host.registry().value(key, QStringLiteral("OwnerPid"));
    if (!pid || pid->type != RegType::DWord)
        return true;
    if (host.registry().stringValue(key, QStringLiteral("Node")) != node)
        return true;
    return KitOwnerHoldsNode(qint64(pid->dword), node);
}

bool SendVirtualPortLines(const HostStore& host, const QString& comName, bool dtr, bool rts)
{
    const QString name = comName.trimmed().toUpper();
    if (!name.startsWith(QLatin1String("COM")))
        return false;
    const QString channel = host.registry().stringValue(
        QLatin1String(PtyPortKit::EnumBranch) + QLatin1Char('\\') + name, QStringLiteral("LineChannel"));
    if (channel.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(channel);
    if (!socket.waitForConnected(500))
        return false;
    const QByteArray line = name.toLatin1() + " DTR " + (dtr ? "1" : "0") + "\n" + name.toLatin1() +
                            " RTS " + (rts ? "1" : "0") + "\n";
    socket.write(line);
    const bool sent = socket.waitForBytesWritten(500);
    socket.disconnectFromServer();
    return sent;
}

}  // namespace qvn
