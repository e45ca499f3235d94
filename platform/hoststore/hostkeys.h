#pragma once
// Paths of the keys the device store keeps inside the HKLM hive (without the
// "HKLM\" root), shared by everything that reads or writes them as a hive.

#include <QString>

namespace qvn::hostkeys {

inline const QString Enum = QStringLiteral("SYSTEM\\CurrentControlSet\\Enum");
inline const QString Class = QStringLiteral("SYSTEM\\CurrentControlSet\\Control\\Class");
inline const QString SerialComm = QStringLiteral("HARDWARE\\DEVICEMAP\\SERIALCOMM");
inline const QString ComArbiter =
    QStringLiteral("SYSTEM\\CurrentControlSet\\Control\\COM Name Arbiter");
inline const QString DeviceParameters = QStringLiteral("Device Parameters");
// "ComDB" is written with at least this many bytes (COM1 to COM256).
constexpr int MinComDbBytes = 32;

}  // namespace qvn::hostkeys
