#include "platform/serial/qtserialport.h"

#include <QSocketNotifier>
#include <cstring>
#include <fcntl.h>
#include <poll.h>

#include "platform/fdwrite.h"
#include "platform/hoststore/devicestore.h"
#include "platform/hoststore/hoststore.h"
#include "platform/vport/portlines.h"

namespace qvn {

namespace {

QSerialPort::Parity toQt(Parity p)
{
    switch (p) {
    case Parity::Odd:
        return QSerialPort::OddParity;
    case Parity::Even:
        return QSerialPort::EvenParity;
    case Parity::Mark:
        return QSerialPort::MarkParity;
    case Parity::Space:
        return QSerialPort::SpaceParity;
    case Parity::None:
        break;
    }
    return QSerialPort::NoParity;
}

}  // namespace

QtSerialPort::QtSerialPort(HostStore& host, QObject* parent) : SerialPort(parent), host_(host)
{
    connect(&port_, &QSerialPort::readyRead, this, &SerialPort::dataReceived);
    connect(&port_, &QSerialPort::errorOccurred, this, &QtSerialPort::onError);
    modemTimer_.setInterval(ModemPollMs);
    connect(&modemTimer_, &QTimer::timeout, this, &QtSerialPort::pollModemLines);
}

QtSerialPort::~QtSerialPort()
{
    port_.close();
}

bool QtSerialPort::open(const QString& comName)
{
    close();
    // The machine first, then the map: a device plugged in again since the
    // last walk may have another node now, and its old node may be another
    // device's.
    host_.devices().syncSources();
    const QString node = host_.devices().nodeForComName(comName);
    if (node.isEmpty()) {
        error_ = QStringLiteral("%1: no such port (not in the COM name map)").arg(comName.trimmed());
        return false;
    }
    // A virtual port whose kit has ended names a pseudo-terminal that may
    // belong to someone else by now.
    if (!VirtualPortOwnerAlive(host_, comName, node)) {
        error_ = QStringLiteral("%1 (%2): the virtual port's owner has ended").arg(comName.trimmed(), node);
        return false;
    }
    port_.setPortName(node);
    if (!port_.open(QIODevice::ReadWrite)) {
        error_ = QStringLiteral("%1 (%2): %3").arg(comName.trimmed(), node, port_.errorString());
        port_.clearError();
        return false;
    }
    // Opening raises DTR and RTS on Linux; lower them at once where asked.
    applyOutputLines();
    if (!applySettings()) {
        error_ = QStringLiteral("%1 (%2): %3").arg(comName.trimmed(), node, port_.errorString());
        port_.close();
        return false;
    }
    // Writes go straight to the descriptor: it must never block.
    const int fd = int(port_.handle());
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    writeNotifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    writeNotifier_->setEnabled(false);
    connect(writeNotifier_.get(), &QSocketNotifier::activated, this, [this] {
        if (writeOut() && out_.isEmpty())
            emit bytesWritten();
    });
    comName_ = comName.trimmed();
    SendVirtualPortLines(host_, comName_, dtr_, rts_);  // a virtual port of the kit gets its lines
    error_.clear();
    inputs_ = {};
    pollModemLines();
    if (port_.isOpen())
        modemTimer_.start();
    return port_.isOpen();
}

void QtSerialPort::close()
{
    modemTimer_.stop();
    if (writeNotifier_) {
        // It may be the notifier whose signal runs now (a write that failed).
        writeNotifier_->setEnabled(false);
        writeNotifier_.release()->deleteLater();
    }
    out_.clear();
    if (port_.isOpen())
        port_.close();
    port_.clearError();
    inputs_ = {};
}

bool QtSerialPort::isOpen() const
{
    return port_.isOpen();
}

bool QtSerialPort::applySettings()
{
    if (!port_.setBaudRate(settings_.baud) ||
        !port_.setDataBits(QSerialPort::DataBits(settings_.dataBits)) ||
        !port_.setParity(toQt(settings_.parity)))
        return false;
    // One and a half stop bits exist only with five data bits; Linux has
    // none, so they are sent as two.
    return port_.setStopBits(settings_.stopBits == StopBits::One ? QSerialPort::OneStop : QSerialPort::TwoStop);
}

bool QtSerialPort::setLineSettings(const LineSettings& s)
{
    if (s.baud <= 0 || s.dataBits < 5 || s.dataBits > 8) {
        error_ = QStringLiteral("Invalid line settings");
        return false;
    }
    settings_ = s;
    if (!port_.isOpen())
        return true;
    if (!applySettings()) {
        error_ = port_.errorString();
        port_.clearError();
        return false;
    }
    return true;
}

void QtSerialPort::applyOutputLines()
{
    // A pseudo-terminal has no modem lines: its refusal is no fault.
    port_.setDataTerminalReady(dtr_);
    port_.setRequestToSend(rts_);
    if (port_.error() == QSerialPort::UnsupportedOperationError)
        port_.clearError();
}

void QtSerialPort::setDtr(bool on)
{
    dtr_ = on;
    if (port_.isOpen()) {
        applyOutputLines();
        SendVirtualPortLines(host_, comName_, dtr_, rts_);
    }
}

void QtSerialPort::setRts(bool on)
{
    rts_ = on;
    if (port_.isOpen()) {
        applyOutputLines();
        SendVirtualPortLines(host_, comName_, dtr_, rts_);
    }
}

void QtSerialPort::pollModemLines()
{
    if (!port_.isOpen())
        return;
    const QSerialPort::PinoutSignals all = port_.pinoutSignals();
    if (port_.error() == QSerialPort::UnsupportedOperationError) {
        port_.clearError();
        modemTimer_.stop();  // no modem lines here (a pseudo-terminal)
        return;
    }
    const QSerialPort::PinoutSignals in =
        all & (QSerialPort::ClearToSendSignal | QSerialPort::DataSetReadySignal |
               QSerialPort::RingIndicatorSignal | QSerialPort::DataCarrierDetectSignal);
    if (in != inputs_) {
        inputs_ = in;
        emit modemLinesChanged();
    }
}

bool QtSerialPort::write(const QByteArray& data)
{
    if (!port_.isOpen())
        return false;
    if (!out_.isEmpty() && data.size() > writeRoom()) {
        error_ = QStringLiteral("%1: the output queue is full").arg(comName_);
        return false;
    }
    out_.append(data);
    return writeOut();
}

bool QtSerialPort::writeOut()
{
    // What the device's buffer has no room for goes when it drains.
    if (const int error = writePending(int(port_.handle()), out_)) {
        lose(QStringLiteral("%1: %2").arg(comName_, QString::fromLocal8Bit(std::strerror(error))));
        return false;
    }
    if (writeNotifier_)
        writeNotifier_->setEnabled(!out_.isEmpty());
    return true;
}

QByteArray QtSerialPort::readAll()
{
    return port_.isOpen() ? port_.readAll() : QByteArray();
}

void QtSerialPort::discardInput()
{
    // The terminal's input queue (tcflush) and the port's own buffer.
    if (port_.isOpen())
        port_.clear(QSerialPort::Input);
}

qint64 QtSerialPort::bytesAvailable() const
{
    return port_.isOpen() ? port_.bytesAvailable() : 0;
}

void QtSerialPort::onError(QSerialPort::SerialPortError e)
{
    // A device that went away (unplugged) or stopped answering: report it
    // and close, as the port is of no further use. The read of a terminal
    // that was hung up (an unplugged adapter's, or one whose far end closed)
    // ends with a read error carrying whatever system error was left over;
    // QSerialPort would go on trying to read it for ever.
    if (e == QSerialPort::ReadError && port_.isOpen()) {
        pollfd p{int(port_.handle()), POLLIN, 0};
        if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
            lose(QStringLiteral("%1: the device has gone").arg(comName_));
        return;
    }
    if (e != QSerialPort::ResourceError && e != QSerialPort::DeviceNotFoundError)
        return;
    if (!port_.isOpen())
        return;
    lose(QStringLiteral("%1: %2").arg(comName_, port_.errorString()));
}

void QtSerialPort::lose(const QString& text)
{
    close();
    error_ = text;
    emit failed(text);
}

}  // namespace qvn
