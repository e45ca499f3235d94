/*
 * Gives boot-time milliseconds cut to 32 bits, wrapping after 2^32 ms, about 49.7 days.
 */
#include "platform/uptime.h"

#include <ctime>

namespace qvn {

quint32 tickCount()
{
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    const quint64 ms = quint64(ts.tv_sec) * 1000u + quint64(ts.tv_nsec) / 1000000u;
    return quint32(ms & 0xFFFFFFFFu);
}

}  // namespace qvn
