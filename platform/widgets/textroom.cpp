#include "platform/widgets/textroom.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QHeaderView>
#include <QLayout>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QWidget>
#include <algorithm>

namespace qvn {

namespace {

void fit(QWidget& window, QSize least)
{
    if (QLayout* layout = window.layout())
        window.setFixedSize(least.expandedTo(layout->totalSizeHint()));
    else
        window.setFixedSize(least);
}

// Fits the window again once its layout has taken a change in (the layout
// sees the request before the window's filters do).
class LeastSizeKeeper : public QObject {
public:
    LeastSizeKeeper(QWidget& window, QSize least) : QObject(&window), window_(window), least_(least) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &window_ && event->type() == QEvent::LayoutRequest)
            fit(window_, least_);
        return false;
    }

private:
    QWidget& window_;
    QSize least_;
};

// The view's own options for drawing its cells.
struct ViewOptions : QTableView {
    using QTableView::initViewItemOption;
};

}  // namespace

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

void keepFixedSizeAtLeast(QWidget& window, QSize least)
{
    fit(window, least);
    window.installEventFilter(new LeastSizeKeeper(window, least));
}

void setColumnWidths(QTableView& table, const QList<int>& widths)
{
    QHeaderView* header = table.horizontalHeader();
    if (!widths.isEmpty()) {
        const int narrowest = *std::min_element(widths.begin(), widths.end());
        header->setMinimumSectionSize(std::min(header->minimumSectionSize(), narrowest));
    }
    for (int c = 0; c < widths.size(); ++c)
        table.setColumnWidth(c, widths[c]);
}

int widenColumnsToCells(QTableView& table, const QList<int>& least)
{
    QStyleOptionViewItem option;
    (table.*(&ViewOptions::initViewItemOption))(&option);
    const QAbstractItemModel* model = table.model();
    const int gridLine = table.showGrid() ? 1 : 0;
    QList<int> widths;
    for (int c = 0; c < model->columnCount(); ++c) {
        int width = least.value(c, table.columnWidth(c));
        for (int r = 0; r < model->rowCount(); ++r) {
            const QModelIndex index = model->index(r, c);
            int need = table.itemDelegateForIndex(index)->sizeHint(option, index).width();
            if (const QWidget* cell = table.indexWidget(index))
                need = std::max(need, cell->sizeHint().width());
            width = std::max(width, need + gridLine);
        }
        widths.append(width);
    }
    setColumnWidths(table, widths);
    return table.horizontalHeader()->length();
}

int gridWidth(const QTableView* table, int columns)
{
    int width = columns + 2 * table->frameWidth();
    // The scroll area lays its scroll bar out at the bar's own size hint.
    if (table->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
        width += table->verticalScrollBar()->sizeHint().width();
    return width;
}

}  // namespace qvn
