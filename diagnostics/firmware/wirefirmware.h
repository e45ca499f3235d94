#pragma once
// Connects the firmware loader to the main window.

namespace qvn {
struct Platform;
}

namespace qvn::caldera {

class Tfkvmain;

// Says so when the USB library could not be started (the loader then finds
// no device), and points the main window's "openFirmwareLoader" at the
// firmware loader window created at start-up.
void WireFirmwareLoader(Tfkvmain& main, Platform& platform);

}  // namespace qvn::caldera
