#pragma once
// The small borderless "Please Wait" window shown over the Bluetooth
// configuration window while one of its sequences runs: a message of our
// own (simple HTML such as "<br>"), a spinning busy indicator and an
// optional progress bar. It never takes input; its users place and hide it.

#include <QDialog>

class QFrame;
class QLabel;
class QProgressBar;

namespace qvn {
struct Platform;
}

namespace qvn::caldera {

class BusySpinner;

class WaitWindow : public QDialog {
    Q_OBJECT
public:
    explicit WaitWindow(Platform& platform, QWidget* parent = nullptr);
    ~WaitWindow() override;

    QFrame* frame;
    QLabel* messageLabel;
    QProgressBar* progressbar;
    BusySpinner* spinner;

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
};

// The one instance, created at start-up (null before and after).
extern WaitWindow* TheWaitWindow;

void ShowWaitWindow(WaitWindow* window, const QString& message, bool withProgress);
void SetWaitProgress(WaitWindow* window, int position);
void SetWaitMessage(WaitWindow* window, const QString& message);

}  // namespace qvn::caldera
