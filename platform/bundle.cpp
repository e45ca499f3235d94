/*
 * Builds the real bundle's core of host store at the default root, Qt dialogs and a process
 * launcher.
 */
#include "platform/bundle.h"

namespace qvn {

std::unique_ptr<Platform> Platform::makeReal()
{
    auto p = std::make_unique<Platform>();
    p->host = std::make_unique<HostStore>(HostStore::defaultRoot());
    p->dialogs = std::make_unique<QtDialogs>();
    p->launcher = std::make_unique<ProcessLauncher>();
    return p;
}

}  // namespace qvn
