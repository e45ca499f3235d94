#include "diagnostics/bluetooth/btwire.h"

#include "diagnostics/bluetooth/bluetooth.h"
#include "diagnostics/bluetooth/btdebugblastu.h"
#include "diagnostics/bluetooth/btdebugu.h"
#include "diagnostics/bluetooth/waitwindow.h"
#include "diagnostics/kvmain.h"
#include "diagnostics/qvnhelp.h"
#include "diagnostics/startup.h"
#include "platform/bundle.h"

namespace qvn::caldera {

void WireBluetooth(Tfkvmain& main, Platform& platform)
{
    if (FBTDebug)
        FBTDebug->debugEnabled = [] { return BtDebugFlag; };
    TFBTConfig* config = FBTConfig;
    if (!config)
        return;

    // The windows the configuration window opens over itself stay usable
    // while it is modal, and stay above it.
    for (QWidget* w : {static_cast<QWidget*>(FWaitWindow), static_cast<QWidget*>(FBTDebug),
                       static_cast<QWidget*>(FBTBlast)})
        if (w)
            w->setParent(config, w->windowFlags());

    config->refreshDeviceList = [&main] { main.BtnRefreshClick(nullptr); };
    config->showHelp = [&platform, config] {
        ShowHelpContext(*platform.launcher, *platform.dialogs, 1000, config);
    };

    MainWindowFeatures& f = main.features();
    f.openBtPort = [config](const QString& port, bool armRead, bool showMain) {
        return config->OpenBtPort(port, armRead, showMain);
    };
    f.showBtConfig = [config, &main] {
        // Centred on its owner, the main window.
        const QRect owner = main.frameGeometry();
        config->move(owner.center() - QPoint(config->width() / 2, config->height() / 2));
        config->exec();
    };
}

}  // namespace qvn::caldera
