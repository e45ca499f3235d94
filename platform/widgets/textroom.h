#pragma once
// The room a control needs to show its text whole, measured with its own
// font and style: a control whose text comes from outside or is drawn in
// the desktop's font takes its size from this, with the window's own size
// as the least. A window of a fixed size still shows its texts whole: the
// size it was drawn at is the least one, and its layout may ask for more.

#include <QList>
#include <QSize>
#include <QString>

class QPushButton;
class QTableView;
class QWidget;

namespace qvn {

// A table cell with this text on one line, as the table's item delegate
// draws it, the grid line included: what its column and row need.
QSize cellSizeFor(const QTableView* table, const QString& text);

// Widens a column so the text shows whole in it; never narrows it.
void widenColumnFor(QTableView* table, int column, const QString& text);

// A push button with its caption (and picture) whole: the text and the
// style's margins, without the least width some styles give every button.
QSize buttonSizeFor(const QPushButton* button);

// Fixes the window's size at `least`, or at what its layout needs where that
// is more, and keeps it so whenever the layout changes: the user cannot
// resize it, and nothing the layout holds is squeezed below its size hint.
// The window must have its layout.
void keepFixedSizeAtLeast(QWidget& window, QSize least);

// Sets the first columns of the table to these widths, the narrow ones too:
// a header keeps its sections at least as wide as its font's widest
// character (and a margin) unless told otherwise, which would widen a
// picture's column past what the grid was sized for. The header's least
// section size is lowered to the narrowest width given, never raised.
void setColumnWidths(QTableView& table, const QList<int>& widths);

// Widens each column of the table to what its cells show (texts, check
// boxes, pictures, cell widgets, every row whether scrolled to or not), never
// below its least width in `least`, and returns the columns' total width as
// the header gives them.
int widenColumnsToCells(QTableView& table, const QList<int>& least);

// The width a grid needs to show `columns` pixels of columns beside its
// vertical scroll bar (as wide as its style draws it; none where the grid
// never shows one), within its frame.
int gridWidth(const QTableView* table, int columns);

}  // namespace qvn
