#include "platform/vport/portlines.h"

#include <QLocalSocket>

#include "platform/hoststore/hoststore.h"
#include "platform/vport/ptyportkit.h"

namespace qvn {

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
