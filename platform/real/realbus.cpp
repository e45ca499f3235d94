/*
 * Makes the bundle's message bus on first request; later calls return that one.
 */
#include "platform/bus/messagebus.h"
#include "platform/real/realservices.h"

namespace qvn {

MessageBus& startRealBus(Platform& p)
{
    return startOnce(p, p.bus, [&] { return std::make_unique<DBusMessageBus>(); });
}

}  // namespace qvn
