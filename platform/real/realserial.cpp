/*
 * Starts the bundle's serial port factory once, over its host store, which must already exist.
 */
#include "platform/real/realservices.h"
#include "platform/serial/qtserialport.h"

namespace qvn {

SerialPortFactory& startRealSerial(Platform& p)
{
    return startOnce(p, p.serial, [&] { return std::make_unique<QtSerialPortFactory>(*p.host); });
}

}  // namespace qvn
