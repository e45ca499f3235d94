#pragma once
// The "Pick Something" chooser: a list of texts in a combo box whose text
// can also be typed.

#include <QDialog>
#include <QStringList>

class QComboBox;
class QPushButton;

namespace qvn::hushbox {

class Tfpdpick : public QDialog {
    Q_OBJECT
public:
    explicit Tfpdpick(QWidget* parent = nullptr);
    QComboBox* ComboBox1;
    QPushButton* BitBtn1;
};

// Shows the chooser modally over the entries; the chosen or typed text on
// OK, empty otherwise.
QString PickFromList(const QStringList& entries, QWidget* parent = nullptr);

}  // namespace qvn::hushbox
