/*
 * Pins a window's size to the larger of a given least size and its layout's total size hint, and
 * fits it again on every layout request through a filter object owned by the window. It also
 * widens table columns to their widest cell hint.
 */
#include "platform/leastsize.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QLayout>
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
        // Returning false only watches: the window still handles the request itself.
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

void keepFixedSizeAtLeast(QWidget& window, QSize least)
{
    fit(window, least);
    window.installEventFilter(new LeastSizeKeeper(window, least));
}

int widenColumnsToCells(QTableView& table, const QList<int>& least)
{
    QStyleOptionViewItem option;
    (table.*(&ViewOptions::initViewItemOption))(&option);
    const QAbstractItemModel* model = table.model();
    const int gridLine = table.showGrid() ? 1 : 0;
    int total = 0;
    for (int c = 0; c < model->columnCount(); ++c) {
        int width = least.value(c, table.columnWidth(c));
        for (int r = 0; r < model->rowCount(); ++r) {
            const QModelIndex index = model->index(r, c);
            int need = table.itemDelegateForIndex(index)->sizeHint(option, index).width();
            if (const QWidget* cell = table.indexWidget(index))
                need = std::max(need, cell->sizeHint().width());
            // One pixel is added when the grid is shown, so a 60-pixel hint in a gridded table
            // needs 61.
            width = std::max(width, need + gridLine);
        }
        table.setColumnWidth(c, width);
        total += width;
    }
    return total;
}

}  // namespace qvn
