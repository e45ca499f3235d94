#pragma once
// The user's clicks on a table's cell, with an update of the table between
// them: what a grid refreshed by a timer or a device's reply must survive.

#include <QAbstractItemView>
#include <QTest>
#include <functional>

namespace qvn::testing {

// Where a click on the cell lands in the view's viewport, scrolled to.
inline QPoint cellPoint(QAbstractItemView& view, const QModelIndex& index)
{
    view.scrollTo(index);
    return view.visualRect(index).center();
}

// A double click on the cell as the window system delivers it (press,
// release, double click, release), with `between` run after the first
// click and before the second.
inline void doubleClickAcross(QAbstractItemView& view, const QModelIndex& index,
                              const std::function<void()>& between)
{
    const QPoint at = cellPoint(view, index);
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, at);
    between();
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, at);
}

}  // namespace qvn::testing
