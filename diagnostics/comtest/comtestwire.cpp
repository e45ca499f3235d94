/*
 * Installs the main window's handler that opens the COM port test on a given port number, but only
 * when the platform has a serial service.
 */
#include "diagnostics/comtest/comtestwire.h"

#include "diagnostics/comtest/comtestwindow.h"
#include "diagnostics/mainwindow.h"
#include "platform/bundle.h"

namespace qvn::caldera {

void WireComTest(MainWindow& main, Platform& platform)
{
    if (!platform.serial)
        return;
    main.features().openComTest = [&main, &platform](int comNumber) {
        OpenComTest(platform, comNumber, &main);
    };
}

}  // namespace qvn::caldera
