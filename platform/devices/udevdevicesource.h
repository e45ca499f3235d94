#pragma once
// The real machine's devices, read through libudev at each device walk:
// USB serial ports (ttyUSB, ttyACM), built-in serial ports with hardware
// behind them (ttyS), USB audio devices and the built-in sound card, and the
// other USB devices. See docs/devices.md for the ids, names and COM numbers.

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

#include "platform/devices/founddevice.h"
#include "platform/hoststore/devicestore.h"

namespace qvn {

class UdevDeviceSource final : public DeviceSource {
public:
    // The driver texts: a kernel driver's version is its module's version
    // when the module declares one, else the kernel release; its date is the
    // kernel's build date (M-D-YYYY).
    struct Kernel {
        QString release;
        QString date;
    };
    // The running kernel (uname).
    static Kernel runningKernel();
    // The date of a kernel version text (uname -v) as M-D-YYYY; empty when
    // it holds no date.
    static QString kernelDate(const QString& unameVersion);

    UdevDeviceSource();
    explicit UdevDeviceSource(Kernel kernel);
    ~UdevDeviceSource() override;

    // The value "Origin" of the devices this source enters.
    static constexpr const char* Origin = "udev";

    // The machine's present devices, in walk order.
    QList<FoundDevice> scan() const;
    // Enters them in the host (one write of HKLM; nothing on a read-only
    // host). The machine is looked at again on the first sync; after a udev
    // event of a serial port, USB or sound device; after rescan(); when the
    // HKLM file is not the one this source last found or left in step with
    // its scan (another program rewrote it: nothing older than the hive is
    // written into it); after a remove event, on each sync until no device
    // of the event is there any more, for at most RemoveWalks syncs; and
    // after the monitor lost events (its queue overflowed), until two scans
    // agree, for at most RemoveWalks syncs. Otherwise the sync returns at
    // once, after a stat of the hive file and a poll of the monitor. A scan
    // that finds the devices as the hive holds them writes nothing and takes
    // no write lock.
    void sync(HostStore& host) override;
    void rescan() override;

    // How many syncs look again for the devices of a remove event.
    static constexpr int RemoveWalks = 10;
    // The most events a sync takes from the monitor; more count as lost.
    static constexpr int MaxEventsPerSync = 4096;

private:
    struct Watch;
    // What the monitor told since the last sync.
    struct Events {
        bool any = false;     // an event of a watched device
        bool lost = false;    // the monitor dropped events
        QStringList removed;  // sysfs paths of removed devices
    };
    Kernel kernel_;
    std::unique_ptr<Watch> watch_;
    Events takeEvents();
};

}  // namespace qvn
