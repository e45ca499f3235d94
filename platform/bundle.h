#pragma once
// The platform bundle: one object per process holding the services.
// main() builds the real one; tests build one from fakes.

#include <memory>

#include "platform/dialogs.h"
#include "platform/hoststore/devicestore.h"
#include "platform/hoststore/hoststore.h"
#include "platform/launcher.h"

namespace qvn {

struct Platform {
    std::unique_ptr<HostStore> host;
    std::unique_ptr<Dialogs> dialogs;
    std::unique_ptr<Launcher> launcher;

    // The real services, host store at HostStore::defaultRoot().
    static std::unique_ptr<Platform> makeReal();
};

}  // namespace qvn
