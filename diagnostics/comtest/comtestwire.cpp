#include "diagnostics/comtest/comtestwire.h"

#include "diagnostics/comtest/kvctest.h"
#include "diagnostics/kvmain.h"
#include "platform/bundle.h"

namespace qvn::caldera {

void WireComTest(Tfkvmain& main, Platform& platform)
{
    if (!platform.serial)
        return;
    main.features().openComTest = [&main, &platform](int comNumber) {
        OpenComTest(platform, comNumber, &main);
    };
}

}  // namespace qvn::caldera
