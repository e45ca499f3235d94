#pragma once
// What a table cell needs to show a text whole on one line, measured with
// the table's font and style as its item delegate draws it, the grid line
// included: a column that holds texts from outside (device names, times,
// captions in the desktop's font) takes its width from this, with the
// window's own width as the least.

#include <QSize>
#include <QString>

class QTableView;

namespace qvn {

QSize cellSizeFor(const QTableView* table, const QString& text);

// Widens a column so the text shows whole in it; never narrows it.
void widenColumnFor(QTableView* table, int column, const QString& text);

}  // namespace qvn
