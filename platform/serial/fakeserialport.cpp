/*
 * Implements the fake serial machine: the factory owns devices by COM name, each device is linked
 * to at most one open port, and the device records what that port does as event text. Bytes and
 * modem line changes from the device reach the port through zero-delay timers, so the program sees
 * them from the event loop. Discarding input bumps a counter, and deliveries fed before it drop
 * themselves when their timer fires. Unplugging closes an open port, which then reports failed().
 */
#include "platform/serial/fakeserialport.h"

#include <QTimer>

namespace qvn {

namespace {

QString lineText(const LineSettings& s)
{
    static const char parity[] = {'N', 'O', 'E', 'M', 'S'};
    const char* stop = s.stopBits == StopBits::One ? "1" : s.stopBits == StopBits::OneAndHalf ? "1.5" : "2";
    return QStringLiteral("line %1 %2 %3 %4")
        .arg(s.baud)
        .arg(s.dataBits)
        .arg(QLatin1Char(parity[int(s.parity)]))
        .arg(QLatin1String(stop));
}

}  // namespace

// The far end.

void FakeSerialDevice::feed(const QByteArray& data)
{
    // The port and its discard count are captured now: if the port is destroyed, or its program
    // discards input before the timer fires, the bytes are dropped; a closed but living port
    // ignores them in deliver().
    QPointer<FakeSerialPort> port = port_;
    const quint64 discards = port ? port->discards_ : 0;
    QTimer::singleShot(0, this, [port, data, discards] {
        if (port && port->discards_ == discards)
            port->deliver(data);
    });
}

void FakeSerialDevice::setInputLines(bool cts, bool dsr, bool ri, bool dcd)
{
    // Levels are stored even with no port linked, so a later open reads them; a notice goes out
    // only when a line changed and a port is linked, and only if that port is still open when the
    // timer fires.
    const bool changed = cts != cts_ || dsr != dsr_ || ri != ri_ || dcd != dcd_;
    cts_ = cts;
    dsr_ = dsr;
    ri_ = ri;
    dcd_ = dcd;
    if (!changed || !port_)
        return;
    QPointer<FakeSerialPort> port = port_;
    QTimer::singleShot(0, this, [port] {
        if (port && port->isOpen())
            emit port->modemLinesChanged();
    });
}

void FakeSerialDevice::unplug()
{
    // lost() closes the port, which clears port_ here, then sets the error and emits failed().
    present_ = false;
    if (port_)
        port_->lost();
}

// The program's side.

FakeSerialPort::~FakeSerialPort()
{
    // Closing unlinks the device, so a destroyed port leaves it free for the next open.
    close();
}

bool FakeSerialPort::open(const QString& comName)
{
    // Closes any current link first. The checks run in order (unknown name, device absent, held by
    // another port, forced error), and the first match sets error_ and leaves the port closed.
    close();
    FakeSerialDevice* d = factory_ ? factory_->device(comName) : nullptr;
    if (!d) {
        error_ = QStringLiteral("%1: no such port (not in the COM name map)").arg(comName.trimmed());
        return false;
    }
    if (!d->present_) {
        error_ = QStringLiteral("%1: No such file or directory").arg(comName.trimmed());
        return false;
    }
    if (d->port_) {
        error_ = QStringLiteral("%1: Permission error while locking the device").arg(comName.trimmed());
        return false;
    }
    if (!d->openError.isEmpty()) {
        error_ = d->openError;
        return false;
    }
    device_ = d;
    d->port_ = this;
    ++d->openCount_;
    comName_ = comName.trimmed();
    error_.clear();
    input_.clear();
    d->events.append(QStringLiteral("open"));
    // A successful open pushes the port's own DTR, RTS and line settings to the device, logged
    // after "open", e.g. "open", "dtr 0", "rts 0", then the line text.
    d->dtr_ = dtr_;
    d->rts_ = rts_;
    d->events.append(QStringLiteral("dtr %1").arg(int(dtr_)));
    d->events.append(QStringLiteral("rts %1").arg(int(rts_)));
    d->settings_ = settings_;
    d->events.append(lineText(settings_));
    if (!d->queued_.isEmpty()) {
        // Bytes queued before open become the port's input; dataReceived follows from the event
        // loop only if the port is still open, has not discarded since and still has input.
        input_ = std::exchange(d->queued_, QByteArray());
        QTimer::singleShot(0, this, [this, discards = discards_] {
            if (device_ && discards == discards_ && !input_.isEmpty())
                emit dataReceived();
        });
    }
    return true;
}

void FakeSerialPort::close()
{
    if (!device_)
        return;
    device_->events.append(QStringLiteral("close"));
    // Clearing the device's link makes it count as closed; its stored DTR/RTS stay, but its dtr()
    // and rts() read low.
    device_->port_ = nullptr;
    device_ = nullptr;
    input_.clear();
}

bool FakeSerialPort::setLineSettings(const LineSettings& s)
{
    // Rejects a baud rate of zero or less, or data bits outside 5..8, leaving the stored settings
    // as they were; valid settings are kept even while closed and reach the device on the next
    // open.
    if (s.baud <= 0 || s.dataBits < 5 || s.dataBits > 8) {
        error_ = QStringLiteral("Invalid line settings");
        return false;
    }
    settings_ = s;
    if (device_) {
        device_->settings_ = s;
        device_->events.append(lineText(s));
    }
    return true;
}

void FakeSerialPort::setDtr(bool on)
{
    // The level is kept while closed and pushed to the device on open.
    dtr_ = on;
    if (device_) {
        device_->dtr_ = on;
        device_->events.append(QStringLiteral("dtr %1").arg(int(on)));
    }
}

void FakeSerialPort::setRts(bool on)
{
    rts_ = on;
    if (device_) {
        device_->rts_ = on;
        device_->events.append(QStringLiteral("rts %1").arg(int(on)));
    }
}

bool FakeSerialPort::write(const QByteArray& data)
{
    if (!device_)
        return false;
    QPointer<FakeSerialDevice> d = device_;
    d->written.append(data);
    // onWrite runs inside this call, after the bytes are in written; any answer it feeds comes
    // back later through the event loop.
    if (d->onWrite)
        d->onWrite(data);
    return true;
}

void FakeSerialPort::discardInput()
{
    input_.clear();
    // Pending deliveries from feed() and open() captured the older count, so they drop themselves.
    ++discards_;
}

QByteArray FakeSerialPort::readAll()
{
    return std::exchange(input_, QByteArray());
}

void FakeSerialPort::deliver(const QByteArray& data)
{
    // Data for a closed port is dropped; each delivery emits dataReceived, even when input was
    // already waiting.
    if (!device_)
        return;
    input_.append(data);
    emit dataReceived();
}

void FakeSerialPort::lost()
{
    // error_ is set after close() and failed() is emitted last, so a handler sees the port closed
    // with text such as "COM7: The device was removed".
    const QString text = QStringLiteral("%1: The device was removed").arg(comName_);
    close();
    error_ = text;
    emit failed(text);
}

// The machine's ports.

FakeSerialDevice* FakeSerialPortFactory::addDevice(const QString& comName)
{
    // A name already known, in any case or with the device prefix, returns the existing device;
    // new names are stored trimmed and upper-cased.
    if (FakeSerialDevice* d = device(comName))
        return d;
    devices_.push_back(std::make_unique<FakeSerialDevice>(comName.trimmed().toUpper()));
    return devices_.back().get();
}

FakeSerialDevice* FakeSerialPortFactory::device(const QString& comName) const
{
    QString name = comName.trimmed();
    // Strips the four-character Windows device prefix, so "\\.\COM7" finds COM7; the name match
    // ignores case.
    if (name.startsWith(QLatin1String("\\\\.\\")))
        name = name.mid(4);
    for (const auto& d : devices_)
        if (d->comName().compare(name, Qt::CaseInsensitive) == 0)
            return d.get();
    return nullptr;
}

void FakeSerialPortFactory::removeDevice(const QString& comName)
{
    FakeSerialDevice* d = device(comName);
    if (!d)
        return;
    // Unplugs first, so an open port closes and reports failed() before the device object is
    // destroyed.
    d->unplug();
    std::erase_if(devices_, [d](const auto& p) { return p.get() == d; });
}

std::unique_ptr<SerialPort> FakeSerialPortFactory::create()
{
    // Counts each port made, for createdCount().
    ++created_;
    return std::make_unique<FakeSerialPort>(*this);
}

}  // namespace qvn
