#pragma once
// The serial port service over QSerialPort: a port opened by its COM name
// through the host's COM name map.

#include <QSerialPort>
#include <QTimer>
#include <memory>

class QSocketNotifier;

#include "platform/serial/serialport.h"

namespace qvn {

class QtSerialPort final : public SerialPort {
    Q_OBJECT
public:
    explicit QtSerialPort(HostStore& host, QObject* parent = nullptr);
    ~QtSerialPort() override;

    bool open(const QString& comName) override;
    void close() override;
    bool isOpen() const override;
    QString portName() const override { return comName_; }
    QString errorString() const override { return error_; }

    bool setLineSettings(const LineSettings& s) override;
    LineSettings lineSettings() const override { return settings_; }

    void setDtr(bool on) override;
    void setRts(bool on) override;
    bool dtr() const override { return dtr_; }
    bool rts() const override { return rts_; }
    bool cts() const override { return inputs_ & QSerialPort::ClearToSendSignal; }
    bool dsr() const override { return inputs_ & QSerialPort::DataSetReadySignal; }
    bool ri() const override { return inputs_ & QSerialPort::RingIndicatorSignal; }
    bool dcd() const override { return inputs_ & QSerialPort::DataCarrierDetectSignal; }

    bool write(const QByteArray& data) override;
    QByteArray readAll() override;
    qint64 bytesAvailable() const override;
    void discardInput() override;
    qint64 bytesToWrite() const override { return out_.size(); }

    // How often the input lines are read while open (the kernel does not
    // report their changes to QSerialPort).
    static constexpr int ModemPollMs = 50;

private:
    void onError(QSerialPort::SerialPortError e);
    void pollModemLines();
    bool applySettings();
    void applyOutputLines();
    bool writeOut();
    void lose(const QString& text);

    HostStore& host_;
    QSerialPort port_;
    QTimer modemTimer_;
    QString comName_;
    QString error_;
    LineSettings settings_;
    bool dtr_ = false;
    bool rts_ = false;
    QSerialPort::PinoutSignals inputs_;
    // The output queue: written straight to the descriptor as far as the
    // device takes it, the rest when it is writable again.
    QByteArray out_;
    std::unique_ptr<QSocketNotifier> writeNotifier_;
};

class QtSerialPortFactory final : public SerialPortFactory {
public:
    explicit QtSerialPortFactory(HostStore& host) : host_(host) {}
    std::unique_ptr<SerialPort> create() override { return std::make_unique<QtSerialPort>(host_); }

private:
    HostStore& host_;
};

}  // namespace qvn
