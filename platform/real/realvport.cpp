/*
 * Starts the bundle's pseudo-terminal port kit once, over its host store, which must already
 * exist.
 */
#include "platform/real/realservices.h"
#include "platform/vport/ptyportkit.h"

namespace qvn {

VirtualPortKit& startRealPortKit(Platform& p)
{
    return startOnce(p, p.vport, [&] { return std::make_unique<PtyPortKit>(*p.host); });
}

}  // namespace qvn
