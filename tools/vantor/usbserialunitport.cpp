/*
 * Opens the unit's port through the USB serial link, matching the vendor id given at construction,
 * UnitProductId and UnitFilter.
 */
#include "tools/vantor/usbserialunitport.h"

#include "tools/vantor/unitprotocol.h"

namespace qvn::vantor {

bool UsbSerialUnitPort::openUnitPort(Receiver onReceive)
{
    return link_.OpenUsbComPort(vendorId_, UnitProductId, std::move(onReceive),
                                QString::fromLatin1(UnitFilter));
}

}  // namespace qvn::vantor
