#pragma once
// Connects the Bluetooth configuration windows to the main window and the
// platform: the main window's "Configure Linkvaro Airo" (and the utility
// window through the same hooks) open the port and show the window modally;
// the port-pick list refreshes through the main window; help; the debug log
// follows the "+BTDEBUG" switch.

namespace qvn {
struct Platform;
}

namespace qvn::caldera {

class MainWindow;

void WireBluetooth(MainWindow& main, Platform& platform);

}  // namespace qvn::caldera
