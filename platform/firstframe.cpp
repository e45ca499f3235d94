#include "platform/firstframe.h"

#include <QAbstractButton>
#include <QEvent>
#include <QIcon>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <utility>

namespace qvn {

namespace {

// Waits for the first expose of the widget's window and runs the work once.
class FirstFrameWatch : public QObject {
public:
    FirstFrameWatch(QWidget& widget, std::function<void()> work, int latestMs)
        : QObject(&widget), widget_(widget), work_(std::move(work)), latestMs_(std::max(0, latestMs))
    {
        QTimer::singleShot(0, this, &FirstFrameWatch::decide);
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
    void decide()
    {
        QWidget* window = widget_.window();
        QWindow* surface = window->windowHandle();
        if (window->isVisible() && !window->isMinimized() && surface && !surface->isExposed()) {
            surface->installEventFilter(this);
            QTimer::singleShot(latestMs_, this, &FirstFrameWatch::run);
        } else {
            // Hidden, minimised or already on the screen.
            run();
        }
    }

    void run()
    {
        if (!work_)
            return;
        // Taken out first: the work may process events itself.
        std::function<void()> work = std::exchange(work_, {});
        deleteLater();
        work();
    }

    QWidget& widget_;
    std::function<void()> work_;
    int latestMs_;
};

}  // namespace

void afterFirstFrame(QWidget& widget, std::function<void()> work, int latestMs)
{
    if (work)
        new FirstFrameWatch(widget, std::move(work), latestMs);
}

void setThemeIconAfterFirstFrame(QAbstractButton& button, const QString& name, bool dropText)
{
    // The work belongs to the button: it never runs once the button is gone.
    afterFirstFrame(button, [&button, name, dropText] {
        const QIcon icon = QIcon::fromTheme(name);
        if (icon.isNull())
            return;
        button.setIcon(icon);
        if (dropText)
            button.setText(QString());
    });
}

}  // namespace qvn
