#pragma once
// Connects the report sending, saving and the GPS port driver download to
// the main window's hooks (used by the utility window and the refresh).

namespace qvn {
struct Platform;
}

namespace qvn::caldera {

class MainWindow;

void WireReport(MainWindow& main, Platform& platform);

}  // namespace qvn::caldera
