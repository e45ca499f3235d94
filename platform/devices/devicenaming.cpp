/*
 * Builds FoundDevice records from plain descriptions of USB devices, built-in UARTs and PCI sound
 * cards, forming Windows-style instance ids, hardware ids, descriptions and classes.
 * describeUsbDevice is the main path. It takes the device's instance part from its serial number
 * or from a hash of its port path, emits the device's own node, and then emits one node per FTDI
 * channel or per serial or audio interface of a composite device. Every record passes through
 * fillDriver, so a started device with a service gets driver texts from the caller's callback. The
 * caller's usedIds set is shared across calls in one walk and grows by one id per USB device.
 */
#include "platform/devices/devicenaming.h"

#include <QCryptographicHash>

#include "platform/hoststore/devicestore.h"

namespace qvn {

namespace {

// These two constants are ORed into every devNodeStatus value, whatever the device's state.
constexpr quint32 kNtEnumerator = 0x00800000;
constexpr quint32 kNtDriver = 0x01000000;

// Four uppercase hex digits, zero-padded: 0x1a2 gives "01A2".
QString hex4(quint16 v)
{
    return QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0')).toUpper();
}

// Two uppercase hex digits of the low byte only, so 0x1FB gives "FB".
QString hex2(int v)
{
    return QStringLiteral("%1").arg(v & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
}

QString vidPid(const UsbDeviceInfo& d)
{
    return QStringLiteral("VID_") + hex4(d.vid) + QStringLiteral("&PID_") + hex4(d.pid);
}

// The last port number of a bus/port path such as "1-2.3" (3).
QString lastPort(const QString& sysName)
{
    // Whichever separator comes last wins: for "1-2.3" the '.' at index 3 beats the '-' at index
    // 1. A name with neither separator gives cut -1, so the whole name is returned.
    const int cut = std::max(sysName.lastIndexOf(QLatin1Char('.')), sysName.lastIndexOf(QLatin1Char('-')));
    return sysName.mid(cut + 1);
}

void fillDriver(FoundDevice& f, const DriverTextsFn& texts)
{
    // Driver texts are looked up only for a started device with a named service and a callback;
    // otherwise version and date stay empty.
    if (f.started && !f.service.isEmpty() && texts) {
        const auto [version, date] = texts(f.service);
        f.driverVersion = version;
        f.driverDate = date;
    }
}

// One interface bound to ftdi_sio is enough to treat the whole device as an FTDI converter.
bool isFtdi(const UsbDeviceInfo& d)
{
    for (const auto& i : d.interfaces)
        if (i.driver == QLatin1String("ftdi_sio"))
            return true;
    return false;
}

// Windows gives each interface of a multi-interface device its own node,
// except for a communications-class device, which one driver takes whole.
bool isComposite(const UsbDeviceInfo& d)
{
    // Takes the larger of the declared count and the listed interfaces, so a device with
    // numInterfaces 2 but only one listed interface still counts as composite.
    return std::max<qsizetype>(d.numInterfaces, d.interfaces.size()) > 1 && d.deviceClass != 0x02;
}

// A device counts as having its driver when a kernel driver took one of its
// interfaces, or when all its interfaces are vendor-specific: those are
// driven from user space through libusb (the boot loader).
bool hasDriver(const UsbDeviceInfo& d)
{
    // With no interface information, the device is taken as driven.
    if (d.interfaces.isEmpty())
        return true;
    bool allVendor = true;
    for (const auto& i : d.interfaces) {
        if (!i.driver.isEmpty())
            return true;
        // An interface with no driver and a class other than 0xFF rules out the vendor-only case,
        // but a later interface that has a driver still returns true.
        if (i.cls != 0xFF)
            allVendor = false;
    }
    return allVendor;
}

FoundDevice portRecord(const QString& id, const QStringList& hwIds, const QString& driver,
                       const QString& node, const UsbDeviceInfo& d)
{
    // Port records carry the serial-port device type and the node; started and removable keep
    // their defaults of true.
    FoundDevice f;
    f.instanceId = id;
    f.hardwareIds = hwIds;
    f.deviceDesc = serialPortDescription(driver);
    f.mfg = d.manufacturer;
    f.devClass = devclass::Ports;
    f.service = driver;
    f.deviceType = devtype::SerialPort;
    f.node = node;
    return f;
}

FoundDevice soundRecord(const QString& id, const QStringList& hwIds, const QString& driver,
                        const UsbDeviceInfo& d)
{
    FoundDevice f;
    f.instanceId = id;
    f.hardwareIds = hwIds;
    f.deviceDesc = QStringLiteral("USB Audio Device");
    f.mfg = d.manufacturer;
    f.devClass = devclass::Media;
    f.service = driver;
    f.deviceType = devtype::Sound;
    return f;
}

// "&1" after the id of the second port of one interface, and so on.
QString portSuffix(const TtyInfo& t)
{
    // Port 0 adds nothing, so a single-port interface keeps the bare id.
    return t.portNumber > 0 ? QStringLiteral("&%1").arg(t.portNumber) : QString();
}

}  // namespace

quint32 FoundDevice::devNodeStatus() const
{
    // Disableable is always set, Removable only for removable devices; a started device adds
    // DriverLoaded and Started, any other gets HasProblem, matching the nonzero code problem()
    // gives it.
    quint32 s = kNtEnumerator | kNtDriver | dn::Disableable;
    if (removable)
        s |= dn::Removable;
    s |= started ? (dn::DriverLoaded | dn::Started) : dn::HasProblem;
    return s;
}

QString stableHash(const QString& text)
{
    // The first four bytes of the SHA-1 of the UTF-8 text, as eight uppercase hex digits; the same
    // text always gives the same digits, which keeps generated ids the same across runs.
    const QByteArray h = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1);
    return QString::fromLatin1(h.left(4).toHex().toUpper());
}

bool usableSerial(const QString& serial)
{
    // Accepts 1 to 126 characters, each printable ASCII other than space, ',' and '\'; "AB 12"
    // fails on its space.
    if (serial.isEmpty() || serial.size() > 126)
        return false;
    for (const QChar c : serial) {
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7F || c == QLatin1Char(',') ||
            c == QLatin1Char('\\'))
            return false;
    }
    return true;
}

