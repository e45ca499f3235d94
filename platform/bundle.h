#pragma once
// The platform bundle: one object per process holding the services.
// main() builds the real one; tests build one from fakes.

#include <memory>
#include <vector>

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
    virtual ~Platform() { clearKept(); }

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

    // The real bundle's core: host store at HostStore::defaultRoot() fed
    // with the machine's devices, dialogs, launcher, autostart tasks and the
    // PC clock. Defined in platform/real (library qvn_realplatform). A
    // program adds the other real services it uses with the start functions
    // of platform/real/realservices.h, each in a library of its own, so that
    // it loads only the libraries of those.
    static std::unique_ptr<Platform> makeReal();

    // Keeps a service for as long as the bundle lives; returns it.
    template <typename T>
    T* keep(std::unique_ptr<T> service)
    {
        T* raw = service.get();
        kept_.push_back(std::shared_ptr<void>(std::move(service)));
        return raw;
    }

protected:
    // Drops the kept services, the last one kept first.
    void clearKept()
    {
        while (!kept_.empty())
            kept_.pop_back();
    }

private:
    std::vector<std::shared_ptr<void>> kept_;
};

}  // namespace qvn
