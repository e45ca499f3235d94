#include "platform/real/realservices.h"
#include "platform/usb/libusbservice.h"

namespace qvn {

UsbService& startRealUsb(Platform& p)
{
    if (!p.usb)
        p.usb = p.keep(std::make_unique<LibUsbService>());
    return *p.usb;
}

}  // namespace qvn
