/*
 * Fills a QTableWidget's cells by changing what is already there. cellItem supplies the item that
 * setCellText writes role by role through setItemValue, which skips unchanged values.
 * setCellPicture reuses a label it tagged, and removeTableRows drops the current cell before it
 * removes rows.
 */
#include "platform/widgets/tablecells.h"

#include <QLabel>
#include <QItemSelectionModel>
#include <QPixmap>
#include <QTableWidget>

namespace qvn {

namespace {
// Marks the labels setCellPicture puts in cells, so that another cell widget
// is never taken for one.
constexpr char PictureLabel[] = "qvnCellPicture";
}  // namespace

QTableWidgetItem& cellItem(QTableWidget& table, int row, int column)
{
    QTableWidgetItem* item = table.item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        table.setItem(row, column, item);
    }
    return *item;
}

void setItemValue(QTableWidgetItem& item, int role, const QVariant& value)
{
    const QVariant now = item.data(role);
    // Two invalid values count as equal, so clearing a role that is already unset writes nothing;
    // any other difference, valid against invalid included, is written.
    if (now.isValid() == value.isValid() && (!value.isValid() || now == value))
        return;
    item.setData(role, value);
}

QTableWidgetItem& setCellText(QTableWidget& table, int row, int column, const QString& text,
                              const CellStyle& style)
{
    QTableWidgetItem& item = cellItem(table, row, column);
    setItemValue(item, Qt::DisplayRole, text);
    // Every role is written on each call, so a style given last time but not this time is taken
    // off the item.
    setItemValue(item, Qt::TextAlignmentRole,
                 style.alignment ? QVariant(int(style.alignment)) : QVariant());
    QVariant font;
    if (style.bold) {
        QFont f = table.font();
        f.setBold(true);
        font = f;
    }
    setItemValue(item, Qt::FontRole, font);
    setItemValue(item, Qt::BackgroundRole,
                 style.background.style() == Qt::NoBrush ? QVariant() : QVariant(style.background));
    return item;
}

void removeTableRows(QTableWidget& table, int row, int count)
{
    if (count <= 0)
        return;
    const int current = table.currentRow();
    // With row 3 and count 2, rows 3 and 4 go: a current row of 4 is cleared, a current row of 5
    // is kept. NoUpdate leaves the selection as it is.
    if (current >= row && current < row + count)
        table.selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    table.model()->removeRows(row, count);
}

void setCellPicture(QTableWidget& table, int row, int column, const QPixmap& picture)
{
    auto* label = qobject_cast<QLabel*>(table.cellWidget(row, column));
    // A label without the tag is some other cell widget: a null picture leaves it in place, and
    // any other picture replaces it with a new label.
    if (label && !label->property(PictureLabel).toBool())
        label = nullptr;
    if (picture.isNull()) {
        if (label)
            table.removeCellWidget(row, column);
        return;
    }
    if (!label) {
        label = new QLabel;
        label->setProperty(PictureLabel, true);
        label->setAlignment(Qt::AlignCenter);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        table.setCellWidget(row, column, label);
    }
    if (label->pixmap().cacheKey() != picture.cacheKey())
        label->setPixmap(picture);
}

}  // namespace qvn
