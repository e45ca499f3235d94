#pragma once
// The module grid's table as HUSHBOX's main window and VANTOR's module panel
// show it: a caption column and a data column of text, check, radio and
// level cells, the cell editor's end reported through edited(), a click on
// a radio button through radioClicked(), and the "Update" button beside the
// firmware row.

#include <QStyledItemDelegate>
#include <QTableWidget>
#include <functional>

#include "tools/shared/modulegrid.h"

class QHBoxLayout;
class QProgressBar;
class QPushButton;

namespace qvn {

class Dialogs;
class ModuleTransactor;

namespace modulegridview {
// The least sizes of the columns and rows; the texts shown decide the rest.
constexpr int CaptionWidth = 130;
constexpr int DataWidth = 200;
constexpr int RowHeight = 22;
}  // namespace modulegridview

// Draws level cells as a blue bar on white, caps the editor's length when
// asked, and reports finished edits.
class ModuleGridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    int MaxLength = 0;  // the line editor's longest text; 0: no cap

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;

signals:
    void edited(int row) const;
};

class ModuleGridTable : public QTableWidget {
    Q_OBJECT
public:
    ModuleGridTable(int rows, QWidget* parent = nullptr);

    ModuleGridDelegate* delegate() const { return delegate_; }
    // Whether a cell editor is open.
    bool editing() const { return state() == QAbstractItemView::EditingState; }

    // Whether showing the rows skips the row whose editor is open, so that
    // it keeps the editor's text.
    bool KeepEditedRow = false;

    // Shows the rows (adding table rows when there are more); canEdit tells
    // which text and level cells may be edited.
    void showRows(const QList<ModuleGridRow>& rows, const std::function<bool(int)>& canEdit);

    // Adds the table to the layout with the "Update" button beside the
    // firmware row, and returns the button.
    QPushButton* addWithUpdateButton(QHBoxLayout* layout, QWidget* parent);

    // The height of a row: RowHeight, or more when the font needs it.
    int lineHeight() const;
    // The height that shows the given number of rows whole.
    int heightForRows(int rows) const;

protected:
    void changeEvent(QEvent* event) override;

signals:
    void radioClicked(int row, int item);

private:
    // Widens the columns (never below CaptionWidth and DataWidth) and the
    // rows to what the cells show, and the table to its columns.
    void fitToCells();

    ModuleGridDelegate* delegate_;
};

// The "Update" button's click: asks for a firmware file and sends it to the
// module, showing progress (over the grid) while it runs; place, when given,
// puts the bar in place once a file was chosen. A file that cannot be read
// is reported in an error box. A click handled while an image is being sent
// starts no second one.
void UpdateModuleFirmware(ModuleTransactor& transactor, Dialogs& dialogs, QWidget* parent,
                          QProgressBar* progress, const std::function<void()>& place = {});

}  // namespace qvn
