// The file-move tool of the host store: "movefile [/nobanner] <file> """
// marks a file of the host's Windows folder for deletion at the next
// Windows start (the host's pending file operations).
#include <QCoreApplication>
#include <QTextStream>

#include "installer/substitutes/hostsetup.h"
#include "platform/hoststore/hoststore.h"
#include "platform/hoststore/registrystore.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool banner = !args.removeAll(QStringLiteral("/nobanner"));
    QTextStream out(stdout);
    if (banner)
        out << "movefile: host store file-move tool\n";
    if (args.size() != 2 || !args[1].isEmpty()) {
        out << "usage: movefile [/nobanner] <file> \"\"  (deletes the file at the next Windows start)\n";
        return 2;
    }
    qvn::HostStore host(qvn::HostStore::defaultRoot());
    const int rc = qvn::hostsetup::scheduleDeleteAtRestart(host, args[0]);
    if (rc == 0)
        out << "Move successfully scheduled.\n";
    else
        out << "Error: " << qvn::systemErrorText(rc).trimmed() << "\n";
    return rc == 0 ? 0 : 1;
}
