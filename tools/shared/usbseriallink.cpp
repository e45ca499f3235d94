/*
 * Finds the COM port of a present USB device by its vendor and product ids in the device store,
 * and runs a serial link on that port. FindUsbComPort walks the present devices in store order and
 * returns the first COM PortName whose id matches; ComNumberOf takes the port number out of such a
 * name. OpenUsbComPort uses both, creates the port object only once and connects its dataReceived
 * to PortTriggerAvail, which hands each chunk to OnReceive. DTR and RTS are mirrored in dtr_ and
 * rts_, and GetLine answers those two from the mirrors.
 */
#include "tools/shared/usbseriallink.h"

#include "common/devicemanager.h"
#include "common/folders.h"
#include "platform/hoststore/devicestore.h"
#include "platform/serial/serialport.h"

namespace qvn {

namespace {

QString hex4(quint16 v)
{
    // Four upper-case hex digits, zero-padded: 0x1A gives "001A".
    return QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0')).toUpper();
}

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

}  // namespace

QString FindUsbComPort(DeviceStore& devices, quint16 vendorId, quint16 productId,
                       const QString& filter, QString* instanceId, bool verbose)
{
    const QString vid = QStringLiteral("VID_") + hex4(vendorId);
    const QString pid = QStringLiteral("PID_") + hex4(productId);
    devices.beginWalk();
    for (const QString& id : devices.presentDevices()) {
        DeviceWalk walk;
        walk.store = &devices;
        walk.instanceId = id;
        const QString port = ReadDeviceRegString(walk, QStringLiteral("PortName"), true);
        if (verbose && id.contains(QLatin1String("VID_")))
            DebugPrint(QStringLiteral(">>> ") + port + QStringLiteral(" --- ") + id);
        // The "COM" prefix is checked without case, but the ids are searched case-sensitively. The
        // filter's first occurrence must start at index 10 or later, past the "USB\VID_" head:
        // "B\" at index 2 fails even if it also occurs later.
        const bool match = port.left(3).toUpper() == QLatin1String("COM") && id.contains(vid) &&
                           id.contains(pid) && (filter.isEmpty() || id.indexOf(filter) >= 10);
        if (match) {
            if (instanceId)
                *instanceId = id;
            if (verbose)
                DebugPrint(QStringLiteral("Found"));
            // The first match in walk order wins, and the later ones are never looked at.
            return port;
        }
    }
    // Nothing found: empty, and *instanceId is left unchanged.
    return {};
}

int ComNumberOf(const QString& portName)
{
    QString s = portName.toUpper();
    qsizetype p = s.indexOf(QLatin1String("COM"));
    if (p < 0)
        return 0;
    // Drops everything up to and including the first "COM".
    s.remove(0, p + 3);
    // "COMCOM8" leaves "COM8", which starts with a letter, so a second "COM" is removed as well.
    if (s.isEmpty() || !isDigit(s.at(0))) {
        p = s.indexOf(QLatin1String("COM"));
        if (p >= 0)
            s.remove(0, p + 3);
    }
    if (s.isEmpty())
        return 0;
    // The first character is kept even if it is not a digit, so "-5" reaches toInt as -5 and "x"
    // fails to parse; both end as 0.
    QString kept = s.left(1);
    for (qsizetype i = 1; i < s.size() && isDigit(s.at(i)); ++i)
        kept.append(s.at(i));
    bool ok = false;
    const int n = kept.toInt(&ok);
    // Only positive numbers count; "COM0" and "COM-5" give 0.
    return ok && n > 0 ? n : 0;
}

UsbSerialLink::UsbSerialLink(SerialPortFactory& factory, DeviceStore& devices, bool verbose)
    : factory_(factory), devices_(devices), verbose_(verbose)
{
}

UsbSerialLink::~UsbSerialLink() = default;

bool UsbSerialLink::OpenUsbComPort(quint16 vendorId, quint16 productId, ReceiveRoutine onReceive,
                             const QString& filter)
{
    // The port object is made and connected on the first call only, so later opens reuse it and
    // never add a second connection.
    if (!SerialPort) {
        SerialPort = factory_.create();
        QObject::connect(SerialPort.get(), &SerialPort::dataReceived, SerialPort.get(),
                         [this] { PortTriggerAvail(); });
    }
    OnReceive = std::move(onReceive);

    QString id;
    QString port;
    // "a|b" searches with "a" and, if that finds nothing, with at most the ten characters after
    // the bar.
    const qsizetype bar = filter.indexOf(QLatin1Char('|'));
    if (bar < 0) {
        port = FindUsbComPort(devices_, vendorId, productId, filter, &id, verbose_);
    } else {
        port = FindUsbComPort(devices_, vendorId, productId, filter.left(bar), &id, verbose_);
        if (port.isEmpty())
            port = FindUsbComPort(devices_, vendorId, productId, filter.mid(bar + 1, 10), &id,
                                  verbose_);
    }
    if (port.isEmpty())
        return false;
    // The id is stored before the number check, so it is set even when the open fails after this
    // point.
    UsbInstanceId = id;
    DebugPrint(QStringLiteral("PORT: ") + port);

    const int number = ComNumberOf(port);
    // A name like "COMx" is found but gives no number, and the port is not opened.
    if (number <= 0)
        return false;

    LineSettings s;
    s.baud = 115200;
    s.dataBits = 8;
    s.stopBits = StopBits::One;
    s.parity = Parity::None;
    SerialPort->setLineSettings(s);
    // Low before the port opens: RTS keys the radio.
    SerialPort->setRts(false);
    SerialPort->setDtr(false);
    rts_ = false;
    dtr_ = false;
    // The name is rebuilt from the number, so "com4" opens as "COM4".
    if (SerialPort->open(QStringLiteral("COM%1").arg(number))) {
        if (verbose_)
            DebugPrint(QStringLiteral("Opened"));
    } else {
        DebugPrint(QStringLiteral("Open FAIL ") + SerialPort->errorString());
        SerialPort->close();
    }
    return SerialPort->isOpen();
}

void UsbSerialLink::Close()
{
    if (SerialPort)
        SerialPort->close();
}

bool UsbSerialLink::IsOpen() const
{
    return SerialPort && SerialPort->isOpen();
}

bool UsbSerialLink::Send(const QByteArray& text)
{
    if (!SerialPort)
        return false;
    // Each byte is written even after an earlier write failed, because write is called before &&
    // reads ok; the result is false if any byte failed, and true for empty text.
    bool ok = true;
    for (char c : text)
        ok = SerialPort->write(QByteArray(1, c)) && ok;
    return ok;
}

// Kind 1 is DTR and kind 2 is RTS; any other kind is ignored.
void UsbSerialLink::SetLine(quint8 kind, bool on)
{
    // Before the first open there is no port: the setting is kept and
    // applied when the port is made.
    switch (kind) {
    case 1:
        dtr_ = on;
        if (SerialPort)
            SerialPort->setDtr(on);
        break;
    case 2:
        rts_ = on;
        if (SerialPort)
            SerialPort->setRts(on);
        break;
    default:
        break;
    }
}

// Kinds 3 to 6 read 0 while no port object exists; any unknown kind returns def.
int UsbSerialLink::GetLine(quint8 kind, int def) const
{
    const bool have = bool(SerialPort);
    switch (kind) {
    case 1:
        return dtr_ ? 1 : 0;
    case 2:
        return rts_ ? 1 : 0;
    case 3:
        return have && SerialPort->dsr() ? 1 : 0;
    case 4:
        return have && SerialPort->cts() ? 1 : 0;
    case 5:
        return have && SerialPort->ri() ? 1 : 0;
    case 6:
        return have && SerialPort->dcd() ? 1 : 0;
    default:
        return def;
    }
}

void UsbSerialLink::PortTriggerAvail()
{
    // The callback runs even when the chunk is empty or there is no port.
    const QByteArray chunk = SerialPort ? SerialPort->readAll() : QByteArray();
    if (OnReceive)
        OnReceive(chunk);
}

}  // namespace qvn
