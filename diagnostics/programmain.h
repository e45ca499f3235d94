#pragma once
// Caldera's program entry: unit initialisations, switches, windows in their
// order, the event loop.

#include <QStringList>
#include <memory>
#include <vector>

class QWidget;

namespace qvn {
struct Platform;
class SerialPort;
}

namespace qvn::caldera {

class MainWindow;

// The windows created at start-up, in creation order.
struct CalderaWindows {
    std::unique_ptr<MainWindow> main;
    std::vector<std::unique_ptr<QWidget>> others;
    ~CalderaWindows();
};

// What ProgramMain does before the event loop: unit initialisations,
// switches, application set-up and the main window (shown unless the
// switches keep it in the tray).
std::unique_ptr<CalderaWindows> StartCaldera(Platform& platform, const QStringList& args,
                                             quint32 tickCountMs);

// The other windows, in their creation order; ProgramMain builds them once
// the main window's first frame is on the screen.
void CreateOtherWindows(CalderaWindows& windows, Platform& platform);

// Connects the main window to the platform: companion starts, the driver
// installer, the serial probes of the refresh (gpsPort may be null) and the
// system information.
void WireMainWindow(MainWindow& main, Platform& platform, SerialPort* gpsPort);

// The whole program: returns the exit code.
int ProgramMain(int argc, char** argv);

}  // namespace qvn::caldera
