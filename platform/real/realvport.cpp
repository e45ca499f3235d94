#include "platform/real/realservices.h"
#include "platform/vport/ptyportkit.h"

namespace qvn {

VirtualPortKit& startRealPortKit(Platform& p)
{
    if (!p.vport)
        p.vport = p.keep(std::make_unique<PtyPortKit>(*p.host));
    return *p.vport;
}

}  // namespace qvn
