#include "platform/firstframe.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <utility>

namespace qvn {

namespace {

// Watches the window's surface for its first expose and runs the work once.
class FirstFrameWatch : public QObject {
public:
    FirstFrameWatch(QWidget& window, std::function<void()> work, int latestMs)
        : QObject(&window), work_(std::move(work))
    {
        QWindow* surface = window.windowHandle();
        const bool drawsAFrame = surface && window.isVisible() && !window.isMinimized();
        if (drawsAFrame && !surface->isExposed()) {
            surface->installEventFilter(this);
            QTimer::singleShot(std::max(0, latestMs), this, &FirstFrameWatch::run);
        } else {
            // Hidden, minimised or already on the screen.
            QTimer::singleShot(0, this, &FirstFrameWatch::run);
        }
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Seen before the window handles it: the frame is drawn while the
        // expose is handled, so the work goes to the next turn of the loop.
        if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, &FirstFrameWatch::run);
        }
        return false;
    }

private:
    void run()
    {
        if (!work_)
            return;
        // Taken out first: the work may process events itself.
        std::function<void()> work = std::exchange(work_, {});
        work();
        deleteLater();
    }

    std::function<void()> work_;
};

}  // namespace

void afterFirstFrame(QWidget& window, std::function<void()> work, int latestMs)
{
    if (work)
        new FirstFrameWatch(window, std::move(work), latestMs);
}

}  // namespace qvn
