// The real platform bundle of a program: every service over the real
// machine, owned by the bundle.
#include "platform/bundle.h"
#include "platform/bus/messagebus.h"
#include "platform/devices/udevdevicesource.h"
#include "platform/http/httptransport.h"
#include "platform/serial/qtserialport.h"

namespace qvn {

namespace {
struct RealPlatform final : Platform {
    UdevDeviceSource udev;
    std::unique_ptr<QtSerialPortFactory> serialPorts;
    std::unique_ptr<DBusMessageBus> messageBus;
    std::unique_ptr<HttpTransport> httpTransport;
};
}  // namespace

std::unique_ptr<Platform> Platform::makeReal()
{
    auto p = std::make_unique<RealPlatform>();
    p->host = std::make_unique<HostStore>(HostStore::defaultRoot());
    p->host->devices().addSource(&p->udev);
    p->dialogs = std::make_unique<QtDialogs>();
    p->launcher = std::make_unique<ProcessLauncher>();
    p->serialPorts = std::make_unique<QtSerialPortFactory>(*p->host);
    p->serial = p->serialPorts.get();
    p->messageBus = std::make_unique<DBusMessageBus>();
    p->bus = p->messageBus.get();
    p->httpTransport = makeHttpTransport();
    p->http = p->httpTransport.get();
    return p;
}

}  // namespace qvn
