#pragma once
// "Blast Commands": free command lines sent through the Bluetooth
// configuration window's channel (the reply shows in the debug log).

#include <QDialog>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace qvn {
struct Platform;
}

namespace qvn::caldera {

class BtCommandWindow : public QDialog {
    Q_OBJECT
public:
    explicit BtCommandWindow(Platform& platform, QWidget* parent = nullptr);
    ~BtCommandWindow() override;

    // Shows the window (not modal) when it is hidden.
    void ShowBlastWindow();
    // Builds the line from the command, type and value and shows it.
    void BuildBlastCommand();
    void commandEditChange() { BuildBlastCommand(); }
    void typeGroupClick() { BuildBlastCommand(); }
    void valueEditChange() { BuildBlastCommand(); }
    void blastButtonClick();

    QString command() const { return command_; }
    // The type group's item index: 0 "GET", 1 "SET", 2 "None/Other".
    int typeIndex() const;
    void setTypeIndex(int index);

    QLineEdit* commandEdit;
    QLineEdit* valueEdit;
    QGroupBox* typeGroup;
    QRadioButton* typeGet;
    QRadioButton* typeSet;
    QRadioButton* typeOther;
    QLineEdit* fullCommandEdit;
    QPushButton* blastButton;

private:
    Platform& platform_;
    QString command_;
};

extern BtCommandWindow* TheBtCommandWindow;

}  // namespace qvn::caldera
