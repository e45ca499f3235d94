#pragma once
// The CI-V address picker of the COM port test window: one row per address
// 0x00 .. 0xB0 with the radio models that use it; "Apply" appears once a
// row is chosen.

#include <QDialog>

class QListWidget;
class QPushButton;

namespace qvn::caldera {

class CivAddressDialog : public QDialog {
    Q_OBJECT
public:
    explicit CivAddressDialog(QWidget* parent = nullptr);

    QListWidget* addressList;
    QPushButton* applyButton;

    void ListBox1Click();
};

// Shows the picker modally: the chosen address after "Apply", NoCivAddress
// (0xFFFF) for any other ending.
int PickCivAddress(QWidget* parent = nullptr);

}  // namespace qvn::caldera
