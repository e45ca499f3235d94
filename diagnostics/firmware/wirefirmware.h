#pragma once
// Connects the firmware loader to the main window.

namespace qvn {
struct Platform;
}

namespace qvn::caldera {

class MainWindow;

// Says so when the USB library could not be started (the loader then finds
// no device), and points the main window's "openFirmwareLoader" at the
// firmware loader window created at start-up.
void WireFirmwareLoader(MainWindow& main, Platform& platform);

}  // namespace qvn::caldera
