// vantorsim: a Vantor unit on a pseudo-terminal for trying VANTOR and
// Talkgate by hand. It registers itself in the host store ($QVN_HOST_ROOT)
// with a CalmVoice module behind it, and takes lines on standard input:
//   in <12 hex digits>   set the six input/output bytes
//   unplug | plug        take the unit away / bring it back
//   quit
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>
#include <cstdio>
#include <unistd.h>

#include "platform/hoststore/hoststore.h"
#include "testing/modulesim/moduledevice.h"
#include "testing/vantorsim/vantorsim.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int com = 20;
    const QStringList args = app.arguments();
    const qsizetype at = args.indexOf(QStringLiteral("--com"));
    if (at >= 0 && at + 1 < args.size())
        com = args.at(at + 1).toInt();

    qvn::HostStore host(qvn::HostStore::defaultRoot());
    qvn::sim::VantorSim sim(host, com);
    qvn::sim::ModuleDevice module;
    sim.attachModule(&module);
    if (!sim.plug()) {
        std::fprintf(stderr, "vantorsim: no pseudo-terminal\n");
        return 1;
    }
    std::printf("%s %s\n", qPrintable(sim.comName()), qPrintable(sim.nodePath()));
    std::fflush(stdout);
    QObject::connect(&sim, &qvn::sim::VantorSim::commandHandled, [](const QByteArray& line) {
        std::fprintf(stderr, "<< %s\n", line.constData());
    });

    QSocketNotifier in(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&in, &QSocketNotifier::activated, [&] {
        char buf[256];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf - 1);
        if (n <= 0) {
            in.setEnabled(false);  // no more commands; the unit stays plugged in
            return;
        }
        for (const QByteArray& raw : QByteArray(buf, n).split('\n')) {
            const QByteArray line = raw.trimmed();
            if (line == "quit")
                app.quit();
            else if (line == "unplug")
                sim.unplug();
            else if (line == "plug")
                sim.plug();
            else if (line.startsWith("in ")) {
                const QByteArray b = QByteArray::fromHex(line.mid(3));
                for (int i = 0; i < 6 && i < b.size(); ++i)
                    sim.unit.io[size_t(i)] = quint8(b[i]);
            }
        }
    });
    return app.exec();
}
