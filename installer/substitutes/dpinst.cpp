// The driver package installer of the host store: installs every INF package
// of a folder ("/path <folder>") into the host's driver store and onto the
// devices it serves, or removes one package ("/u <inf>"). The other switches
// (/f /q /sa /sw /se /d) are accepted; it never shows a window. Exit status:
// 0 when every package was handled, 1 when one failed, 2 on a usage error.
#include <QCoreApplication>
#include <QTextStream>

#include "installer/substitutes/hostsetup.h"
#include "platform/hoststore/hoststore.h"

namespace {
bool driverFailed(unsigned code)
{
    return (code & qvn::hostsetup::DpFailedFlag) != 0 || ((code >> 16) & 0xFF) != 0;
}
}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QString folder, uninstall;
    for (int i = 0; i < args.size(); ++i) {
        const QString a = args[i].toLower();
        if (a == QLatin1String("/path") && i + 1 < args.size())
            folder = args[++i];
        else if (a == QLatin1String("/u") && i + 1 < args.size())
            uninstall = args[++i];
    }
    QTextStream err(stderr);
    if (folder.isEmpty() == uninstall.isEmpty()) {
        err << "usage: " << QCoreApplication::applicationName()
            << " [/f /q /sa /sw /se] (/path <package folder> | [/d] /u <inf file>)\n";
        return 2;
    }
    qvn::HostStore host(qvn::HostStore::defaultRoot());
    QString failure;
    const unsigned code = uninstall.isEmpty()
                              ? qvn::hostsetup::installDriverFolder(host, folder, &failure)
                              : qvn::hostsetup::uninstallDriverInf(host, uninstall, &failure);
    err << QCoreApplication::applicationName() << ": result 0x" << QString::number(code, 16) << "\n";
    if (driverFailed(code) && !failure.isEmpty())
        err << QCoreApplication::applicationName() << ": " << failure << "\n";
    return driverFailed(code) ? 1 : 0;
}
