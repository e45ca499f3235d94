#pragma once
// A clock for tests: its time stands still until a test moves it, its zone is
// chosen by the test, and setting it only moves the fake time when allowed.

#include <QList>

#include "platform/clock/clock.h"

namespace qvn {

class FakeClock final : public SystemClock {
public:
    FakeClock()
        : zone(QTimeZone::utc()),
          current(QDateTime(QDate(2026, 6, 1), QTime(12, 0), QTimeZone::utc()))
    {
    }

    QTimeZone zone;
    QDateTime current;     // what now() gives (shown in zone)
    bool allowed = true;   // the right to set the time
    QList<QDateTime> sets; // every moment asked for, in order, allowed or not

    QDateTime now() const override { return current.toTimeZone(zone); }
    QTimeZone timeZone() const override { return zone; }
    bool setTime(const QDateTime& moment) override
    {
        sets << moment;
        if (!allowed || !moment.isValid())
            return false;
        current = moment;
        return true;
    }
    bool canSetTime() const override { return allowed; }

    void advanceMs(qint64 ms) { current = current.addMSecs(ms); }
};

}  // namespace qvn
