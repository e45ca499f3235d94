#pragma once
// Brings the devices a source found into the host's registry, in one pass
// over the HKLM hive:
//  - each device's instance key gets its texts, class, driver key and our
//    own "Present", "DevNodeStatus", "Problem", "DeviceType" values, and
//    "Origin" naming the source, so that the source later knows its own;
//  - each serial port keeps the COM number it was given first ("PortName"
//    of its "Device Parameters" key); a device seen for the first time gets
//    the number above the highest one in use (ComDB, every PortName, the
//    COM name map); the COM name map and ComDB follow;
//  - devices of the same origin that were not found stay, not present; their
//    COM numbers stay reserved, their device nodes leave the COM name map.

#include <QList>
#include <QString>

#include "platform/devices/founddevice.h"
#include "platform/hoststore/registrystore.h"

namespace qvn {

// Returns whether it changed the hive: a sync over devices the hive already
// holds as found changes nothing.
bool syncFoundDevices(RegHive& hklm, const QList<FoundDevice>& found, const QString& origin);

// The number of "COMn" (any case, surrounding blanks allowed); 0 when the
// text is no COM name or the number is out of range.
int comNumberOf(const QString& name);

}  // namespace qvn
