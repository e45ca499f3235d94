#include "platform/widgets/textroom.h"

#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionViewItem>
#include <QTableView>

namespace qvn {

QSize cellSizeFor(const QTableView* table, const QString& text)
{
    // The options the view's styled delegate gives a plain text cell, on
    // one line (no wrapping).
    QStyleOptionViewItem opt;
    opt.initFrom(table);
    opt.font = table->font();
    opt.fontMetrics = QFontMetrics(opt.font);
    opt.features = QStyleOptionViewItem::HasDisplay;
    opt.text = text;
    opt.textElideMode = table->textElideMode();
    opt.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    const QSize hint = table->style()->sizeFromContents(QStyle::CT_ItemViewItem, &opt, QSize(), table);
    // A cell is its section less the grid line drawn at its far edge.
    const int grid = table->showGrid() ? 1 : 0;
    return hint + QSize(grid, grid);
}

void widenColumnFor(QTableView* table, int column, const QString& text)
{
    const int need = cellSizeFor(table, text).width();
    if (need > table->columnWidth(column))
        table->setColumnWidth(column, need);
}

QSize buttonSizeFor(const QPushButton* button)
{
    QStyleOptionButton opt;
    opt.initFrom(button);
    opt.text = button->text();
    opt.icon = button->icon();
    opt.iconSize = button->iconSize();
    if (button->isFlat())
        opt.features |= QStyleOptionButton::Flat;
    if (button->isDefault() || button->autoDefault())
        opt.features |= QStyleOptionButton::AutoDefaultButton;
    const QFontMetrics fm = button->fontMetrics();
    QSize contents = fm.size(Qt::TextShowMnemonic, opt.text);
    contents.setHeight(std::max(contents.height(), fm.height()));
    if (!opt.icon.isNull()) {
        contents.rwidth() += opt.iconSize.width() + 4;  // the gap the styles leave after the picture
        contents.setHeight(std::max(contents.height(), opt.iconSize.height()));
    }
    // The style's margins, measured past any least size it sets.
    const QSize big(2000, 1000);
    return contents + (button->style()->sizeFromContents(QStyle::CT_PushButton, &opt, big, button) - big);
}

}  // namespace qvn
