#pragma once
// The port splitter window "COM port Splitter": two frames, so that two
// interfaces can be split at the same time. Created hidden at start-up; its
// frames load the virtual serial port kit and may re-create a saved split.

#include <QDialog>
#include <functional>

class QFrame;

namespace qvn {
struct Platform;
class VirtualPortKit;
}

namespace qvn::caldera {

class MainWindow;
class SplitterFrame;

class SplitterWindow : public QDialog {
    Q_OBJECT
public:
    explicit SplitterWindow(Platform& platform, QWidget* parent = nullptr);
    ~SplitterWindow() override;

    void FormCreate();
    void FormDestroy();
    void FormShow();

    // The window's outer width: 728 with both frames, 378 with the first only.
    void setWindowWidth(int width);
    int windowWidth() const { return width_; }
    // Fits the height to the frames (a frame with the CW/FSK row is taller).
    void fitHeight();

    SplitterFrame* firstFrame = nullptr;
    SplitterFrame* secondFrame = nullptr;
    QFrame* firstFrameBox = nullptr;
    QFrame* secondFrameBox = nullptr;

    // The main window's refresh without a sender (set when the main window
    // is wired; unset, nothing is refreshed).
    std::function<void()> mainRefresh;

protected:
    void showEvent(QShowEvent* e) override;

private:
    int width_ = 728;
};

// The window's instance while it exists.
extern SplitterWindow* TheSplitterWindow;

// The name is the text of one of the four lists of that frame.
bool UsedByPort1(const QString& name);
bool UsedByPort2(const QString& name);

// Binds the kit: traces its library path, loads it. False when it cannot be
// loaded (or there is no kit).
bool LoadFtVspc(VirtualPortKit* kit);

// The wait flag of the main window's launcher as the last program start left
// it (kept by the launcher that WireSplitter puts in the bundle).
extern bool LauncherWaitFlag;
// "INSTALL PORTSPLIT" through the launcher, waiting for Setwright to end.
void InstallSplitterDrivers(Platform& platform);
// "UNINSTALL PORTSPLIT", waiting only as the launcher's flag says.
void UninstallSplitterDrivers(Platform& platform);

// Sets the main window's port splitter hooks and keeps the launcher's wait
// flag from now on.
void WireSplitter(MainWindow& main, Platform& platform);

}  // namespace qvn::caldera
