#pragma once
// The "Com Port Test" window: a small serial terminal on one COM port with
// its modem lines, the baud rate, local echo, hex display and entry, the
// data log and the transceiver frequency queries. The terminal itself
// (port, queries, log) is ComTestSession; this window shows it.

#include <QComboBox>
#include <QDialog>
#include <QPlainTextEdit>
#include <functional>
#include <memory>

#include "diagnostics/comtest/comtestsession.h"

class QCheckBox;
class QPushButton;
class QTimer;

namespace qvn {
struct Platform;
}

namespace qvn::caldera {

class CheckLed;
class PowerButton;

// The terminal pane: received and sent text in colours on black. What is
// typed goes to the port (typed), never into the pane itself.
class TerminalEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TerminalEdit(QWidget* parent = nullptr);
    std::function<void(QChar)> typed;
    // Appends plain text in the colour at the end and keeps the end in
    // view. CR LF, a lone CR and a lone LF each end a line (also when the
    // CR and the LF come in separate texts).
    void appendText(const QColor& colour, const QByteArray& text);

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    bool lastWasCr_ = false;
};

// The baud box: tells when its list drops down and closes.
class BaudCombo : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    std::function<void(bool open)> listOpen;
    void showPopup() override;
    void hidePopup() override;
};

class ComTestWindow : public QDialog {
    Q_OBJECT
public:
    explicit ComTestWindow(Platform& platform, QWidget* parent = nullptr);
    ~ComTestWindow() override;

    // Opens COMn at the baud box's rate with DTR and RTS low; on success
    // the buttons show the lines, the LEDs are read and the caption names
    // the port. On failure the error box has been shown; false.
    bool OpenPort(int n);

    ComTestSession& session() { return *session_; }
    // The CI-V address picker (tests put their own).
    std::function<int()> pickCivAddress;

    // Controls
    TerminalEdit* terminal;
    QWidget* controlPanel;
    PowerButton* mdtr;
    PowerButton* mrts;
    CheckLed* mcts;
    CheckLed* mdsr;
    CheckLed* mdcd;
    CheckLed* mri;
    BaudCombo* mbaud;
    QCheckBox* cecho;
    QCheckBox* chex;
    QCheckBox* logon;
    QPushButton* yaesuButton;
    QPushButton* icomButton;
    QTimer* modemLineTimer;

    // Handlers
    void FormCreate();
    void FormClose();
    void Timer1Timer();
    void ComPortTriggerModemStatus();
    void mbaudChange();
    void mdtrClick();
    void mrtsClick();
    void Button1Click();
    void Button2Click(bool controlHeld);
    void Button2ContextPopup();
    void logonClick();
    void edit1KeyPress(QChar c);

    bool BaudListOpen = false;

    void done(int r) override;

private:
    void focusTerminal();
    void showText(TermColour colour, const QByteArray& text);

    Platform& platform_;
    std::unique_ptr<ComTestSession> session_;
    bool closed_ = false;
};

// Opens the test window on COMn modally (nothing when the port does not
// open, after the error box).
void OpenComTest(Platform& platform, int n, QWidget* owner = nullptr);

}  // namespace qvn::caldera
