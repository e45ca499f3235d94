#include "platform/widgets/cellsize.h"

#include <QStyle>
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

}  // namespace qvn
