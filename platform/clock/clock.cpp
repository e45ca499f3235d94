/*
 * RealClock reads the time and zone through Qt, sets CLOCK_REALTIME with clock_settime, and checks
 * CAP_SYS_TIME by reading the process's capability sets, so the right can be tested without moving
 * the clock.
 */
#include "platform/clock/clock.h"

#include <cerrno>
#include <ctime>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qvn {

QDateTime RealClock::now() const
{
    return QDateTime::currentDateTime();
}

QTimeZone RealClock::timeZone() const
{
    return QTimeZone::systemTimeZone();
}

bool RealClock::setTime(const QDateTime& moment)
{
    if (!moment.isValid())
        return false;
    const qint64 ms = moment.toMSecsSinceEpoch();
    timespec ts{};
    ts.tv_sec = time_t(ms / 1000);
    ts.tv_nsec = long(ms % 1000) * 1000000L;
    // C++ remainder keeps the sign: -1500 ms gives -1 s and -500000000 ns, which is normalised to
    // -2 s plus 500000000 ns.
    if (ts.tv_nsec < 0) {
        ts.tv_sec -= 1;
        ts.tv_nsec += 1000000000L;
    }
    return ::clock_settime(CLOCK_REALTIME, &ts) == 0;
}

bool RealClock::canSetTime() const
{
    // The effective capability set of this process (capget, version 3:
    // two 32-bit words per set).
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    header.pid = 0;
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    // The word and bit of CAP_SYS_TIME within the two 32-bit effective words.
    const unsigned word = CAP_SYS_TIME / 32;
    const unsigned bit = CAP_SYS_TIME % 32;
    return (data[word].effective & (1u << bit)) != 0;
}

}  // namespace qvn
