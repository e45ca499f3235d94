/*
 * PtyDeviceSim owns at most one PtyPort at a time. plug() creates it, keeps its slave path and
 * wires dataReceived to the subclass's received(), while unplug() and the destructor drop it.
 * runCommandLine plugs once, prints the COM name and node, then reads standard input through a
 * socket notifier and acts on each line.
 */
#include "testing/simport/simport.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <unistd.h>

#include "platform/serial/ptyport.h"

namespace qvn::sim {

PtyDeviceSim::PtyDeviceSim(HostStore& host, int comNumber, QObject* parent)
    : QObject(parent), host_(host), comNumber_(comNumber)
{
}

PtyDeviceSim::~PtyDeviceSim()
{
    // Resetting the port here takes the terminal away before the object goes.
    unplug();
}

bool PtyDeviceSim::plug()
{
    // Plugging while plugged does nothing and reports success.
    if (plugged())
        return true;
    auto pty = std::make_unique<PtyPort>(host_, comName());
    // On failure pty_ stays empty and the simulator stays unplugged.
    if (!pty->isValid())
        return false;
    pty_ = std::move(pty);
    node_ = pty_->slavePath();
    // onPlugged runs before the data connection and the announcement, so a subclass is ready
    // before a program can find the device.
    onPlugged();
    connect(pty_.get(), &PtyPort::dataReceived, this, [this] { received(pty_->readAll()); });
    pty_->announceDevice(deviceInstanceId(), deviceDescription());
    return true;
}

void PtyDeviceSim::unplug()
{
    pty_.reset();
}

void PtyDeviceSim::sendRaw(const QByteArray& bytes)
{
    if (pty_)
        pty_->write(bytes);
}

bool runCommandLine(PtyDeviceSim& sim, const char* program,
                    std::function<void(const QByteArray& line)> command)
{
    if (!sim.plug()) {
        std::fprintf(stderr, "%s: no pseudo-terminal\n", program);
        return false;
    }
    std::printf("%s %s\n", qPrintable(sim.comName()), qPrintable(sim.nodePath()));
    std::fflush(stdout);
    auto* in = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &sim);
    QObject::connect(in, &QSocketNotifier::activated, &sim, [in, &sim, command = std::move(command)] {
        char buf[256];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf - 1);
        if (n <= 0) {
            in->setEnabled(false);  // no more commands; the device stays as it is
            return;
        }
        // Each line is trimmed; quit, unplug and plug are handled here, empty lines are ignored,
        // and the rest go to command.
        for (const QByteArray& raw : QByteArray(buf, int(n)).split('\n')) {
            const QByteArray line = raw.trimmed();
            if (line == "quit")
                QCoreApplication::quit();
            else if (line == "unplug")
                sim.unplug();
            else if (line == "plug")
                sim.plug();
            else if (!line.isEmpty() && command)
                command(line);
        }
    });
    return true;
}

}  // namespace qvn::sim
