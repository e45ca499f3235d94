#include "platform/wait.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QList>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace qvn {

namespace {
// Running waits, innermost last, so pokeWaits() can wake them all. Waits run
// on the application's thread only.
QList<QEventLoop*>& activeLoops()
{
    static QList<QEventLoop*> loops;
    return loops;
}

struct Deferred {
    bool hasContext = false;
    QPointer<QObject> context;
    std::function<void()> work;
};

// Work handed to afterWaits() while a wait ran.
QList<Deferred>& deferred()
{
    static QList<Deferred> list;
    return list;
}

void runDeferred()
{
    while (activeLoops().isEmpty() && !deferred().isEmpty()) {
        Deferred d = deferred().takeFirst();
        if (!d.hasContext || d.context)
            d.work();
    }
}
}  // namespace

bool waitFor(int timeoutMs, const std::function<bool()>& done)
{
    if (timeoutMs <= 0)
        return done ? done() : false;
    if (done && done())
        return true;

    QEventLoop loop;
    QDeadlineTimer deadline(timeoutMs);
    QTimer timer;
    QTimer poll;
    QMetaObject::Connection blockConn;
    bool reached = false;
    bool ended = false;

    // Ends the wait once: every check is let go, so that a loop running
    // above this one (a box opened meanwhile, which holds this wait on the
    // stack until it closes) is not woken again by this wait. Quitting an
    // outer loop wakes the dispatcher; checking again on the way back to
    // sleep would quit again, and spin.
    auto end = [&](bool predicateHeld) {
        if (ended)
            return;
        ended = true;
        reached = predicateHeld;
        QObject::disconnect(blockConn);
        poll.stop();
        timer.stop();
        loop.quit();
    };
    auto check = [&] {
        if (ended)
            return;
        if (done && done())
            end(true);
        else if (deadline.hasExpired())
            end(false);
    };

    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] { end(done && done()); });
    timer.start(timeoutMs);

    if (done) {
        // The predicate is checked each time the loop has handled what was
        // pending, just before it goes back to sleep: after every event that
        // may have changed it.
        if (auto* d = QAbstractEventDispatcher::instance(QThread::currentThread()))
            blockConn = QObject::connect(d, &QAbstractEventDispatcher::aboutToBlock, &loop, check);
        // A slow poll as well, for a condition that changes without an
        // event of this thread and without pokeWaits(): it starts at 10 ms
        // and backs off to a tenth of a second, sleeping between rounds.
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            check();
            if (!ended && poll.interval() < 100)
                poll.setInterval(std::min(100, poll.interval() * 2));
        });
        poll.start();
    }

    activeLoops().append(&loop);
    loop.exec(QEventLoop::AllEvents);
    activeLoops().removeOne(&loop);
    QObject::disconnect(blockConn);

    // The predicate as it stands now: it may have come true after the
    // deadline, while a loop opened inside this wait still ran, or the loop
    // was ended from outside (the application quitting ends every loop).
    if (!reached && done && done())
        reached = true;
    runDeferred();
    return reached;
}

void pokeWaits()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    // From another thread: any event posted to the application's thread
    // wakes its dispatcher, and the waits re-check on the way back to sleep.
    if (QThread::currentThread() != app->thread()) {
        QMetaObject::invokeMethod(app, [] {}, Qt::QueuedConnection);
        return;
    }
    for (QEventLoop* l : activeLoops())
        QCoreApplication::postEvent(l, new QEvent(QEvent::None));
}

int waitDepth()
{
    return int(activeLoops().size());
}

void afterWaits(QObject* context, std::function<void()> work)
{
    if (!work)
        return;
    deferred().append({context != nullptr, context, std::move(work)});
    runDeferred();
}

}  // namespace qvn
