// The core of the real platform bundle: the host store fed with the
// machine's devices, dialogs, launcher, autostart tasks and the PC clock.
#include "platform/bundle.h"
#include "platform/clock/clock.h"
#include "platform/devices/udevdevicesource.h"
#include "platform/tasks.h"

namespace qvn {

namespace {
struct RealPlatform final : Platform {
    UdevDeviceSource udev;
    AutostartTaskScheduler autostart;
    RealClock realClock;
    ~RealPlatform() override
    {
        // The services kept go before the host and the device source they use.
        clearKept();
    }
};
}  // namespace

std::unique_ptr<Platform> Platform::makeReal()
{
    auto p = std::make_unique<RealPlatform>();
    p->host = std::make_unique<HostStore>(HostStore::defaultRoot());
    p->host->devices().addSource(&p->udev);
    p->dialogs = std::make_unique<QtDialogs>();
    p->launcher = std::make_unique<ProcessLauncher>();
    p->tasks = &p->autostart;
    p->clock = &p->realClock;
    return p;
}

}  // namespace qvn
