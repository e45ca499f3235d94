#pragma once
// The platform bundle: one object per process holding the services.
// main() builds the real one; tests build one from fakes.

#include <memory>

#include "platform/dialogs.h"
#include "platform/hoststore/devicestore.h"
#include "platform/hoststore/hoststore.h"
#include "platform/launcher.h"

namespace qvn {

class SerialPortFactory;
class MessageBus;
class HttpTransport;
class SoundMixer;
class AudioSystem;
class TaskScheduler;
class UsbService;
class SystemClock;
class VirtualPortKit;

struct Platform {
    virtual ~Platform() = default;

    std::unique_ptr<HostStore> host;
    std::unique_ptr<Dialogs> dialogs;
    std::unique_ptr<Launcher> launcher;
    // Services of their own libraries; the bundle that makes them owns them
    // (tests point these at fakes of their own).
    SerialPortFactory* serial = nullptr;
    MessageBus* bus = nullptr;
    HttpTransport* http = nullptr;
    SoundMixer* mixer = nullptr;
    AudioSystem* audio = nullptr;
    TaskScheduler* tasks = nullptr;
    UsbService* usb = nullptr;
    SystemClock* clock = nullptr;
    VirtualPortKit* vport = nullptr;  // the virtual serial port kit

    // The real services: host store at HostStore::defaultRoot() fed with the
    // machine's devices, serial ports by COM name, the session bus, HTTP.
    // Defined in platform/real (library qvn_realplatform).
    static std::unique_ptr<Platform> makeReal();
};

}  // namespace qvn
