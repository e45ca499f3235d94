/*
 * Gives the main window's feature hooks one GPS window that is created only when first needed.
 * Every hook holds the same shared holder, so createGpsWindow or showGpsWindow builds the window
 * at most once, and it is destroyed when the last copy of a hook is released. Until it exists,
 * gpsMonitoring reports GpsSetting, pollGpsPort does nothing, and the clock access message has the
 * main window as its parent.
 */
#include "diagnostics/gps/gpswire.h"

#include <memory>

#include "diagnostics/gps/gpswindow.h"
#include "diagnostics/mainwindow.h"
#include "diagnostics/report/report.h"
#include "platform/bundle.h"

namespace qvn::caldera {

void WireGps(MainWindow& main, Platform& platform, SerialPort& gpsPort)
{
    MainWindowFeatures& f = main.features();
    // The hooks share the window; it goes when the last of them goes.
    auto holder = std::make_shared<std::unique_ptr<GpsWindow>>();
    MainWindow* owner = &main;

    auto create = [holder, &platform, &gpsPort] {
        if (!*holder) {
            *holder = std::make_unique<GpsWindow>(platform, gpsPort, GpsSetting);
            (*holder)->mapSearchHost = [] {
                return WebSettings().mapSearchHost;
            };
        }
    };
    f.createGpsWindow = create;
    f.showGpsWindow = [holder, owner, create] {
        // Read before create(), so that a window just built, or built but never shown, is centred
        // the first time it is shown.
        const bool first = !*holder || !(*holder)->property("qvnShown").toBool();
        create();
        GpsWindow* w = holder->get();
        if (first) {
            // Centred on the main window the first time; where the user puts
            // it afterwards it stays.
            w->move(owner->frameGeometry().center() - w->rect().center());
            w->setProperty("qvnShown", true);
        }
        w->show();
        w->raise();
        w->activateWindow();
    };
    f.gpsMonitoring = [holder] { return *holder ? (*holder)->monitoringEnabled() : GpsSetting; };
    f.checkClockAccess = [holder, owner, &platform] {
        // With no clock the check is skipped and nothing is shown.
        if (platform.clock)
            CheckClockAccess(*platform.clock, *platform.dialogs,
                             *holder ? static_cast<QWidget*>(holder->get()) : owner);
    };
    f.pollGpsPort = [holder](const QString& port) {
        if (*holder)
            (*holder)->keeper().PollGpsPort(port);
    };
}

}  // namespace qvn::caldera
