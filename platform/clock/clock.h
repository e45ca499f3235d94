#pragma once
// The PC clock: the time now, the system time zone, and setting the clock,
// which needs the right to set the time (CAP_SYS_TIME on Linux). The right
// can be checked without moving the clock. Tests use FakeClock and never set
// the real clock.

#include <QDateTime>
#include <QTimeZone>

namespace qvn {

class SystemClock {
public:
    virtual ~SystemClock() = default;

    // The current date and time (milliseconds), in the system time zone.
    virtual QDateTime now() const = 0;
    // The system time zone.
    virtual QTimeZone timeZone() const = 0;
    // Sets the clock to the given moment. False when the system refused it
    // (no right to set the time) or the moment is not valid.
    virtual bool setTime(const QDateTime& moment) = 0;
    // Whether this process has the right to set the clock; nothing moves.
    virtual bool canSetTime() const = 0;
};

// The machine's clock: CLOCK_REALTIME, set with clock_settime; the right is
// CAP_SYS_TIME in the process's effective capabilities.
class RealClock final : public SystemClock {
public:
    QDateTime now() const override;
    QTimeZone timeZone() const override;
    bool setTime(const QDateTime& moment) override;
    bool canSetTime() const override;
};

}  // namespace qvn
