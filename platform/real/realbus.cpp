#include "platform/bus/messagebus.h"
#include "platform/real/realservices.h"

namespace qvn {

MessageBus& startRealBus(Platform& p)
{
    if (!p.bus)
        p.bus = p.keep(std::make_unique<DBusMessageBus>());
    return *p.bus;
}

}  // namespace qvn
