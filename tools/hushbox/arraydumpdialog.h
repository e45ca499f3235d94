#pragma once
// The "Array Dump" dialog: arms a trigger byte in the module's memory, waits
// until the module changes it and copies 264 bytes into a text file.

#include <QDialog>
#include <QTimer>

#include "tools/hushbox/arraydump.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace qvn {
class Dialogs;
class ModuleTransactor;
}  // namespace qvn

namespace qvn::hushbox {

class ArrayDumpDialog : public QDialog {
    Q_OBJECT
public:
    ArrayDumpDialog(ModuleTransactor& link, Dialogs& dialogs, QWidget* parent = nullptr);

    QLineEdit* filename;
    QToolButton* browse;
    QLabel* triggerAddressLabel;
    QLineEdit* taddress;
    QLabel* resetLabel;
    QLineEdit* rvalue;
    QLabel* arrayAddressLabel;
    QLineEdit* aaddress;
    QPushButton* collectButton;
    QPushButton* cancelButton;
    QTimer stepTimer;

    ArrayDump& collection() { return dump_; }

    // Shows "Collect" and shows the dialog modally (no collection runs: the
    // last close stopped it).
    void ShowArrayDump();
    void collectClick();
    void stepTick();

    // Closing the dialog in any way (Cancel, its close box, the end of a
    // collection) stops the collection.
    void done(int result) override;

private:
    Dialogs& dialogs_;
    ArrayDump dump_;
};

}  // namespace qvn::hushbox
