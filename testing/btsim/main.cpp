// btsim: a Linkvaro Airo on a pseudo-terminal for trying Caldera's
// Bluetooth configuration by hand. It registers itself in the host store
// ($QVN_HOST_ROOT) and prints its COM name and terminal.
//   btsim [--com N] [--version X.Y] [--delay MS]
// An inquiry finds two made-up headsets.
#include <QCoreApplication>
#include <cstdio>

#include "platform/hoststore/hoststore.h"
#include "testing/btsim/btsim.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    auto option = [&](const char* name, const QString& def) {
        const qsizetype at = args.indexOf(QLatin1String(name));
        return at >= 0 && at + 1 < args.size() ? args.at(at + 1) : def;
    };

    qvn::HostStore host(qvn::HostStore::defaultRoot());
    qvn::sim::BtSim sim;
    sim.unit.values["AT*VERSN"] = option("--version", QStringLiteral("1.1")).toLatin1();
    sim.replyDelayMs = option("--delay", QStringLiteral("100")).toInt();
    sim.unit.inquiryDevices = {"00:1A:7D:DA:71:13 Headset One", "A0:B1:C2:D3:E4:F5 Headset Two"};
    if (!sim.plugPty(host, option("--com", QStringLiteral("21")).toInt())) {
        std::fprintf(stderr, "btsim: no pseudo-terminal\n");
        return 1;
    }
    std::printf("%s %s\n", qPrintable(sim.comName()), qPrintable(sim.nodePath()));
    std::fflush(stdout);
    QObject::connect(&sim, &qvn::sim::BtSim::lineHandled, [](const QByteArray& line) {
        std::fprintf(stderr, "<< %s\n", line.constData());
    });
    return app.exec();
}
