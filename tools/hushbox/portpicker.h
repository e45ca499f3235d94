#pragma once
// The "Pick Something" chooser, with which the user picks the port to add:
// a list of texts in a combo box whose text can also be typed.

#include <QDialog>
#include <QStringList>

class QComboBox;
class QPushButton;

namespace qvn::hushbox {

class PortPicker : public QDialog {
    Q_OBJECT
public:
    explicit PortPicker(QWidget* parent = nullptr);
    QComboBox* choiceCombo;
    QPushButton* okButton;
};

// Shows the chooser modally over the entries; the chosen or typed text on
// OK, empty otherwise.
QString PickFromList(const QStringList& entries, QWidget* parent = nullptr);

}  // namespace qvn::hushbox
