#pragma once
#include <QtGlobal>

namespace qvn {
// Milliseconds since the machine started (CLOCK_BOOTTIME), cut to 32 bits:
// the system's tick count.
quint32 tickCount();
}  // namespace qvn
