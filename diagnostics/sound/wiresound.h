#pragma once
// Connects the volume and audio test windows and the mixer line list to the
// main window's hooks.

namespace qvn {
struct Platform;
}

namespace qvn::caldera {

class MainWindow;

void WireVolume(MainWindow& main, Platform& platform);

}  // namespace qvn::caldera
