#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <thread>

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

namespace {
// CPU time of the whole process, in seconds.
double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Runs a nested event loop for ms, as a modal box does; the CPU time it took.
double cpuOfNestedLoop(int ms)
{
    const double cpu0 = processCpuSeconds();
    QEventLoop box;
    QTimer::singleShot(ms, &box, &QEventLoop::quit);
    box.exec();
    return processCpuSeconds() - cpu0;
}
}  // namespace

// A box opened from inside a wait holds the wait on the stack after the wait
// has ended (its predicate came true, or its deadline passed): the wait must
// not keep waking the dispatcher meanwhile.
TEST(Wait, AnEndedWaitUnderANestedLoopSleeps)
{
    struct Case {
        const char* name;
        int timeoutMs;
        bool predicateComesTrue;
    };
    for (const Case& c : {Case{"predicate came true", 2000, true}, Case{"deadline passed", 30, false}}) {
        SCOPED_TRACE(c.name);
        bool flag = false;
        double boxCpu = -1;
        QTimer::singleShot(10, [&] {
            flag = c.predicateComesTrue;
            boxCpu = cpuOfNestedLoop(500);
        });
        QElapsedTimer e;
        e.start();
        EXPECT_EQ(waitFor(c.timeoutMs, [&] { return flag; }), c.predicateComesTrue);
        EXPECT_GE(e.elapsed(), 500);
        EXPECT_GE(boxCpu, 0.0);
        EXPECT_LT(boxCpu, 0.1);  // a busy core would take about 0.5 s
    }
}

TEST(Wait, PokeFromAnotherThreadEndsTheWait)
{
    std::atomic<bool> done{false};
    std::thread worker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        done = true;
        qvn::pokeWaits();
    });
    QElapsedTimer e;
    e.start();
    EXPECT_TRUE(waitFor(5000, [&] { return done.load(); }));
    EXPECT_LT(e.elapsed(), 1000);
    worker.join();
}

TEST(Wait, WorkDeferredInsideAWaitRunsOnceNoWaitIsActive)
{
    EXPECT_EQ(qvn::waitDepth(), 0);
    QList<int> depthsAtRun;
    // Outside any wait: at once.
    qvn::afterWaits(nullptr, [&] { depthsAtRun << qvn::waitDepth(); });
    EXPECT_EQ(depthsAtRun, QList<int>{0});

    // Inside nested waits: once the outermost has returned, in order, and not
    // for a context that is gone.
    QList<int> order;
    auto* gone = new QObject;
    QTimer::singleShot(10, [&] {
        waitFor(30, [&] {
            if (order.isEmpty() && qvn::waitDepth() == 2) {
                qvn::afterWaits(nullptr, [&] { order << 1; depthsAtRun << qvn::waitDepth(); });
                qvn::afterWaits(gone, [&] { order << 99; });
                qvn::afterWaits(nullptr, [&] { order << 2; });
                order << 0;
            }
            return false;
        });
        delete gone;
    });
    waitFor(100);
    EXPECT_EQ(order, (QList<int>{0, 1, 2}));
    EXPECT_EQ(depthsAtRun, (QList<int>{0, 0}));
}
