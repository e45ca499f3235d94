#pragma once
// Connects the COM port test window to Caldera's main window.

namespace qvn {
struct Platform;
}

namespace qvn::caldera {

class Tfkvmain;

// The main window's "Test" command and double-click on a COM port row open
// the test window on that port.
void WireComTest(Tfkvmain& main, Platform& platform);

}  // namespace qvn::caldera
