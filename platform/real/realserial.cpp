#include "platform/real/realservices.h"
#include "platform/serial/qtserialport.h"

namespace qvn {

SerialPortFactory& startRealSerial(Platform& p)
{
    if (!p.serial)
        p.serial = p.keep(std::make_unique<QtSerialPortFactory>(*p.host));
    return *p.serial;
}

}  // namespace qvn
