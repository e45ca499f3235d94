#pragma once
// One device of the machine as a device source found it, already in the
// shape the host store keeps (Windows instance id, class, texts).

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace qvn {

// Device types of the device-type property.
namespace devtype {
constexpr quint32 SerialPort = 27;  // FILE_DEVICE_SERIAL_PORT
constexpr quint32 Sound = 29;       // FILE_DEVICE_SOUND
}  // namespace devtype

// Problem codes the sources report.
namespace cmprob {
constexpr quint32 FailedInstall = 28;  // no driver installed
}

// Device setup classes.
struct DeviceClass {
    QString name;
    QString guid;
    friend bool operator==(const DeviceClass&, const DeviceClass&) = default;
};
namespace devclass {
inline const DeviceClass Ports{QStringLiteral("Ports"),
                               QStringLiteral("{4d36e978-e325-11ce-bfc1-08002be10318}")};
inline const DeviceClass Media{QStringLiteral("MEDIA"),
                               QStringLiteral("{4d36e96c-e325-11ce-bfc1-08002be10318}")};
inline const DeviceClass Usb{QStringLiteral("USB"),
                             QStringLiteral("{36fc9e60-c465-11cf-8056-444553540000}")};
}  // namespace devclass

struct FoundDevice {
    QString instanceId;       // "USB\VID_10C4&PID_EA60\0001"
    QString deviceDesc;       // "Silicon Labs CP210x USB to UART Bridge"
    QString mfg;              // manufacturer text, may be empty
    QStringList hardwareIds;  // most specific first
    DeviceClass devClass;
    QString service;          // the bound kernel driver; empty when none
    std::optional<quint32> deviceType;
    bool started = true;      // a driver is bound
    bool removable = true;    // plugged in (USB), not built in
    QString node;             // serial ports: the device node ("/dev/ttyUSB0")
    QString driverVersion;    // texts of the bound driver
    QString driverDate;       // M-D-YYYY

    quint32 devNodeStatus() const;
    quint32 problem() const { return started ? 0 : cmprob::FailedInstall; }
    friend bool operator==(const FoundDevice&, const FoundDevice&) = default;
};

}  // namespace qvn
