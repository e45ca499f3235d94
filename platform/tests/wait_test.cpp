#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "platform/wait.h"

using qvn::waitFor;

namespace {
double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}
}  // namespace

TEST(Wait, NonPositiveTimeoutReturnsAtOnceWithoutProcessingEvents)
{
    bool fired = false;
    QTimer::singleShot(0, [&] { fired = true; });
    for (int t : {0, -5}) {
        QElapsedTimer e;
        e.start();
        EXPECT_FALSE(waitFor(t));
        EXPECT_LT(e.elapsed(), 20);
    }
    EXPECT_FALSE(fired);
    waitFor(20, [&] { return fired; });
}

TEST(Wait, ProcessesEventsAndSleepsInsteadOfSpinning)
{
    int ticks = 0;
    QTimer t;
    QObject::connect(&t, &QTimer::timeout, [&] { ++ticks; });
    t.start(50);
    const double cpu0 = cpuSeconds();
    QElapsedTimer e;
    e.start();
    EXPECT_FALSE(waitFor(400));
    EXPECT_GE(e.elapsed(), 390);
    EXPECT_GE(ticks, 5);
    EXPECT_LT(cpuSeconds() - cpu0, 0.15);  // far from a busy core
}

TEST(Wait, PredicateEndsTheWaitEarly)
{
    bool flag = false;
    QTimer::singleShot(30, [&] { flag = true; });
    QElapsedTimer e;
    e.start();
    EXPECT_TRUE(waitFor(2000, [&] { return flag; }));
    EXPECT_LT(e.elapsed(), 500);
}

TEST(Wait, NestedWaitsInsideEventHandlersEachEndOnTheirOwn)
{
    // A timer handler that waits itself, while the outer wait runs.
    bool innerDone = false, outerFlag = false;
    QTimer::singleShot(10, [&] {
        waitFor(50);
        innerDone = true;
    });
    QTimer::singleShot(20, [&] { outerFlag = true; });
    EXPECT_TRUE(waitFor(2000, [&] { return outerFlag && innerDone; }));
}
