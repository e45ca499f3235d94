#pragma once
// The real machine's devices, read through libudev at each device walk:
// USB serial ports (ttyUSB, ttyACM), built-in serial ports with hardware
// behind them (ttyS), USB audio devices and the built-in sound card, and the
// other USB devices. See docs/devices.md for the ids, names and COM numbers.

#include <QList>
#include <QString>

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

    // The value "Origin" of the devices this source enters.
    static constexpr const char* Origin = "udev";

    // The machine's present devices, in walk order.
    QList<FoundDevice> scan() const;
    // Enters them in the host (one write of HKLM; nothing on a read-only host).
    void sync(HostStore& host) override;

private:
    Kernel kernel_;
};

}  // namespace qvn
