#pragma once
// USB ids as text, built from the constants in qvnconstants.h, so that tests
// spell device instance ids and hardware ids without repeating the values.

#include <QLatin1Char>
#include <QString>

#include "common/qvnconstants.h"

namespace qvn::testing {

// Four upper-case hex digits: 0x0AB3 -> "0AB3".
inline QString hex4(quint16 id)
{
    return QStringLiteral("%1").arg(id, 4, 16, QLatin1Char('0')).toUpper();
}

// The vendor and product part of a USB id: "VID_0AB3&PID_00C5".
inline QString vidPid(quint16 vid, quint16 pid)
{
    return QStringLiteral("VID_") + hex4(vid) + QStringLiteral("&PID_") + hex4(pid);
}

}  // namespace qvn::testing