QString serialPortDescription(const QString& driver)
{
    if (driver == QLatin1String("cp210x"))
        return QStringLiteral("Silicon Labs CP210x USB to UART Bridge");
    if (driver == QLatin1String("cdc_acm"))
        return QStringLiteral("USB Serial Device");
    if (driver == QLatin1String("pl2303"))
        return QStringLiteral("Prolific USB-to-Serial Comm Port");
    if (driver == QLatin1String("ch341"))
        return QStringLiteral("USB-SERIAL CH340");
    // Drivers not listed get the generic text.
    return QStringLiteral("USB Serial Port");
}

QList<FoundDevice> describeUsbDevice(const UsbDeviceInfo& d, QSet<QString>& usedIds,
                                     const DriverTextsFn& texts)
{
    const QString vp = vidPid(d);
    const QString base = QStringLiteral("USB\\") + vp;
    // For sysName "1-2.3" this is "5&", then eight hash digits, then "&0&3".
    const QString pathInstance =
        QStringLiteral("5&") + stableHash(d.sysName) + QStringLiteral("&0&") + lastPort(d.sysName);
    QString instance = usableSerial(d.serial) ? d.serial : pathInstance;
    // The check is on uppercase ids, so a serial another device already took in this walk, even in
    // another case, falls back to the port-path form. The chosen id is then recorded for later
    // devices.
    if (usedIds.contains((base + QLatin1Char('\\') + instance).toUpper()))
        instance = pathInstance;
    const QString deviceId = base + QLatin1Char('\\') + instance;
    usedIds.insert(deviceId.toUpper());

    const QString rev = QStringLiteral("&REV_") + hex4(d.bcdDevice);
    const bool composite = isComposite(d);
    const bool ftdi = isFtdi(d);
    const bool driverBound = hasDriver(d);
    QList<FoundDevice> out;

    // The device's own node.
    FoundDevice self;
    self.instanceId = deviceId;
    self.hardwareIds = {base + rev, base};
    self.mfg = d.manufacturer;
    self.devClass = devclass::Usb;
    self.started = driverBound;
    // A single-function device is itself the port or the sound device
    // (a communications device's port sits on its first interface).
    const UsbInterfaceInfo* first = d.interfaces.isEmpty() ? nullptr : &d.interfaces.first();
    const UsbInterfaceInfo* portItf = nullptr;
    const UsbInterfaceInfo* soundItf = nullptr;
    // Only the first interface with a tty and the first with a sound card are kept.
    for (const auto& i : d.interfaces) {
        if (!portItf && !i.ttys.isEmpty())
            portItf = &i;
        if (!soundItf && i.soundCard)
            soundItf = &i;
    }
    // Branch order matters. A single-function non-FTDI device with a tty becomes a port named
    // after that interface's driver, with its first tty node. Failing that, a single-function
    // sound device becomes a sound record. A composite device or FTDI converter keeps the USB
    // class with a fixed text. Anything else is a hub (class 0x09), its trimmed product name, or a
    // generic text.
    if (!composite && !ftdi && portItf) {
        self = portRecord(deviceId, self.hardwareIds, portItf->driver, portItf->ttys.first().node, d);
    } else if (!composite && soundItf) {
        self = soundRecord(deviceId, self.hardwareIds, soundItf->driver, d);
    } else if (composite) {
        self.deviceDesc = QStringLiteral("USB Composite Device");
        self.service = QStringLiteral("usb");
    } else if (ftdi) {
        self.deviceDesc = QStringLiteral("USB Serial Converter");
        self.service = QStringLiteral("ftdi_sio");
    } else {
        self.deviceDesc = d.deviceClass == 0x09 ? QStringLiteral("Generic USB Hub")
                          : !d.product.trimmed().isEmpty() ? d.product.trimmed()
                                                           : QStringLiteral("USB Device");
        // The service comes from the first interface and is empty when there is none.
        self.service = first ? first->driver : QString();
    }
    fillDriver(self, texts);
    out.append(self);

    for (const UsbInterfaceInfo& i : d.interfaces) {
        // FTDI devices give one port node per tty on every interface and skip the composite
        // handling, even when they also count as composite.
        if (ftdi) {
            // One node per channel, lettered from the interface number.
            for (const TtyInfo& t : i.ttys) {
                // Interface number 1 with port 0 gives "...+<instance>B\0000", since the letter is
                // 'A' plus the interface number.
                const QString id = QStringLiteral("FTDIBUS\\VID_") + hex4(d.vid) +
                                   QStringLiteral("+PID_") + hex4(d.pid) + QLatin1Char('+') +
                                   instance + QChar(QLatin1Char('A').unicode() + i.number) +
                                   portSuffix(t) + QStringLiteral("\\0000");
                const QStringList hw{QStringLiteral("FTDIBUS\\COMPORT&VID_") + hex4(d.vid) +
                                     QStringLiteral("&PID_") + hex4(d.pid)};
                FoundDevice f = portRecord(id, hw, i.driver, t.node, d);
                fillDriver(f, texts);
                out.append(f);
            }
            continue;
        }
        // Interfaces of a single-function device add nothing beyond the device's own node.
        if (!composite)
            continue;
        // Interface 2 gives "&MI_02" and an instance "6&<hash>&0&0002". The hash is taken over the
        // uppercase device id, so it follows whichever id was chosen above.
        const QString mi = QStringLiteral("&MI_") + hex2(i.number);
        const QString ifInstance = QStringLiteral("6&") + stableHash(deviceId.toUpper()) +
                                   QStringLiteral("&0&00") + hex2(i.number);
        const QStringList hw{base + rev + mi, base + mi};
        // An interface with neither ttys nor a sound card yields no node; one with several ttys
        // yields one node each, told apart by portSuffix.
        for (const TtyInfo& t : i.ttys) {
            FoundDevice f = portRecord(base + mi + QLatin1Char('\\') + ifInstance + portSuffix(t), hw,
                                       i.driver, t.node, d);
            fillDriver(f, texts);
            out.append(f);
        }
        if (i.soundCard) {
            // The sound node shares the interface's hardware ids and has no port suffix.
            FoundDevice f = soundRecord(base + mi + QLatin1Char('\\') + ifInstance, hw, i.driver, d);
            fillDriver(f, texts);
            out.append(f);
        }
    }
    return out;
}

