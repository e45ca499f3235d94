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

class TFdarray : public QDialog {
    Q_OBJECT
public:
    TFdarray(ModuleTransactor& link, Dialogs& dialogs, QWidget* parent = nullptr);

    QLineEdit* filename;
    QToolButton* browse;
    QLabel* Label3;
    QLineEdit* taddress;
    QLabel* Label1;
    QLineEdit* rvalue;
    QLabel* Label2;
    QLineEdit* aaddress;
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;
    QTimer Timer1;

    ArrayDump& collection() { return dump_; }

    // Shows "Collect" and shows the dialog modally (no collection runs: the
    // last close stopped it).
    void ShowArrayDump();
    void BitBtn1Click();
    void Timer1Timer();

    // Closing the dialog in any way (Cancel, its close box, the end of a
    // collection) stops the collection.
    void done(int result) override;

private:
    Dialogs& dialogs_;
    ArrayDump dump_;
};

}  // namespace qvn::hushbox
