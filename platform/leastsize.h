#pragma once
// A window of a fixed size that still shows its texts whole: the size it was
// drawn at is the least one, and its layout may ask for more (a wider font
// than the one it was drawn at, a longer text, a control shown later).

#include <QList>
#include <QSize>

class QTableView;
class QWidget;

namespace qvn {

// Fixes the window's size at `least`, or at what its layout needs where that
// is more, and keeps it so whenever the layout changes: the user cannot
// resize it, and nothing the layout holds is squeezed below its size hint.
// The window must have its layout.
void keepFixedSizeAtLeast(QWidget& window, QSize least);

// Widens each column of the table to what its cells show (texts, check
// boxes, pictures, cell widgets, every row whether scrolled to or not), never
// below its least width in `least`, and returns the columns' total width.
int widenColumnsToCells(QTableView& table, const QList<int>& least);

}  // namespace qvn
