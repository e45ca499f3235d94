/*
 * Shows one rich-text message in a frameless, always-on-top tool window near the bottom-right
 * corner of the primary screen, and fades it in and out. A single opacity animation serves both
 * directions. showMessage runs it from 0 to 1, and hideAlert runs it from the current opacity to
 * 0. The animation's finished handler hides the window only when the fade that ended was heading
 * to 0.
 */
#include "diagnostics/windows/alertwindow.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPropertyAnimation>
#include <QScreen>
#include <QVBoxLayout>

namespace qvn::caldera {

AlertWindow::AlertWindow(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("AdvAlertWindow1"));
    setFixedSize(260, 90);
    setStyleSheet(QStringLiteral("AlertWindow, QWidget#AdvAlertWindow1 { background: #fdf6d8;"
                                 " border: 1px solid #b9a64b; }"));
    auto* layout = new QVBoxLayout(this);
    text_ = new QLabel(this);
    text_->setTextFormat(Qt::RichText);
    text_->setWordWrap(true);
    layout->addWidget(text_);
    fade_ = new QPropertyAnimation(this, "windowOpacity", this);
    fade_->setDuration(300);
    // The end value tells a finished fade-out from a finished fade-in, so only a fade-out hides
    // the window.
    connect(fade_, &QPropertyAnimation::finished, this, [this] {
        if (fade_->endValue().toDouble() == 0.0)
            hide();
    });
}

void AlertWindow::showMessage(const QString& html)
{
    text_->setText(html);
    if (const QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect a = s->availableGeometry();
        // Leaves an 8-pixel gap at the right and bottom; with an available area ending at 1919 and
        // 1039 the fixed 260x90 window goes to 1651, 941.
        move(a.right() - width() - 8, a.bottom() - height() - 8);
    }
    // Stopping a fade-out that is still running keeps its hide from happening, because stop() does
    // not emit finished.
    fade_->stop();
    // Opacity is set to 0 before show so the window does not flash at full opacity before the fade
    // starts.
    setWindowOpacity(0.0);
    show();
    fade_->setStartValue(0.0);
    fade_->setEndValue(1.0);
    fade_->start();
}

void AlertWindow::hideAlert()
{
    if (!isVisible())
        return;
    fade_->stop();
    // Starting from the current opacity lets a fade-out cut into a half-done fade-in without a
    // jump.
    fade_->setStartValue(windowOpacity());
    fade_->setEndValue(0.0);
    fade_->start();
}

QString AlertWindow::message() const
{
    return text_->text();
}

}  // namespace qvn::caldera
