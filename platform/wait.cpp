#include "platform/wait.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QList>
#include <QPointer>
#include <QThread>
#include <QTimer>

namespace qvn {

namespace {
// Running waits, innermost last, so pokeWaits() can wake them all.
QList<QEventLoop*>& activeLoops()
{
    static QList<QEventLoop*> loops;
    return loops;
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
    bool reached = false;

    auto check = [&] {
        if (done && done()) {
            reached = true;
            loop.quit();
        } else if (deadline.hasExpired()) {
            loop.quit();
        }
    };

    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);

    // The predicate is checked each time the loop has handled what was
    // pending, just before it goes back to sleep.
    QMetaObject::Connection blockConn;
    if (done) {
        if (auto* d = QAbstractEventDispatcher::instance(QThread::currentThread()))
            blockConn = QObject::connect(d, &QAbstractEventDispatcher::aboutToBlock, &loop, check);
    }

    // A slow poll as well, for conditions that change without an event
    // (a flag set by another thread); it sleeps between rounds.
    QTimer poll;
    if (done) {
        QObject::connect(&poll, &QTimer::timeout, &loop, check);
        poll.start(10);
    }

    activeLoops().append(&loop);
    loop.exec(QEventLoop::AllEvents);
    activeLoops().removeOne(&loop);
    QObject::disconnect(blockConn);

    if (!reached && done && done())
        reached = true;
    return reached;
}

void pokeWaits()
{
    // Posting an event wakes the dispatcher; aboutToBlock then re-checks
    // every wait's predicate on its way back to sleep.
    for (QEventLoop* l : activeLoops())
        QCoreApplication::postEvent(l, new QEvent(QEvent::None));
}

}  // namespace qvn
