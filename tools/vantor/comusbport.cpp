/*
 * Opens the unit's USB serial port through the link, matching the vendor and unit product IDs,
 * with the given receiver and the unit filter.
 */
#include "tools/vantor/comusbport.h"

#include "tools/vantor/unitprotocol.h"

namespace qvn::vantor {

bool ComusbUnitPort::openUnitPort(Receiver onReceive)
{
    return link_.OpenUsbComPort(vendorId_, UnitProductId, std::move(onReceive),
                                QString::fromLatin1(UnitFilter));
}

}  // namespace qvn::vantor
