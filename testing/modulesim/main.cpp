// modulesim: a CalmVoice DSP module on a pseudo-terminal for trying HUSHBOX
// by hand. It registers itself in the host store ($QVN_HOST_ROOT) as channel
// A of a dual-port USB serial converter and answers the module's frames.
//   modulesim [--com N]
// Lines on standard input:
//   status <hex byte>    set the status byte
//   silent | talk        stop / start answering
//   level <code> <n>     set a level (code 8 Volume, 9 Filter, a Tone; n 0..255)
//   mode <hex byte>      set the mode byte
//   refuse | accept      answer firmware blocks 'x' (refused) / 'b'
//   short <n> | short 0  memory reads answer n bytes fewer than asked
//   unplug | plug        take the module away / bring it back
//   quit
#include <QCoreApplication>
#include <cstdio>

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
    const bool ok = qvn::sim::runCommandLine(sim, "modulesim", [&sim](const QByteArray& line) {
        if (line == "silent")
            sim.device.silent = true;
        else if (line == "talk")
            sim.device.silent = false;
        else if (line == "refuse" || line == "accept")
            sim.device.refuseFirmware = line == "refuse";
        else if (line.startsWith("short "))
            sim.device.shortBy = line.mid(6).toInt();
        else if (line.startsWith("level ")) {
            const QList<QByteArray> parts = line.split(' ');
            const uint code = parts.value(1).toUInt(nullptr, 16);
            if (parts.size() == 3 && code >= 0x08 && code <= 0x0A)
                sim.device.setLevel(quint8(code), quint8(parts[2].toUInt()));
        } else if (line.startsWith("mode "))
            sim.device.mode = quint8(line.mid(5).toUInt(nullptr, 16));
        else if (line.startsWith("status "))
            sim.device.status = quint8(line.mid(7).toUInt(nullptr, 16));
    });
    if (!ok)
        return 1;
    return app.exec();
}
