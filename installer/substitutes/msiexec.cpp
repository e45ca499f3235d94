// Windows Installer of the host store for the kit's installer packages:
// "/i <package>" installs (placing the kit's driver files in the host's
// Windows folder and its bus device in the device store), "/x <package>"
// removes the product and its device; the driver files stay until the next
// Windows start. "/q" and "/norestart" are accepted; it never restarts.
// Exit status 0 on success, 1 on failure (the Windows Installer code is
// printed), 2 on a usage error.
#include <QCoreApplication>
#include <QTextStream>

#include "installer/substitutes/hostsetup.h"
#include "platform/hoststore/hoststore.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QString install, remove;
    for (int i = 0; i < args.size(); ++i) {
        const QString a = args[i].toLower();
        if (a == QLatin1String("/i") && i + 1 < args.size())
            install = args[++i];
        else if (a == QLatin1String("/x") && i + 1 < args.size())
            remove = args[++i];
    }
    QTextStream out(stdout);
    if (install.isEmpty() == remove.isEmpty()) {
        out << "usage: msiexec [/q] [/norestart] (/i | /x) <package>\n";
        return 2;
    }
    qvn::HostStore host(qvn::HostStore::defaultRoot());
    QString failure;
    const int rc = install.isEmpty() ? qvn::hostsetup::uninstallKitPackage(host, remove, &failure)
                                     : qvn::hostsetup::installKitPackage(host, install, &failure);
    out << (install.isEmpty() ? "Removal of " : "Installation of ") << (install + remove)
        << (rc == 0 ? " completed." : " failed, code ") << (rc == 0 ? QString() : QString::number(rc))
        << "\n";
    if (rc != 0 && !failure.isEmpty())
        QTextStream(stderr) << "msiexec: " << failure << "\n";
    return rc == qvn::hostsetup::msi::Success ? 0 : 1;
}
