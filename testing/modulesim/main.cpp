// modulesim: a CalmVoice DSP module on a pseudo-terminal for trying HUSHBOX
// by hand. It registers itself in the host store ($QVN_HOST_ROOT) as channel
// A of a dual-port USB serial converter and answers the module's frames.
//   modulesim [--com N]
// Lines on standard input:
//   status <hex byte>    set the status byte
//   silent | talk        stop / start answering
//   quit
#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <unistd.h>

#include "platform/hoststore/hoststore.h"
#include "testing/modulesim/modulesim.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int com = 30;
    const QStringList args = app.arguments();
    const qsizetype at = args.indexOf(QStringLiteral("--com"));
    if (at >= 0 && at + 1 < args.size())
        com = args.at(at + 1).toInt();

    qvn::HostStore host(qvn::HostStore::defaultRoot());
    qvn::sim::ModuleSim sim(host, com);
    if (!sim.plug()) {
        std::fprintf(stderr, "modulesim: no pseudo-terminal\n");
        return 1;
    }
    std::printf("%s %s\n", qPrintable(sim.comName()), qPrintable(sim.nodePath()));
    std::fflush(stdout);

    QSocketNotifier in(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&in, &QSocketNotifier::activated, [&] {
        char buf[256];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf - 1);
        if (n <= 0) {
            in.setEnabled(false);  // no more commands; the module stays plugged in
            return;
        }
        for (const QByteArray& raw : QByteArray(buf, n).split('\n')) {
            const QByteArray line = raw.trimmed();
            if (line == "quit")
                app.quit();
            else if (line == "silent")
                sim.device.silent = true;
            else if (line == "talk")
                sim.device.silent = false;
            else if (line.startsWith("status "))
                sim.device.status = quint8(line.mid(7).toUInt(nullptr, 16));
        }
    });
    return app.exec();
}
