/*
 * Draws the closed box's current text shortened in the middle when it does not fit, and keeps each
 * item's tool tip equal to its text. paintEvent and event both measure through shownText, so the
 * label drawn and the choice to show the whole name over the closed box always agree. showPopup
 * sets the list's least width from widestItemWidth before the base class opens it.
 */
#include "platform/widgets/devicecombo.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QScrollBar>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QToolTip>

namespace qvn {

DeviceCombo::DeviceCombo(QWidget* parent) : QComboBox(parent)
{
    // Every item carries its whole name as its tool tip, in the open list too.
    connect(model(), &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { tipItems(first, last); });
    connect(model(), &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& from, const QModelIndex& to) { tipItems(from.row(), to.row()); });
}

void DeviceCombo::tipItems(int first, int last)
{
    // The bound on count() stops a change range that reaches past the last item. A tool tip set to
    // anything other than the item's text is overwritten.
    for (int i = first; i <= last && i < count(); ++i) {
        const QString text = itemText(i);
        if (itemData(i, Qt::ToolTipRole).toString() != text)
            setItemData(i, text, Qt::ToolTipRole);  // its own dataChanged finds it set
    }
}

QString DeviceCombo::shownText() const
{
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
    // The label is drawn one pixel in from each side of the field, after the icon.
    int room = field.width() - 2;
    if (!opt.currentIcon.isNull())
        room -= opt.iconSize.width() + 4;
    return fontMetrics().elidedText(currentText(), Qt::ElideMiddle, std::max(room, 0));
}

void DeviceCombo::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    painter.drawComplexControl(QStyle::CC_ComboBox, opt);
    // An editable box shows its text in its own line edit, so only a plain box gets the shortened
    // label.
    if (!isEditable())
        opt.currentText = shownText();
    painter.drawControl(QStyle::CE_ComboBoxLabel, opt);
}

bool DeviceCombo::event(QEvent* event)
{
    // Only when the widget has no tool tip of its own and the name really is shortened; returning
    // true stops the base class from showing anything else.
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty() && shownText() != currentText()) {
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), currentText(), this);
        return true;
    }
    return QComboBox::event(event);
}

void DeviceCombo::showPopup()
{
    view()->setMinimumWidth(widestItemWidth(this));
    QComboBox::showPopup();
}

int widestItemWidth(const QComboBox* combo)
{
    const QAbstractItemView* view = combo->view();
    int widest = 0;
    const QFontMetrics fm = view->fontMetrics();
    for (int i = 0; i < combo->count(); ++i) {
        int w = fm.horizontalAdvance(combo->itemText(i));
        if (!combo->itemIcon(i).isNull())
            w += combo->iconSize().width() + 4;
        widest = std::max(widest, w);
    }
    // The item's text margins either side, the list's frame and its scroll bar.
    const int margin = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
    const int frame = 2 * view->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, view);
    const int bar = view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view);
    // A widest text of 100, a focus margin of 2, a frame of 1 and a 16 pixel bar give 100 + 6 + 2
    // + 16 + 4 = 128; the bar counts even when the list does not scroll.
    return widest + margin + frame + bar + 4;
}

}  // namespace qvn
