#pragma once
// Setwright's device table: every device the host's device store knows,
// present or not, with its driver version, and the two look-ups the window
// rates the driver packages with.

#include <QList>
#include <QString>
#include <QtGlobal>

namespace qvn {
class DeviceStore;
}

namespace qvn::setwright {

// One listed device (Setwright's own record, apart from Caldera's richer
// device table).
struct KnownDevice {
    QString Name;        // friendly name, else device description
    QString HardwareId;  // hardware-id property as text
    quint16 VID = 0;     // 0 for the kit's devices, found by name ("Fab...")
    quint16 PID = 0;
    QString VerDate;     // DriverVersion, two blanks, DriverDate
};

class KnownDeviceTable {
public:
    static constexpr int MaxKnownDevices = 999;

    // Refills the table from the device store (all devices, present or not).
    void EnumerateDevices(DeviceStore& store);

    // The first device with this VID and PID: its hardware id and driver
    // version. No match: Version empty, HardwareId unchanged.
    void FindByVidPid(quint16 vid, quint16 pid, QString& HardwareId, QString& Version) const;
    // The same, matching the whole name exactly.
    void FindByName(const QString& name, QString& HardwareId, QString& Version) const;

    const QList<KnownDevice>& entries() const { return KnownDevices; }
    int KnownDeviceCount() const { return int(KnownDevices.size()); }

private:
    QList<KnownDevice> KnownDevices;  // entries 1..999 kept from index 0 here
    template <typename Match>
    void find(Match match, QString& HardwareId, QString& Version) const;
};

}  // namespace qvn::setwright
