#pragma once
// A simulated serial device on a pseudo-terminal: registered in the host
// store under its COM name as a present device of its own, so a program
// finds it in the device list and opens it as it would the real one. It can
// be unplugged and plugged in again. A simulator says which device it is and
// answers what the program sends.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace qvn {
class HostStore;
class PtyPort;
}  // namespace qvn

namespace qvn::sim {

class PtyDeviceSim : public QObject {
    Q_OBJECT
public:
    PtyDeviceSim(HostStore& host, int comNumber, QObject* parent = nullptr);
    ~PtyDeviceSim() override;

    QString comName() const { return QStringLiteral("COM%1").arg(comNumber_); }
    QString nodePath() const { return node_; }
    bool plugged() const { return bool(pty_); }
    // A new pseudo-terminal, registered as present with the COM name.
    bool plug();
    // The terminal goes away with its COM name; the device is no longer present.
    void unplug();
    // Bytes to the program.
    void sendRaw(const QByteArray& bytes);

protected:
    virtual QString deviceInstanceId() const = 0;
    virtual QString deviceDescription() const = 0;
    // What the program wrote.
    virtual void received(const QByteArray& bytes) = 0;
    // Called once a new terminal is in place.
    virtual void onPlugged() {}
    HostStore& host() const { return host_; }

private:
    HostStore& host_;
    int comNumber_;
    std::unique_ptr<PtyPort> pty_;
    QString node_;
};

// For the simulator programs: plugs the device in and prints its COM name
// and node on standard output (false, with a message, when there is no
// pseudo-terminal); then takes commands from standard input, a line each:
// "quit", "plug" and "unplug" here, every other line goes to command.
bool runCommandLine(PtyDeviceSim& sim, const char* program,
                    std::function<void(const QByteArray& line)> command);

}  // namespace qvn::sim
