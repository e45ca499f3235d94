#pragma once
// The virtual serial port kit over pseudo-terminals. Each virtual "COMn" is a
// pseudo-terminal pair: its slave node is entered in the host's COM name map
// (so every program of the suite opens it by name), its number is claimed in
// ComDB, and a device entry carries its name for the device list. The kit
// holds the master side and turns what happens on it into events:
//   - data the program writes                  -> Data (taken from the
//     pseudo-terminal only while fewer than InQueueLimit bytes wait)
//   - a program opening / closing the node     -> OpenRequest (other processes
//     only, with their process id), Opened, Closed   (inotify on the node)
//   - baud rate, data bits, parity, stop bits  -> BaudRate ... StopBits
//     (packet mode: the kernel reports each change of the terminal settings)
//   - DTR and RTS set through the suite's serial layer -> Dtr, Rts (the
//     kit's line channel, see portlines.h; pseudo-terminals have no modem
//     lines of their own); both drop when the last program closes the port
// A refused open cannot be undone on Linux; the kit hangs the refused program
// up instead: the port moves to a fresh pseudo-terminal under the same name.
//
// Events are delivered on the thread that owns the kit (the GUI thread).

#include <QObject>
#include <memory>
#include <vector>
#include <sys/socket.h>

#include "platform/vport/virtualportkit.h"

class QSocketNotifier;

namespace qvn {

class LineChannel;

class HostStore;

class PtyPortKit final : public QObject, public VirtualPortKit {
    Q_OBJECT
public:
    // Where the kit's driver is expected in the host's Windows folder.
    static constexpr const char* DriverFile = "system32/drivers/ftvspc.sys";
    // The device entries of the kit's ports live under this enumerator.
    static constexpr const char* EnumBranch =
        "HKLM\\SYSTEM\\CurrentControlSet\\Enum\\FTVSPCENUM\\FTVSPC";

    explicit PtyPortKit(HostStore& host, QObject* parent = nullptr);
    ~PtyPortKit() override;

    QString libraryPath() const override;
    bool load() override;
    bool apiInit() override;
    QString info() const override;
    void apiClose() override;
    bool createPort(const QString& name, const QString& friendlyName) override;
    quint32 attach(const QString& name, EventRoutine routine, int portNumber) override;
    qint32 inQueueBytes(quint32 handle) override;
    QByteArray read(quint32 handle, qint32 count) override;
    bool write(quint32 handle, const QByteArray& data) override;
    void detach(quint32 handle) override;
    int openCount(const QString& name) override;
    bool removePort(const QString& name) override;
    quint32 lastError() const override { return lastError_; }
    QString errorMessage(quint32 code) const override { return kitErrorText(code); }

    // The slave node of a port this kit made (empty when none).
    QString nodeOf(const QString& name) const;

private:
    struct Port;
    Port* find(const QString& name) const;
    Port* byHandle(quint32 handle) const;
    bool openPair(Port& p);
    void closePair(Port& p);
    bool registerPort(Port& p);
    void unregisterPort(Port& p);
    void destroy(const QString& name);
    void onMasterReadable(const QString& name);
    void onMasterWritable(const QString& name);
    void onInotify();
    void checkLineSettings(const QString& name);
    void updateReading(Port& p);
    void lastClosed(Port& p);
    int raise(const QString& name, int event, quint32 value);
    void raiseLine(const QString& name, int which, int on);
    void dropLines(const QString& name);
    void removeStaleEntries();
    bool fail(quint32 code);
    void onLines(const ucred& peer, const QList<QByteArray>& lines);

    HostStore& host_;
    bool initialised_ = false;
    quint32 lastError_ = 0;
    quint32 nextHandle_ = 1;
    int inotify_ = -1;
    std::unique_ptr<QSocketNotifier> inotifyNotifier_;
    std::vector<std::unique_ptr<Port>> ports_;
    std::unique_ptr<LineChannel> lineServer_;
};

}  // namespace qvn
