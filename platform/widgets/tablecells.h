#pragma once
// Filling a table's cells in place. A grid that is filled again while the
// user works in it (a device's reply every second, a list refreshed by a
// timer) keeps the items and cell widgets it has and changes only their
// data, and adds or removes rows at its end: the view then keeps the press
// of a click begun before the update, the selection, the current cell and
// the scroll position. Clearing the table's contents resets its model, and
// the view forgets all of them: a double click across the update is taken
// as a new first click. (QTableWidget::setRowCount adds and removes rows at
// the end only, without a reset.)

#include <QBrush>
#include <QString>
#include <QVariant>
#include <Qt>

class QPixmap;
class QTableWidget;
class QTableWidgetItem;

namespace qvn {

// How a cell shows its text, beyond the text.
struct CellStyle {
    Qt::Alignment alignment = {};  // none: the table's (left, centred vertically)
    bool bold = false;             // in the table's font, made bold
    QBrush background = {};        // none: the table's
};

// The cell's item: the one it has, or a new one put in it.
QTableWidgetItem& cellItem(QTableWidget& table, int row, int column);

// Shows the text in the cell in the given style, through the cell's item.
QTableWidgetItem& setCellText(QTableWidget& table, int row, int column, const QString& text,
                              const CellStyle& style = {});

// Sets one value of an item, where it differs from the one it has; an
// invalid value takes the item's value of that role away.
void setItemValue(QTableWidgetItem& item, int role, const QVariant& value);

// Removes count rows from row on. The current cell of a removed row is
// dropped, where the view would move it to a neighbouring row and, with it,
// select a row the user never chose.
void removeTableRows(QTableWidget& table, int row, int count);

// Shows the picture centred in the cell, through a label the cell keeps;
// clicks pass through it to the table. A null picture takes the label away.
void setCellPicture(QTableWidget& table, int row, int column, const QPixmap& picture);

}  // namespace qvn
