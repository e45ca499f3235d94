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

class TFWaitWindow : public QDialog {
    Q_OBJECT
public:
    explicit TFWaitWindow(Platform& platform, QWidget* parent = nullptr);
    ~TFWaitWindow() override;

    QFrame* AdvPanel2;
    QLabel* HTMLabel1;
    QProgressBar* progressbar;
    BusySpinner* AdvSmoothCircularProgress1;

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
};

// The one instance, created at start-up (null before and after).
extern TFWaitWindow* FWaitWindow;

void ShowWaitWindow(TFWaitWindow* window, const QString& message, bool withProgress);
void SetWaitProgress(TFWaitWindow* window, int position);
void SetWaitMessage(TFWaitWindow* window, const QString& message);

}  // namespace qvn::caldera