FoundDevice describeUart(const UartInfo& u, const DriverTextsFn& texts)
{
    FoundDevice f;
    // ttyS0 (index 0) becomes ACPI\PNP0501\1.
    f.instanceId = QStringLiteral("ACPI\\PNP0501\\%1").arg(u.index + 1);
    f.hardwareIds = {QStringLiteral("ACPI\\PNP0501"), QStringLiteral("*PNP0501")};
    f.deviceDesc = QStringLiteral("Communications Port");
    f.mfg = QStringLiteral("(Standard port types)");
    f.devClass = devclass::Ports;
    // An empty driver name falls back to serial8250, so the service is never empty and started
    // stays true.
    f.service = u.driver.isEmpty() ? QStringLiteral("serial8250") : u.driver;
    f.deviceType = devtype::SerialPort;
    f.removable = false;
    f.node = u.node;
    fillDriver(f, texts);
    return f;
}

FoundDevice describePciSound(const PciSoundInfo& c, const DriverTextsFn& texts)
{
    // "0000:00:1f.3": the bus part names the parent, device and function the slot.
    const int dot = c.slot.lastIndexOf(QLatin1Char('.'));
    const int colon = c.slot.lastIndexOf(QLatin1Char(':'));
    bool ok1 = false, ok2 = false;
    // For "0000:00:1f.3", colon is 7 and dot is 10, so devNo is 0x1f (31) and fn is 3. That gives
    // devfn 31<<3|3 = 251 and the suffix "FB"; if either part fails to parse, devfn is 0.
    const int devNo = c.slot.mid(colon + 1, dot - colon - 1).toInt(&ok1, 16);
    const int fn = c.slot.mid(dot + 1).toInt(&ok2, 16);
    const int devfn = ok1 && ok2 ? (devNo << 3) | fn : 0;
    const QString venDev = QStringLiteral("PCI\\VEN_") + hex4(c.vendor) + QStringLiteral("&DEV_") + hex4(c.device);
    // The subsystem digits put the subdevice before the subvendor.
    const QString subsys = QStringLiteral("&SUBSYS_") + hex4(c.subDevice) + hex4(c.subVendor);
    const QString rev = QStringLiteral("&REV_") + hex2(c.revision);

    FoundDevice f;
    // The hash covers only the part before the last colon, "0000:00" in the example.
    f.instanceId = venDev + subsys + rev + QStringLiteral("\\3&") + stableHash(c.slot.left(colon)) +
                   QStringLiteral("&0&") + hex2(devfn);
    f.hardwareIds = {venDev + subsys + rev, venDev + subsys, venDev};
    // snd_hda_intel always gets the fixed text; other drivers use the card id, or a generic text
    // when the id is empty.
    f.deviceDesc = c.driver == QLatin1String("snd_hda_intel") ? QStringLiteral("High Definition Audio Device")
                   : !c.cardId.isEmpty()                      ? c.cardId
                                                              : QStringLiteral("Sound Device");
    f.devClass = devclass::Media;
    f.service = c.driver;
    // A card with no bound driver is reported not started, so it gets a problem code and no driver
    // texts.
    f.started = !c.driver.isEmpty();
    f.deviceType = devtype::Sound;
    f.removable = false;
    fillDriver(f, texts);
    return f;
}

}  // namespace qvn
