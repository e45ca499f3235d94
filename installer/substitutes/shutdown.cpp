// The restart of the host store: "shutdown /t <seconds> /r" records the
// request in the host and carries out the host's pending file operations, as
// the host's Windows would at its next start. It never restarts this machine.
#include <QCoreApplication>
#include <QTextStream>

#include "installer/substitutes/hostsetup.h"
#include "platform/hoststore/hoststore.h"
#include "platform/hoststore/registrystore.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QTextStream out(stdout);
    if (!args.contains(QStringLiteral("/r"), Qt::CaseInsensitive)) {
        out << "usage: shutdown [/t <seconds>] /r   (restart of the host store's Windows)\n";
        return 2;
    }
    qvn::HostStore host(qvn::HostStore::defaultRoot());
    QString failure;
    const int rc = qvn::hostsetup::requestRestart(host, args, &failure);
    if (rc != 0) {
        out << qvn::systemErrorText(rc).trimmed() << "(" << rc << ")\n";
        if (!failure.isEmpty())
            QTextStream(stderr) << "shutdown: " << failure << "\n";
        return 1;
    }
    out << "Restart of Windows recorded in the host store " << host.root()
        << "; this machine is not restarted.\n";
    return 0;
}
