#include "platform/real/realservices.h"
#include "platform/usb/libusbservice.h"

namespace qvn {

namespace {
// Starts the USB library on the first call: most runs of a program never
// look for a USB device.
class UsbOnFirstUse final : public UsbService {
public:
    bool available() const override { return real().available(); }
    QStringList findDevices(std::uint16_t vendorId, std::uint16_t productId) override
    {
        return real().findDevices(vendorId, productId);
    }
    std::unique_ptr<UsbDevice> open(const QString& path) override { return real().open(path); }

private:
    mutable std::unique_ptr<LibUsbService> real_;
    LibUsbService& real() const
    {
        if (!real_)
            real_ = std::make_unique<LibUsbService>();
        return *real_;
    }
};
}  // namespace

UsbService& startRealUsb(Platform& p)
{
    return startOnce(p, p.usb, [&] { return std::make_unique<UsbOnFirstUse>(); });
}

}  // namespace qvn
