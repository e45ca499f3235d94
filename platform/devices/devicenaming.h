#pragma once
// Turns what the kernel tells about a device into the host store's form:
// Windows instance ids, hardware ids, device descriptions and classes.
// Plain data in, plain data out, so the naming is tested without udev.
//
// Instance ids stay the same across re-plugging and reboots:
//  - a USB device: USB\VID_vvvv&PID_pppp\<serial>, or, when it has no usable
//    serial number, USB\VID_vvvv&PID_pppp\5&<hash of port path>&0&<port>;
//  - an interface of a composite device:
//    USB\VID_vvvv&PID_pppp&MI_nn\6&<hash of the device's id>&0&00nn;
//  - a channel of an FTDI converter: FTDIBUS\VID_vvvv+PID_pppp+<serial><A..>\0000;
//  - a built-in UART: ACPI\PNP0501\<n+1> for ttyS<n>;
//  - a built-in sound card: PCI\VEN_vvvv&DEV_dddd&SUBSYS_ssssssss&REV_rr\3&<hash>&0&<devfn>.

#include <QList>
#include <QSet>
#include <QString>
#include <functional>

#include "platform/devices/founddevice.h"

namespace qvn {

struct TtyInfo {
    QString node;        // "/dev/ttyUSB0"
    int portNumber = 0;  // port of a multi-port interface (usb-serial "port_number")
};

struct UsbInterfaceInfo {
    int number = 0;      // bInterfaceNumber
    int cls = 0;         // bInterfaceClass
    int subClass = 0;
    QString driver;      // bound kernel driver, empty when none
    QList<TtyInfo> ttys; // serial ports on this interface
    bool soundCard = false;
};

struct UsbDeviceInfo {
    QString sysName;     // "1-2.3": bus and port path
    quint16 vid = 0;
    quint16 pid = 0;
    quint16 bcdDevice = 0;
    int deviceClass = 0;
    int numInterfaces = 1;
    QString serial;
    QString product;
    QString manufacturer;
    QList<UsbInterfaceInfo> interfaces;
};

struct UartInfo {
    int index = 0;       // ttyS<index>
    QString node;
    QString driver;      // "serial8250"...
};

struct PciSoundInfo {
    QString slot;        // "0000:00:1f.3"
    quint16 vendor = 0, device = 0, subVendor = 0, subDevice = 0;
    quint8 revision = 0;
    QString driver;      // "snd_hda_intel"
    QString cardId;      // the card's id, e.g. "PCH"
};

// Driver version and date texts for a kernel driver name.
using DriverTextsFn = std::function<QPair<QString, QString>(const QString& driver)>;

// The eight hex digits used in generated instance ids.
QString stableHash(const QString& text);

// A serial number usable as instance id (printable, no ',' nor '\').
bool usableSerial(const QString& serial);

// The devices one USB device gives: its own node, plus a node per serial or
// audio interface of a composite device, plus a node per FTDI channel.
// usedIds holds the ids given so far in this walk; a device whose serial
// number another present device already uses gets the port-path form.
QList<FoundDevice> describeUsbDevice(const UsbDeviceInfo& dev, QSet<QString>& usedIds,
                                     const DriverTextsFn& texts);
FoundDevice describeUart(const UartInfo& uart, const DriverTextsFn& texts);
FoundDevice describePciSound(const PciSoundInfo& card, const DriverTextsFn& texts);

// The description Windows gives a serial port of the given kernel driver.
QString serialPortDescription(const QString& driver);

}  // namespace qvn
