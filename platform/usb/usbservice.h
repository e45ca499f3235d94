#pragma once
// The USB service: WinUSB-style access to one interface of a USB device,
// found by its vendor and product id. The real one is over libusb-1.0; tests
// use the fake (fakeusb.h) with a device simulator behind it.
//
// Calls in the order a program makes them:
//   paths = usb.findDevices(vid, pid);         // present devices, enumeration order
//   dev = usb.open(paths.last());               // null when it cannot be opened
//   dev->initialize();                          // claims the first interface
//   dev->queryInterfaceSettings(0, info);       // its endpoint count
//   dev->queryPipe(0, i, pipe);                 // each endpoint
//   dev->setPipePolicy(pipe.id, ...);           // transfer time-out
//   dev->writePipe(out, bytes); dev->readPipe(in, 256, reply);

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

namespace qvn {

enum class UsbPipeType : std::uint8_t { Control = 0, Isochronous = 1, Bulk = 2, Interrupt = 3 };

// The interface descriptor of one alternate setting.
struct UsbInterfaceInfo {
    std::uint8_t interfaceNumber = 0;
    std::uint8_t alternateSetting = 0;
    std::uint8_t numEndpoints = 0;
    std::uint8_t interfaceClass = 0;
    std::uint8_t interfaceSubClass = 0;
    std::uint8_t interfaceProtocol = 0;
};

// One endpoint: its type, id (bit 7 set for device to host), packet size
// and polling interval.
struct UsbPipeInfo {
    UsbPipeType type = UsbPipeType::Control;
    std::uint8_t id = 0;
    std::uint16_t maximumPacketSize = 0;
    std::uint8_t interval = 0;
};

// Pipe policies, numbered as WinUSB numbers them.
namespace usbpolicy {
constexpr std::uint32_t ShortPacketTerminate = 1;
constexpr std::uint32_t AutoClearStall = 2;
constexpr std::uint32_t PipeTransferTimeout = 3;  // milliseconds; 0 waits for ever
constexpr std::uint32_t IgnoreShortPackets = 4;
constexpr std::uint32_t AllowPartialReads = 5;
constexpr std::uint32_t AutoFlush = 6;
constexpr std::uint32_t RawIo = 7;
}  // namespace usbpolicy

// One opened device. Closing it (destroying the object) releases the
// interface. Transfers made on the program's main thread wait with the event
// loop running (qvn::waitFor), so callers guard against re-entry while one
// runs; transfers made on a worker thread block that thread only. One
// thread at a time uses a device.
class UsbDevice {
public:
    virtual ~UsbDevice() = default;
    // Claims the device's first interface for this process.
    virtual bool initialize() = 0;
    virtual bool queryInterfaceSettings(std::uint8_t alternateSetting, UsbInterfaceInfo& info) = 0;
    virtual bool queryPipe(std::uint8_t alternateSetting, std::uint8_t index, UsbPipeInfo& pipe) = 0;
    // Supported: PipeTransferTimeout, and IgnoreShortPackets = 0 (a read
    // ends on a short packet). Anything else returns false.
    virtual bool setPipePolicy(std::uint8_t pipeId, std::uint32_t policy, std::uint32_t value) = 0;
    // One transfer on a bulk or interrupt pipe; false on error or time-out.
    virtual bool writePipe(std::uint8_t pipeId, const QByteArray& data, int* written = nullptr) = 0;
    // Reads one transfer of at most maxLength bytes into data (cleared first).
    virtual bool readPipe(std::uint8_t pipeId, int maxLength, QByteArray& data) = 0;
};

class UsbService {
public:
    virtual ~UsbService() = default;
    // False when the USB library could not be started: nothing can be found.
    virtual bool available() const = 0;
    // The paths of the present devices with these ids, in enumeration order.
    virtual QStringList findDevices(std::uint16_t vendorId, std::uint16_t productId) = 0;
    // Opens a device by its path; null when it is gone or access is denied.
    virtual std::unique_ptr<UsbDevice> open(const QString& path) = 0;
};

}  // namespace qvn
