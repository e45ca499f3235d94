#pragma once
// Connects the COM port test window to Caldera's main window.

namespace qvn {
struct Platform;
}

namespace qvn::caldera {

class MainWindow;

// The main window's "Test" command and double-click on a COM port row open
// the test window on that port.
void WireComTest(MainWindow& main, Platform& platform);

}  // namespace qvn::caldera
