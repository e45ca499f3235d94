#pragma once
// The room a control needs to show its text whole, measured with its own
// font and style: a control whose text comes from outside or is drawn in
// the desktop's font takes its size from this, with the window's own size
// as the least.

#include <QSize>
#include <QString>

class QPushButton;
class QTableView;

namespace qvn {

// A table cell with this text on one line, as the table's item delegate
// draws it, the grid line included: what its column and row need.
QSize cellSizeFor(const QTableView* table, const QString& text);

// Widens a column so the text shows whole in it; never narrows it.
void widenColumnFor(QTableView* table, int column, const QString& text);

// A push button with its caption (and picture) whole: the text and the
// style's margins, without the least width some styles give every button.
QSize buttonSizeFor(const QPushButton* button);

}  // namespace qvn
