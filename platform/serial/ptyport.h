#pragma once
// A pseudo-terminal pair registered in the host's COM name map, for tests and
// device simulators: programs open the COM name and reach the slave side
// through the real serial service; the simulator holds the master side.
// Pseudo-terminals have no modem lines: DTR/RTS/CTS/DSR are tested with
// FakeSerialPort instead.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>

class QSocketNotifier;

namespace qvn {

class HostStore;

class PtyPort : public QObject {
    Q_OBJECT
public:
    // Opens the pair (raw mode) and maps comName ("COM40") to the slave's
    // node, claiming the number in ComDB. isValid() tells whether it worked.
    PtyPort(HostStore& host, const QString& comName, QObject* parent = nullptr);
    // Removes the name from the map and releases the number.
    ~PtyPort() override;

    bool isValid() const { return master_ >= 0 && registered_; }
    QString errorString() const { return error_; }
    QString comName() const { return comName_; }
    QString slavePath() const { return slavePath_; }

    // Enters the device behind the port in the host's device store, present:
    // its description, "<description> (COMn)" as friendly name and the COM
    // name as its port. It is marked absent again when the port goes.
    void announceDevice(const QString& instanceId, const QString& description);

    // Bytes to the program (queued when the terminal is full).
    void write(const QByteArray& data);
    // What the program wrote since the last call.
    QByteArray readAll() { return std::exchange(received_, QByteArray()); }
    qint64 bytesAvailable() const { return received_.size(); }

signals:
    void dataReceived();  // the program wrote something

private:
    void onReadable();
    void onWritable();
    HostStore& host_;
    QString comName_;
    QString slavePath_;
    QString error_;
    int master_ = -1;
    int slave_ = -1;  // kept open so the master never reads end-of-file
    bool registered_ = false;
    QString deviceKey_;  // the announced device's key; empty: none
    QByteArray received_;
    QByteArray pending_;
    std::unique_ptr<QSocketNotifier> readNotifier_;
    std::unique_ptr<QSocketNotifier> writeNotifier_;
};

}  // namespace qvn
