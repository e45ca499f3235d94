/*
 * Draws a two-state slider switch that shows one of two bold captions beside a knob at the
 * matching end, and a check box that keeps a separate caption for each state. SliderSwitch
 * repaints on every toggle and sizes itself to its wider caption. CheckLabel calls updateText
 * after both QAbstractButton hooks, covering state set from code and state changed by a click.
 */
#include "tools/vantor/widgets.h"

#include <QPainter>
#include <algorithm>

namespace qvn::vantor {

SliderSwitch::SliderSwitch(QWidget* parent, QString onText, QString offText)
    : QAbstractButton(parent), on_(std::move(onText)), off_(std::move(offText))
{
    // Checkable, so a click toggles the state that paintEvent reads.
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Repaints on every change, whether it comes from a click or from setChecked.
    connect(this, &QAbstractButton::toggled, this, [this] { update(); });
}

QSize SliderSwitch::sizeHint() const
{
    // 78 x 26 at least; the knob (as high as the track less 6) and the
    // wider caption in bold with its margins beside it.
    QFont f = font();
    f.setBold(true);
    const QFontMetrics fm(f);
    const int height = std::max(26, fm.height() + 8);
    const int text = std::max(fm.horizontalAdvance(on_), fm.horizontalAdvance(off_));
    return {std::max(78, text + height - 6 + 12), height};
}

QSize SliderSwitch::minimumSizeHint() const
{
    // Returns the same size as sizeHint, so a layout cannot squeeze the switch below its captions.
    return sizeHint();
}

void SliderSwitch::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    const bool on = isChecked();
    const QColor track = !isEnabled() ? QColor(0xC8, 0xC8, 0xC8)
                         : on         ? QColor(0x2E, 0x7D, 0xD2)
                                      : QColor(0x9E, 0x9E, 0x9E);
    p.setPen(Qt::NoPen);
    p.setBrush(track);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    // Knob diameter is the track height less 4, inset by 2; when on it sits at the right end, when
    // off at the left.
    const qreal d = r.height() - 4;
    const QRectF knob(on ? r.right() - d - 2 : r.left() + 2, r.top() + 2, d, d);
    p.setBrush(Qt::white);
    p.drawEllipse(knob);
    p.setPen(Qt::white);
    QFont f = font();
    f.setBold(true);
    p.setFont(f);
    // The caption takes the side away from the knob.
    const QRectF text = on ? QRectF(r.left() + 6, r.top(), r.width() - d - 10, r.height())
                           : QRectF(r.left() + d + 4, r.top(), r.width() - d - 10, r.height());
    p.drawText(text, Qt::AlignCenter, on ? on_ : off_);
}

CheckLabel::CheckLabel(const QString& checkedText, const QString& uncheckedText, int tag,
                       QWidget* parent)
    : QCheckBox(checkedText, parent), Tag(tag), checkedText_(checkedText),
      uncheckedText_(uncheckedText)
{
    // The base class gets the checked text at construction, and this call replaces it with the
    // unchecked caption, since a new box starts unchecked.
    setText(uncheckedText_);
}

void CheckLabel::checkStateSet()
{
    QCheckBox::checkStateSet();
    updateText();
}

void CheckLabel::nextCheckState()
{
    QCheckBox::nextCheckState();
    updateText();
}

}  // namespace qvn::vantor
