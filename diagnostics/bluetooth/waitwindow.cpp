/*
 * Builds a small borderless "Please Wait" window that never takes focus and the free functions
 * that drive it. The window holds a spinning ring of dots, a rich-text message and an optional
 * 0–100 progress bar. The constructor registers the window in TheWaitWindow, and the destructor
 * clears that pointer only if it still names this window. ShowWaitWindow sets the message, shows
 * or hides the bar, refits the size and shows the window. fitWaitWindow runs again whenever the
 * message or the bar's visibility changes, and the ring turns only while the window is shown.
 */
#include "diagnostics/bluetooth/waitwindow.h"

#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

namespace qvn::caldera {

WaitWindow* TheWaitWindow = nullptr;

static void fitWaitWindow(WaitWindow* window);

// A ring of dots turning round while it is shown, with no value.
class BusySpinner : public QWidget {
public:
    explicit BusySpinner(QWidget* parent) : QWidget(parent)
    {
        timer_.setInterval(80);
        connect(&timer_, &QTimer::timeout, this, [this] {
            // step_ runs 0..9 and wraps, so each 80 ms tick moves the brightest dot on by 36
            // degrees.
            step_ = (step_ + 1) % kDots;
            update();
        });
    }
    void start() { timer_.start(); }
    void stop() { timer_.stop(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(width() / 2.0, height() / 2.0);
        // With the 40 x 40 size set in the constructor, the radius is 16, which keeps the
        // 3.2-pixel dots inside the widget.
        const double radius = qMin(width(), height()) / 2.0 - 4;
        QColor c = palette().color(QPalette::Highlight);
        for (int i = 0; i < kDots; ++i) {
            // The dot at step_ has age 0 and full opacity, and dots further back fade by a tenth
            // each. For example, with step_ = 3 and i = 1 the age is 2, giving alpha 0.8.
            const int age = (step_ - i + kDots) % kDots;
            c.setAlphaF(1.0 - age / double(kDots));
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            // save and restore undo each rotation, so every angle is measured from the top rather
            // than piling up.
            p.save();
            p.rotate(i * 360.0 / kDots);
            p.drawEllipse(QPointF(0, -radius), 3.2, 3.2);
            p.restore();
        }
    }

private:
    static constexpr int kDots = 10;
    QTimer timer_;
    int step_ = 0;
};

WaitWindow::WaitWindow(Platform&, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
{
    setObjectName(QStringLiteral("FWaitWindow"));
    setWindowTitle(QStringLiteral("Please Wait"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("AdvPanel2"));
    frame->setFrameShape(QFrame::Box);
    frame->setStyleSheet(QStringLiteral("#AdvPanel2 { border: 1px solid gray; }"));
    outer->addWidget(frame);

    auto* inner = new QVBoxLayout(frame);
    inner->setContentsMargins(1, 1, 1, 1);
    inner->setSpacing(0);
    auto* top = new QWidget(frame);
    inner->addWidget(top, 1);

    // The ring and the message side by side; the message takes the room it needs.
    auto* row = new QHBoxLayout(top);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(13);
    spinner = new BusySpinner(top);
    spinner->setObjectName(QStringLiteral("AdvSmoothCircularProgress1"));
    spinner->setFixedSize(40, 40);
    row->addWidget(spinner, 0, Qt::AlignTop);

    messageLabel = new QLabel(top);
    messageLabel->setObjectName(QStringLiteral("HTMLabel1"));
    // Only the program's own fixed messages are shown here.
    messageLabel->setTextFormat(Qt::RichText);
    messageLabel->setAttribute(Qt::WA_TranslucentBackground);
    messageLabel->setText(QStringLiteral("Scanning Devices.... <br>This may take some time"));
    row->addWidget(messageLabel, 1);

    progressbar = new QProgressBar(frame);
    progressbar->setObjectName(QStringLiteral("progressbar"));
    progressbar->setRange(0, 100);
    progressbar->setTextVisible(false);
    progressbar->setFixedHeight(18);
    inner->addWidget(progressbar);
    fitWaitWindow(this);
    // The most recently constructed window becomes the shared instance.
    TheWaitWindow = this;
}

static void fitWaitWindow(WaitWindow* window)
{
    // 229 x 74 with the progress bar, 18 less without it, is the least size:
    // a longer message or a wider font makes the window grow.
    // The hints of what holds the message are taken again at once, not when
    // the layouts next run.
    for (QWidget* w = window->messageLabel; w && w != window; w = w->parentWidget())
        w->updateGeometry();
    QProgressBar* bar = window->progressbar;
    // A hidden bar lowers the least height by its fixed 18, giving 74 − 18 = 56.
    const int least = 74 - (bar->isHidden() ? bar->maximumHeight() : 0);
    // expandedTo keeps the larger of the hint and the least size in each direction. The fixed size
    // means the user cannot resize the window.
    window->setFixedSize(window->sizeHint().expandedTo(QSize(229, least)));
}

WaitWindow::~WaitWindow()
{
    // A window that has already been replaced leaves the newer registration untouched.
    if (TheWaitWindow == this)
        TheWaitWindow = nullptr;
}

void WaitWindow::showEvent(QShowEvent* e)
{
    spinner->start();
    QDialog::showEvent(e);
}

void WaitWindow::hideEvent(QHideEvent* e)
{
    spinner->stop();
    QDialog::hideEvent(e);
}

void SetWaitMessage(WaitWindow* window, const QString& message)
{
    if (!window)
        return;
    window->messageLabel->setText(message);
    fitWaitWindow(window);
}

void SetWaitProgress(WaitWindow* window, int position)
{
    if (!window)
        return;
    window->progressbar->setValue(position);
    // A progress update also shows a hidden window.
    if (!window->isVisible())
        window->show();
}

void ShowWaitWindow(WaitWindow* window, const QString& message, bool withProgress)
{
    if (!window)
        return;
    SetWaitMessage(window, message);
    QProgressBar* bar = window->progressbar;
    bar->setVisible(withProgress);
    // The window is fitted again because SetWaitMessage measured it with the bar's old visibility.
    fitWaitWindow(window);
    if (withProgress)
        SetWaitProgress(window, 0);
    window->show();
}

}  // namespace qvn::caldera
