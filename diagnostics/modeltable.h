#pragma once
// The USB products Caldera knows by vendor and product id.

#include <QString>
#include <QtGlobal>
#include <array>

namespace qvn::caldera {

struct our_devices_type {
    quint16 vid;
    quint16 pid;
    const char* model;
    quint8 flag;
    quint8 query_version;  // 1: ask the device for its firmware version over its COM port
};

constexpr int DeviceModelCount = 23;
// Rows 1 to 23 (index 0 is never used).
extern const std::array<our_devices_type, DeviceModelCount + 1> DeviceModelTable;

// The number (1..23) of the first row with this vid and pid, -1 when none.
int FindDeviceModel(quint16 vid, quint16 pid);

}  // namespace qvn::caldera
