// gpssim: a u-blox GPS receiver on a pseudo-terminal for trying Caldera's
// GPS window by hand. It registers itself in the host store ($QVN_HOST_ROOT)
// and sends one epoch per second. Options: --com N, --offset-ms MS (the
// receiver's clock ahead of the PC's), --lat DEG, --lon DEG, --nofix,
// --capture FILE (sends that file's bytes once, when plugged in, in place of
// the simulated epochs; testing/gpssim/captures has a few).
// Caldera sets the PC clock after the sixth fix when the times differ: try
// it without the right to set the clock (as root: capsh --drop=cap_sys_time
// -- -c caldera).
// Epochs sent while no program holds the port wait in the terminal and
// arrive together when it is opened.
// Lines on standard input:
//   fix on | fix off     a position fix or none
//   offset <ms>          the receiver's clock ahead of the PC's
//   unplug | plug        take the receiver away / bring it back
//   quit
#include <QCoreApplication>
#include <cstdio>

#include "platform/hoststore/hoststore.h"
#include "testing/gpssim/gpssim.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    auto option = [&](const char* name) -> QString {
        const qsizetype at = args.indexOf(QLatin1String(name));
        return at >= 0 && at + 1 < args.size() ? args.at(at + 1) : QString();
    };
    const int com = option("--com").isEmpty() ? 30 : option("--com").toInt();

    qvn::HostStore host(qvn::HostStore::defaultRoot());
    qvn::sim::GpsSim sim(host, com);
    sim.offsetMs = option("--offset-ms").toLongLong();
    if (!option("--lat").isEmpty())
        sim.receiver.latitude = option("--lat").toDouble();
    if (!option("--lon").isEmpty())
        sim.receiver.longitude = option("--lon").toDouble();
    sim.receiver.fix = !args.contains(QLatin1String("--nofix"));
    QObject::connect(&sim, &qvn::sim::GpsSim::lineReceived, [&sim] {
        while (!sim.receiver.configLines.isEmpty())
            std::fprintf(stderr, "<< %s\n", sim.receiver.configLines.takeFirst().constData());
    });
    const bool ok = qvn::sim::runCommandLine(sim, "gpssim", [&sim](const QByteArray& line) {
        if (line == "fix on")
            sim.receiver.fix = true;
        else if (line == "fix off")
            sim.receiver.fix = false;
        else if (line.startsWith("offset "))
            sim.offsetMs = line.mid(7).toLongLong();
    });
    if (!ok)
        return 1;
    if (const QString capture = option("--capture"); !capture.isEmpty()) {
        if (!sim.sendCapture(capture)) {
            std::fprintf(stderr, "gpssim: can not read %s\n", qPrintable(capture));
            return 1;
        }
    } else {
        sim.start(1000);
    }
    return app.exec();
}
