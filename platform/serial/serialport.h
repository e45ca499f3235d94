#pragma once
// The serial port service every program uses: a port opened by its COM name
// (resolved through the host's COM name map), line settings, modem lines and
// data events. The real one is over QSerialPort; tests use the fake.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>

namespace qvn {

class HostStore;

enum class Parity { None, Odd, Even, Mark, Space };
enum class StopBits { One, OneAndHalf, Two };

struct LineSettings {
    qint32 baud = 9600;
    int dataBits = 8;
    Parity parity = Parity::None;
    StopBits stopBits = StopBits::One;
};

class SerialPort : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~SerialPort() override = default;

    // Opens "COMn" (any case). False with errorString() set when the name is
    // unknown to the COM name map or the node cannot be opened. DTR and RTS
    // are applied as last set (remembered while closed) right after open.
    virtual bool open(const QString& comName) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual QString portName() const = 0;  // the COM name it was opened with
    virtual QString errorString() const = 0;

    virtual bool setLineSettings(const LineSettings& s) = 0;
    virtual LineSettings lineSettings() const = 0;

    // Output modem lines; remembered while closed.
    virtual void setDtr(bool on) = 0;
    virtual void setRts(bool on) = 0;
    virtual bool dtr() const = 0;
    virtual bool rts() const = 0;
    // Input modem lines (false while closed).
    virtual bool cts() const = 0;
    virtual bool dsr() const = 0;
    virtual bool ri() const = 0;
    virtual bool dcd() const = 0;

    // Writes bytes. What the device cannot take yet waits in the port's
    // output queue (a full device buffer is back-pressure, not a fault) and
    // goes out as the device drains; bytesWritten() tells when the queue has
    // emptied. False, taking nothing, when closed, when the write fails, or
    // when bytes wait already and the data does not fit in writeRoom().
    virtual bool write(const QByteArray& data) = 0;
    // Bytes taken by write() that wait for the device.
    virtual qint64 bytesToWrite() const = 0;
    // The output queue's bound, and what it takes now.
    static constexpr qint64 WriteQueueLimit = 64 * 1024;
    qint64 writeRoom() const { return bytesToWrite() >= WriteQueueLimit ? 0 : WriteQueueLimit - bytesToWrite(); }
    // Everything received since the last call.
    virtual QByteArray readAll() = 0;
    virtual qint64 bytesAvailable() const = 0;
    // Drops every byte received so far, also what waited in the device's
    // input queue from before the open: only bytes that come after the call
    // are read.
    virtual void discardInput() = 0;

signals:
    void dataReceived();            // new bytes can be read
    void bytesWritten();            // queued bytes went out; the queue has room
    void modemLinesChanged();       // CTS/DSR/RI/DCD changed (where known)
    void failed(const QString& e);  // a fault (e.g. the device was unplugged); the port is closed
};

class SerialPortFactory {
public:
    virtual ~SerialPortFactory() = default;
    virtual std::unique_ptr<SerialPort> create() = 0;
};

}  // namespace qvn
