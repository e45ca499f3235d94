/*
 * Shows module grid rows in a two-column table and hands user actions back as signals. showRows
 * replaces each row's items and keeps a radio row's button widget while its items stay the same.
 * The delegate draws Progress cells as a bar, caps the line editor and emits edited after each
 * commit; radio clicks come out as radioClicked. Row height and table width follow the font and
 * style through fitToCells, which changeEvent runs again. UpdateModuleFirmware links the Update
 * button to the transactor's firmware upload.
 */
#include "tools/shared/modulegridview.h"

#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/dialogs.h"
#include "platform/widgets/textroom.h"
#include "tools/shared/moduletransact.h"

namespace qvn {

using namespace modulegridview;

namespace {
// showRows stores this on each data cell, so paint can tell a Progress cell from a text cell.
constexpr int KindRole = Qt::UserRole + 1;
}  // namespace

QWidget* ModuleGridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                          const QModelIndex& index) const
{
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    // Only line editors are capped; any other editor is returned as is.
    if (MaxLength > 0)
        if (auto* line = qobject_cast<QLineEdit*>(editor))
            line->setMaxLength(MaxLength);
    return editor;
}

void ModuleGridDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const
{
    if (index.data(KindRole).toInt() != int(ModuleCell::Progress)) {
        QStyledItemDelegate::paint(p, option, index);
        return;
    }
    // The cell text holds the percent. Text that is not a number reads as 0, and values outside
    // 0..100 are clamped.
    const int value = qBound(0, index.data().toString().toInt(), 100);
    const QRect r = option.rect.adjusted(2, 3, -2, -3);
    // The fill width is in whole pixels: a 200-pixel bar at 37 percent fills 74.
    const QRect filled(r.left(), r.top(), r.width() * value / 100, r.height());
    const QString text = QString::number(value);
    p->save();
    p->fillRect(r, Qt::white);
    p->fillRect(filled, QColor(0x1E, 0x5A, 0xD2));
    p->setPen(QColor(0x80, 0x80, 0x80));
    p->drawRect(r.adjusted(0, 0, -1, -1));
    // The number is drawn twice, each time clipped to one part of the bar:
    // white over the blue fill, black over the white rest, so every digit
    // stays readable wherever the fill ends.
    p->setClipRect(filled);
    p->setPen(Qt::white);
    p->drawText(r, Qt::AlignCenter, text);
    // Starts one pixel right of the fill and ends at the bar's right edge. At 0 percent the fill
    // has zero width and its right() lies one pixel left of the bar, so this rectangle covers the
    // whole bar.
    p->setClipRect(QRect(filled.right() + 1, r.top(), r.right() - filled.right(), r.height()));
    p->setPen(Qt::black);
    p->drawText(r, Qt::AlignCenter, text);
    p->restore();
}

void ModuleGridDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                      const QModelIndex& index) const
{
    QStyledItemDelegate::setModelData(editor, model, index);
    // Emitted after the model holds the new text, so a handler that reads the row sees the new
    // value.
    emit edited(index.row());
}

ModuleGridTable::ModuleGridTable(int rows, QWidget* parent)
    : QTableWidget(rows, 2, parent), delegate_(new ModuleGridDelegate(this))
{
    horizontalHeader()->hide();
    verticalHeader()->hide();
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Typing or clicking a selected cell also opens the editor, but only on cells that showRows
    // marked editable.
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    setItemDelegate(delegate_);
    fitToCells();
}

int ModuleGridTable::lineHeight() const
{
    // A line of text or a radio button, with the cell's margins and grid line.
    const int indicator = style()->pixelMetric(QStyle::PM_ExclusiveIndicatorHeight, nullptr, this);
    // Example: a font height of 13 and an indicator of 16 give max(22, 17, 20) = 22.
    return std::max({RowHeight, fontMetrics().height() + 4, indicator + 4});
}

int ModuleGridTable::heightForRows(int rows) const
{
    // The frame is counted once at the top and once at the bottom.
    return rows * lineHeight() + 2 * frameWidth();
}

void ModuleGridTable::changeEvent(QEvent* event)
{
    QTableWidget::changeEvent(event);
    // Font and style changes alter lineHeight and the widths of the texts, so the sizes are worked
    // out again.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        fitToCells();
}

void ModuleGridTable::fitToCells()
{
    verticalHeader()->setMinimumSectionSize(lineHeight());
    verticalHeader()->setDefaultSectionSize(lineHeight());
    // A fixed width keeps the layout from stretching or shrinking the table away from its columns.
    setFixedWidth(gridWidth(this, widenColumnsToCells(*this, {CaptionWidth, DataWidth})));
}

