#include "diagnostics/bluetooth/waitwindow.h"

#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

namespace qvn::caldera {

TFWaitWindow* FWaitWindow = nullptr;

// A ring of dots turning round while it is shown, with no value.
class BusySpinner : public QWidget {
public:
    explicit BusySpinner(QWidget* parent) : QWidget(parent)
    {
        timer_.setInterval(80);
        connect(&timer_, &QTimer::timeout, this, [this] {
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
        const double radius = qMin(width(), height()) / 2.0 - 4;
        QColor c = palette().color(QPalette::Highlight);
        for (int i = 0; i < kDots; ++i) {
            const int age = (step_ - i + kDots) % kDots;
            c.setAlphaF(1.0 - age / double(kDots));
            p.setPen(Qt::NoPen);
            p.setBrush(c);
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

TFWaitWindow::TFWaitWindow(Platform&, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
{
    setObjectName(QStringLiteral("FWaitWindow"));
    setWindowTitle(QStringLiteral("Please Wait"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(229, 74);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    AdvPanel2 = new QFrame(this);
    AdvPanel2->setObjectName(QStringLiteral("AdvPanel2"));
    AdvPanel2->setFrameShape(QFrame::Box);
    AdvPanel2->setStyleSheet(QStringLiteral("#AdvPanel2 { border: 1px solid gray; }"));
    outer->addWidget(AdvPanel2);

    auto* inner = new QVBoxLayout(AdvPanel2);
    inner->setContentsMargins(1, 1, 1, 1);
    inner->setSpacing(0);
    auto* top = new QWidget(AdvPanel2);
    inner->addWidget(top, 1);

    AdvSmoothCircularProgress1 = new BusySpinner(top);
    AdvSmoothCircularProgress1->setObjectName(QStringLiteral("AdvSmoothCircularProgress1"));
    AdvSmoothCircularProgress1->setGeometry(10, 6, 40, 40);

    HTMLabel1 = new QLabel(top);
    HTMLabel1->setObjectName(QStringLiteral("HTMLabel1"));
    HTMLabel1->setGeometry(63, 12, 146, 32);
    // Only the program's own fixed messages are shown here.
    HTMLabel1->setTextFormat(Qt::RichText);
    HTMLabel1->setAttribute(Qt::WA_TranslucentBackground);
    HTMLabel1->setText(QStringLiteral("Scanning Devices.... <br>This may take some time"));

    progressbar = new QProgressBar(AdvPanel2);
    progressbar->setObjectName(QStringLiteral("progressbar"));
    progressbar->setRange(0, 100);
    progressbar->setTextVisible(false);
    progressbar->setFixedHeight(18);
    inner->addWidget(progressbar);
    FWaitWindow = this;
}

TFWaitWindow::~TFWaitWindow()
{
    if (FWaitWindow == this)
        FWaitWindow = nullptr;
}

void TFWaitWindow::showEvent(QShowEvent* e)
{
    AdvSmoothCircularProgress1->start();
    QDialog::showEvent(e);
}

void TFWaitWindow::hideEvent(QHideEvent* e)
{
    AdvSmoothCircularProgress1->stop();
    QDialog::hideEvent(e);
}

void SetWaitMessage(TFWaitWindow* window, const QString& message)
{
    if (window)
        window->HTMLabel1->setText(message);
}

void SetWaitProgress(TFWaitWindow* window, int position)
{
    if (!window)
        return;
    window->progressbar->setValue(position);
    if (!window->isVisible())
        window->show();
}

void ShowWaitWindow(TFWaitWindow* window, const QString& message, bool withProgress)
{
    if (!window)
        return;
    SetWaitMessage(window, message);
    QProgressBar* bar = window->progressbar;
    const int barHeight = bar->maximumHeight();
    if (withProgress) {
        if (bar->isHidden()) {
            window->setFixedHeight(window->height() + barHeight);
            bar->show();
        }
        SetWaitProgress(window, 0);
    } else if (!bar->isHidden()) {
        window->setFixedHeight(window->height() - barHeight);
        bar->hide();
    }
    window->show();
}

}  // namespace qvn::caldera
