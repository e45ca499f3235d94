#pragma once
// The main window's decisions kept apart from its widgets: which device
// commands apply to a device, the "Change Port #" answer, the "Update Driver"
// arguments, what a double click does, and the main timer's tick.

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <functional>

namespace qvn {
struct DeviceTableEntry;
}

namespace qvn::caldera {

// Enabling of the device popup's commands for one device.
struct PopupEnabling {
    bool Detail = true;
    bool UpdateDriver = true;
    bool ChangePort = false;
    bool Rename = false;
    bool MakeGpsPort = false;
    bool Test = false;
    bool Volume = false;
    bool ConfigBluetooth = false;
    bool UpdateFirmware = false;
    friend bool operator==(const PopupEnabling&, const PopupEnabling&) = default;
};
PopupEnabling PopupEnablingFor(const DeviceTableEntry& entry);

// The number a "Change Port #" answer gives: 1 to 150, or 0 when the answer
// is no such number (the dialog is then shown again).
int ChangePortNumber(const QString& answer);
constexpr int MaxChangePortNumber = 150;

// "Update Driver": Setwright's arguments for a device ("/I", "10C4/EA60").
QStringList UpdateDriverArguments(quint16 vid, quint16 pid);

// The number of the up to three characters after "COM" of a port text.
int PortCellNumber(const QString& portCell);

// What a double click on a device row does.
enum class DoubleClick { Nothing, Hushbox, Ampscope, Vantor, ComTest, AudioTest, FirmwareLoader };
DoubleClick DoubleClickAction(const QString& nameCell, const QString& portCell, const DeviceTableEntry& entry);

// The main timer's state: start-up step (0 to 4), ticks counted towards the
// periodic refresh, and the re-entry guard.
extern int TimerStep;
extern int TimerTicks;
extern bool TimerBusy;

// What a tick calls.
struct MainTimerHooks {
    std::function<void()> createGpsWindow;            // step 0
    std::function<void(bool quiet)> refresh;          // step 1 (full), every 60th tick (quiet)
    std::function<bool()> gpsMonitoring;              // "Enable GPS monitoring" checked
    std::function<void()> checkClockAccess;           // step 2, while monitoring
    std::function<QString()> activeGpsPort;
    std::function<void(const QString& port)> pollGpsPort;
    std::function<bool()> windowStateNormal;
};

// One tick: the start-up steps on the first four ticks, then the GPS poll
// and the quiet refresh every 60th tick. A tick that arrives while another
// is running (inside one of its waits) returns at once. Exceptions of the
// polling phase are swallowed; one of a start-up step leaves the tick (the
// step counts as done and TimerBusy is cleared).
void MainTimerTick(const MainTimerHooks& hooks);

}  // namespace qvn::caldera
