#pragma once
// A serial port fake for tests and simulators. The factory holds the fake
// machine's ports by COM name; each FakeSerialDevice is the far end of one
// port: it sees what programs write and how they set DTR/RTS and the line,
// and it feeds bytes and input modem lines (CTS/DSR/RI/DCD) back, or
// unplugs the port.
//
//   FakeSerialPortFactory ports;
//   FakeSerialDevice* radio = ports.addDevice("COM7");
//   radio->onWrite = [&](const QByteArray& b) { radio->feed("OK\r"); };
//   ... code under test does factory.create()->open("COM7") ...
//   EXPECT_FALSE(radio->rts());

#include <QList>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "platform/serial/serialport.h"

namespace qvn {

class FakeSerialPort;

class FakeSerialDevice : public QObject {
    Q_OBJECT
public:
    explicit FakeSerialDevice(QString comName) : comName_(std::move(comName)) {}

    QString comName() const { return comName_; }
    bool isOpen() const { return port_ != nullptr; }
    int openCount() const { return openCount_; }

    // Opening fails with this text while set (busy, access denied...).
    QString openError;

    // What programs wrote, in order; cleared by the test as it likes.
    QByteArray written;
    // Every event in order: "open", "close", "dtr 1", "rts 0",
    // "line 115200 8 N 1" (parity N/O/E/M/S; stop bits 1, 1.5, 2).
    QStringList events;
    // Called on every write, after it was added to written (a simulator's
    // answer goes through feed()).
    std::function<void(const QByteArray&)> onWrite;

    // The output lines as the wire has them (both low while closed).
    bool dtr() const { return isOpen() && dtr_; }
    bool rts() const { return isOpen() && rts_; }
    LineSettings lineSettings() const { return settings_; }

    // Bytes to the program; delivered from the event loop like real data.
    void feed(const QByteArray& data);
    // Bytes that wait in the port's input queue while no program has it
    // open (a pseudo-terminal, a virtual port, a receiver's buffer): the
    // next open reads them first, unless the program discards its input.
    void queueBeforeOpen(const QByteArray& data) { queued_ += data; }
    // Input lines; the program sees the change from the event loop.
    void setInputLines(bool cts, bool dsr, bool ri, bool dcd);
    // The device goes away: an open port reports failed() and is closed;
    // opening fails until replug().
    void unplug();
    void replug() { present_ = true; }
    bool present() const { return present_; }

private:
    friend class FakeSerialPort;
    QString comName_;
    QPointer<FakeSerialPort> port_;
    int openCount_ = 0;
    bool present_ = true;
    bool dtr_ = false, rts_ = false;
    bool cts_ = false, dsr_ = false, ri_ = false, dcd_ = false;
    LineSettings settings_;
    QByteArray queued_;
};

class FakeSerialPortFactory;

class FakeSerialPort final : public SerialPort {
    Q_OBJECT
public:
    explicit FakeSerialPort(FakeSerialPortFactory& factory) : factory_(&factory) {}
    ~FakeSerialPort() override;

    bool open(const QString& comName) override;
    void close() override;
    bool isOpen() const override { return device_ != nullptr; }
    QString portName() const override { return comName_; }
    QString errorString() const override { return error_; }
    bool setLineSettings(const LineSettings& s) override;
    LineSettings lineSettings() const override { return settings_; }
    void setDtr(bool on) override;
    void setRts(bool on) override;
    bool dtr() const override { return dtr_; }
    bool rts() const override { return rts_; }
    bool cts() const override { return device_ && device_->cts_; }
    bool dsr() const override { return device_ && device_->dsr_; }
    bool ri() const override { return device_ && device_->ri_; }
    bool dcd() const override { return device_ && device_->dcd_; }
    bool write(const QByteArray& data) override;
    QByteArray readAll() override;
    qint64 bytesAvailable() const override { return input_.size(); }
    qint64 bytesToWrite() const override { return 0; }  // the fake device takes everything at once
    void discardInput() override;

private:
    friend class FakeSerialDevice;
    void deliver(const QByteArray& data);
    void lost();
    QPointer<FakeSerialPortFactory> factory_;
    QPointer<FakeSerialDevice> device_;
    QString comName_;
    QString error_;
    LineSettings settings_;
    bool dtr_ = false, rts_ = false;
    QByteArray input_;
    // Counts discards: bytes fed before one are in the input queue already
    // and go with it.
    quint64 discards_ = 0;
};

class FakeSerialPortFactory : public QObject, public SerialPortFactory {
    Q_OBJECT
public:
    // A port of the fake machine ("COM7"); the same object when added twice.
    FakeSerialDevice* addDevice(const QString& comName);
    // nullptr when the name is unknown (any case).
    FakeSerialDevice* device(const QString& comName) const;
    void removeDevice(const QString& comName);

    std::unique_ptr<SerialPort> create() override;
    int createdCount() const { return created_; }

private:
    std::vector<std::unique_ptr<FakeSerialDevice>> devices_;
    int created_ = 0;
};

}  // namespace qvn
