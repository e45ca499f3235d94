#pragma once
// The real machine's devices, read through libudev at each device walk:
// USB serial ports (ttyUSB, ttyACM), built-in serial ports with hardware
// behind them (ttyS), USB audio devices and the built-in sound card, and the
// other USB devices. See docs/devices.md for the ids, names and COM numbers.

#include <QList>
#include <QString>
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
    // Enters them in the host (one write of HKLM; nothing on a read-only host).
    // The machine is looked at again only on the first sync, after a udev
    // event of a serial port, USB or sound device, after rescan(), or when
    // the HKLM file was rewritten since this source last found it in step;
    // otherwise the sync returns at once. A scan that finds the devices as
    // the hive holds them writes nothing and takes no write lock.
    void sync(HostStore& host) override;
    void rescan() override;

private:
    struct Watch;
    Kernel kernel_;
    std::unique_ptr<Watch> watch_;
    bool eventsPending();
};

}  // namespace qvn