QPushButton* ModuleGridTable::addWithUpdateButton(QHBoxLayout* layout, QWidget* parent)
{
    layout->addWidget(this);
    auto* side = new QVBoxLayout;
    side->setSpacing(0);
    // The spacing skips row 0 and the top frame, so the button lines up with the firmware row.
    side->addSpacing(lineHeight() + frameWidth());
    auto* button = new QPushButton(QStringLiteral("Update"), parent);
    button->setObjectName(QStringLiteral("BitBtn2"));
    // At least one row high, to match the firmware row, but never below the button's own size
    // hint.
    button->setFixedHeight(std::max(lineHeight(), button->sizeHint().height()));
    side->addWidget(button);
    side->addStretch(1);
    layout->addLayout(side);
    return button;
}

void ModuleGridTable::showRows(const QList<ModuleGridRow>& rows,
                               const std::function<bool(int)>& canEdit)
{
    // The table only grows: table rows past rows.size() get value()'s default, an empty text row.
    if (rowCount() < rows.size())
        setRowCount(int(rows.size()));
    for (int r = 0; r < rowCount(); ++r) {
        const ModuleGridRow row = rows.value(r);
        // A cell being edited keeps its editor's text.
        if (KeepEditedRow && editing() && currentRow() == r)
            continue;
        // Items are replaced on every call. Captions can be neither edited nor selected, and they
        // take the window colour.
        auto* cap = new QTableWidgetItem(row.caption);
        cap->setFlags(Qt::ItemIsEnabled);
        cap->setBackground(palette().window());
        setItem(r, 0, cap);

        auto* item = new QTableWidgetItem;
        item->setData(KindRole, int(row.kind));
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        switch (row.kind) {
        case ModuleCell::Text:
        case ModuleCell::Progress:
            item->setText(row.text);
            if (canEdit && canEdit(r))
                flags |= Qt::ItemIsEditable;
            break;
        // Without ItemIsUserCheckable the box only shows the state; the user cannot toggle it.
        case ModuleCell::Check:
            item->setCheckState(row.checked ? Qt::Checked : Qt::Unchecked);
            break;
        case ModuleCell::Radio:
            break;
        }
        item->setFlags(flags);
        setItem(r, 1, item);

        if (row.kind != ModuleCell::Radio) {
            // A row that is no longer a radio row loses its button widget.
            if (cellWidget(r, 1))
                removeCellWidget(r, 1);
            continue;
        }
        // Radio cells: one button per item, the selected one checked.
        QWidget* cell = cellWidget(r, 1);
        // The widget is rebuilt only when there is none or its stored "items" property differs;
        // otherwise its buttons are only checked again.
        if (!cell || cell->property("items").toStringList() != row.items) {
            cell = new QWidget;
            cell->setProperty("items", row.items);
            auto* lay = new QHBoxLayout(cell);
            lay->setContentsMargins(4, 0, 4, 0);
            auto* group = new QButtonGroup(cell);
            for (int i = 0; i < row.items.size(); ++i) {
                auto* b = new QRadioButton(row.items[i], cell);
                group->addButton(b, i);
                lay->addWidget(b);
            }
            lay->addStretch(1);
            connect(group, &QButtonGroup::idClicked, this,
                    [this, r](int id) { emit radioClicked(r, id); });
            setCellWidget(r, 1, cell);
        }
        const QList<QRadioButton*> radios = cell->findChildren<QRadioButton*>();
        for (int i = 0; i < radios.size(); ++i) {
            // Blocks the button's own signals while the grid sets the selection.
            const QSignalBlocker block(radios[i]);
            radios[i]->setChecked(i == row.selected);
        }
    }
    // New texts and radio widgets can change the widths that are needed.
    fitToCells();
}

void UpdateModuleFirmware(ModuleTransactor& transactor, Dialogs& dialogs, QWidget* parent,
                          QProgressBar* progress, const std::function<void()>& place)
{
    // A click during a running upload returns before the file dialog opens.
    if (transactor.SendingFirmware())
        return;
    const QString file = dialogs.openFileName(parent, QString(), QString(), QString());
    // An empty name ends here, before the bar is placed or shown.
    if (file.isEmpty())
        return;
    // place runs before SendFirmwareFile shows the bar, so the bar appears already in position.
    if (place)
        place();
    // The whole upload runs before this returns: percents go to the bar, the second callback shows
    // and hides it, and an empty string means success.
    const QString error = transactor.SendFirmwareFile(
        file, [progress](int p) { progress->setValue(p); },
        [progress](bool shown) {
            progress->setVisible(shown);
            // raise keeps the bar above the grid it covers.
            if (shown)
                progress->raise();
        });
    if (!error.isEmpty())
        dialogs.messageBox(parent, error, Dialogs::applicationTitle(), mb::Ok | mb::IconError);
}

}  // namespace qvn
