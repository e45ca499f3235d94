#pragma once
// Listing order of the device table and the texts of a device's devnode
// problem code and status flags.

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace qvn {
struct DeviceTableEntry;
}

namespace qvn::caldera {

// The number after the first "COM" (any case) of a port text; 0 when there
// is no "COM" or no digits follow it.
int ComPortNumber(const QString& port);

// Above 0 when first must be listed after second: serial ports ('C', 'c')
// by COM number, then boot loaders ('W') by name, then sound devices
// ('A', 'S', 'a', 's') by name, then all others by name.
int CompareDevices(const DeviceTableEntry& first, const DeviceTableEntry& second);

// Exchanges the whole contents of two entries.
void SwapDevices(DeviceTableEntry& a, DeviceTableEntry& b);

// Puts entries 1 to DeviceCount of DeviceTable in listing order (stable).
void SortDevices();

// "None" for 0, the problem's name for 1 to 36, the decimal number otherwise.
QString ProblemCodeText(quint16 problem);

// The names of the set flags, in bit order, each followed by "|".
QString StatusFlagsText(quint32 flags);

// The lines of the "Device Detail" dialog for one table entry.
QStringList DeviceDetailLines(const DeviceTableEntry& entry);

}  // namespace qvn::caldera
