#pragma once
// Connects the main window to the GPS window: created at the main timer's
// first tick, shown by the "GPS" button, polled every tick with the port the
// refresh found, and asked whether monitoring is on and whether the clock
// may be set.

namespace qvn {
struct Platform;
class SerialPort;
}  // namespace qvn

namespace qvn::caldera {

class MainWindow;

// gpsPort is the program's one GPS port, which the refresh's GPS test uses
// too; it and the platform outlive the main window. The GPS window lives
// until the main window's hooks go.
void WireGps(MainWindow& main, Platform& platform, SerialPort& gpsPort);

}  // namespace qvn::caldera
