#pragma once
// The USB service over libusb-1.0. A device's path is its usbfs node,
// "/dev/bus/usb/BBB/DDD". Transfers run on a short-lived worker thread while
// the calling thread waits in its event loop (qvn::waitFor), so windows keep
// repainting during a transfer that takes its full time-out.

#include "platform/usb/usbservice.h"

struct libusb_context;

namespace qvn {

class LibUsbService final : public UsbService {
public:
    LibUsbService();
    ~LibUsbService() override;
    LibUsbService(const LibUsbService&) = delete;
    LibUsbService& operator=(const LibUsbService&) = delete;

    bool available() const override { return ctx_ != nullptr; }
    QStringList findDevices(std::uint16_t vendorId, std::uint16_t productId) override;
    std::unique_ptr<UsbDevice> open(const QString& path) override;

private:
    libusb_context* ctx_ = nullptr;
};

}  // namespace qvn
