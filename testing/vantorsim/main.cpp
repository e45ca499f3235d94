// vantorsim: a Vantor unit on a pseudo-terminal for trying VANTOR and
// Talkgate by hand. It registers itself in the host store ($QVN_HOST_ROOT)
// with a CalmVoice module behind it, and takes lines on standard input:
//   in <12 hex digits>   set the six input/output bytes
//   unplug | plug        take the unit away / bring it back
//   quit
#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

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
    QObject::connect(&sim, &qvn::sim::VantorSim::commandHandled, [](const QByteArray& line) {
        std::fprintf(stderr, "<< %s\n", line.constData());
    });
    const bool ok = qvn::sim::runCommandLine(sim, "vantorsim", [&sim](const QByteArray& line) {
        if (line.startsWith("in ")) {
            const QByteArray b = QByteArray::fromHex(line.mid(3));
            for (int i = 0; i < 6 && i < b.size(); ++i)
                sim.unit.io[size_t(i)] = quint8(b[i]);
        }
    });
    if (!ok)
        return 1;
    return app.exec();
}
