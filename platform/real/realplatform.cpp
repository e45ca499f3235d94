// The real platform bundle of a program: every service over the real
// machine, owned by the bundle.
#include "platform/bundle.h"
#include "platform/audio/qtaudio.h"
#include "platform/bus/messagebus.h"
#include "platform/clock/clock.h"
#include "platform/devices/udevdevicesource.h"
#include "platform/http/httptransport.h"
#include "platform/mixer/soundmixer.h"
#include "platform/serial/qtserialport.h"
#include "platform/tasks.h"
#include "platform/usb/libusbservice.h"
#include "platform/vport/ptyportkit.h"

namespace qvn {

namespace {
struct RealPlatform final : Platform {
    UdevDeviceSource udev;
    std::unique_ptr<QtSerialPortFactory> serialPorts;
    std::unique_ptr<DBusMessageBus> messageBus;
    std::unique_ptr<HttpTransport> httpTransport;
    std::unique_ptr<SoundMixer> soundMixer;
    std::unique_ptr<QtAudioSystem> audioSystem;
    AutostartTaskScheduler autostart;
    std::unique_ptr<LibUsbService> usbService;
    RealClock realClock;
    std::unique_ptr<PtyPortKit> portKit;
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
    p->soundMixer = makePulseMixer();
    p->mixer = p->soundMixer.get();
    p->audioSystem = std::make_unique<QtAudioSystem>();
    p->audio = p->audioSystem.get();
    p->tasks = &p->autostart;
    p->usbService = std::make_unique<LibUsbService>();
    p->usb = p->usbService.get();
    p->clock = &p->realClock;
    // The virtual serial port kit over pseudo-terminals.
    p->portKit = std::make_unique<PtyPortKit>(*p->host);
    p->vport = p->portKit.get();
    return p;
}

}  // namespace qvn
