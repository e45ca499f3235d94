#pragma once
// The "Add" dialog: a label, a size and a hexadecimal module address make a
// memory field record.

#include <QByteArray>
#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace qvn::hushbox {

class NewFieldDialog : public QDialog {
    Q_OBJECT
public:
    explicit NewFieldDialog(QWidget* parent = nullptr);

    QLabel* labelCaption;
    QLineEdit* elabel;
    QLabel* sizeCaption;
    QComboBox* esize;
    QLabel* addressCaption;
    QLineEdit* eaddress;
    QPushButton* addButton;

    // 1, 2 or 4 for the items, 0 for a typed text.
    int SelectedFieldSize() const;
    // The record of the entries (label, TAB, '=', size, address low, high).
    QByteArray Record() const;
    // Shows the dialog modally: the record when closed with "Add", else empty.
    QByteArray AskNewField();
};

// The value of a hexadecimal entry field (empty reads as 0).
quint32 HexFieldValue(const QLineEdit& field);

}  // namespace qvn::hushbox
