/*
 * Draws both lamp widgets by hand with QPainter. They share paintLamp, a radial-gradient circle
 * that is green when lit and dark otherwise, and they share the Lamp and Gap sizes, so each
 * sizeHint adds lamp, gap and caption width. PowerButton is a checkable QAbstractButton: its
 * checked state lights the lamp and sinks the face. CheckLed only stores a flag that is set from
 * outside and repaints when that flag changes.
 */
#include "diagnostics/comtest/comwidgets.h"

#include <QPainter>
#include <QStyleOptionFocusRect>

namespace qvn::caldera {

namespace {

constexpr int Lamp = 14;  // lamp diameter
constexpr int Gap = 4;

void paintLamp(QPainter& p, const QRectF& r, bool on)
{
    // The gradient's centre sits a fifth of the size up and to the left of the middle, which gives
    // the highlight; for a 14-pixel lamp that is 2.8 px off centre, with a radius of 9.8.
    QRadialGradient g(r.center() - QPointF(r.width() / 5, r.height() / 5), r.width() * 0.7);
    if (on) {
        g.setColorAt(0, QColor(190, 255, 190));
        g.setColorAt(1, QColor(0, 170, 0));
    } else {
        g.setColorAt(0, QColor(110, 130, 110));
        g.setColorAt(1, QColor(20, 50, 20));
    }
    p.setPen(QPen(QColor(40, 40, 40), 1));
    p.setBrush(g);
    p.drawEllipse(r);
}

}  // namespace

PowerButton::PowerButton(const QString& caption, QWidget* parent) : QAbstractButton(parent)
{
    setText(caption);
    setCheckable(true);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
}

QSize PowerButton::sizeHint() const
{
    const QFontMetrics fm = fontMetrics();
    // The width is 10 px of padding around the lamp, the gap, the caption and 10 px on the right;
    // the height is the larger of lamp plus 10 and text height plus 10.
    return {Lamp + 10 + Gap + fm.horizontalAdvance(text()) + 10, qMax(Lamp + 10, fm.height() + 10)};
}

void PowerButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF body = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient face(body.topLeft(), body.bottomLeft());
    // Pressed and checked both give the darker, inverted face, so a line that is switched on looks
    // held down.
    const bool down = isDown() || isChecked();
    face.setColorAt(0, down ? QColor(170, 170, 170) : QColor(235, 235, 235));
    face.setColorAt(1, down ? QColor(215, 215, 215) : QColor(185, 185, 185));
    p.setPen(QPen(QColor(90, 90, 90), 1));
    p.setBrush(face);
    p.drawRoundedRect(body, 5, 5);

    const QRectF lamp(6, (height() - Lamp) / 2.0, Lamp, Lamp);
    paintLamp(p, lamp, isChecked());

    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                             QPalette::ButtonText));
    const QRect textRect(int(lamp.right()) + Gap, 0, width() - int(lamp.right()) - Gap - 4, height());
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, text());
    if (hasFocus()) {
        QStyleOptionFocusRect o;
        o.initFrom(this);
        o.rect = rect().adjusted(3, 3, -3, -3);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &o, &p, this);
    }
}

CheckLed::CheckLed(const QString& caption, QWidget* parent) : QWidget(parent), caption_(caption)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CheckLed::setChecked(bool on)
{
    // An unchanged state returns early, so repeated calls with the same value cost no repaint.
    if (on_ == on)
        return;
    on_ = on;
    update();
}

QSize CheckLed::sizeHint() const
{
    const QFontMetrics fm = fontMetrics();
    return {Lamp + Gap + fm.horizontalAdvance(caption_) + 2, qMax(Lamp + 2, fm.height())};
}

void CheckLed::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintLamp(p, QRectF(1, (height() - Lamp) / 2.0, Lamp - 2, Lamp - 2), on_);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(QRect(Lamp + Gap, 0, width() - Lamp - Gap, height()), Qt::AlignVCenter | Qt::AlignLeft,
               caption_);
}

}  // namespace qvn::caldera
