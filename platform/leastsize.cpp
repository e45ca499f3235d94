#include "platform/leastsize.h"

#include <QEvent>
#include <QLayout>
#include <QWidget>

namespace qvn {

namespace {

void fit(QWidget& window, QSize least)
{
    if (QLayout* layout = window.layout())
        window.setFixedSize(least.expandedTo(layout->totalSizeHint()));
    else
        window.setFixedSize(least);
}

// Fits the window again once its layout has taken a change in (the layout
// sees the request before the window's filters do).
class LeastSizeKeeper : public QObject {
public:
    LeastSizeKeeper(QWidget& window, QSize least) : QObject(&window), window_(window), least_(least) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &window_ && event->type() == QEvent::LayoutRequest)
            fit(window_, least_);
        return false;
    }

private:
    QWidget& window_;
    QSize least_;
};

}  // namespace

void keepFixedSizeAtLeast(QWidget& window, QSize least)
{
    fit(window, least);
    window.installEventFilter(new LeastSizeKeeper(window, least));
}

}  // namespace qvn
