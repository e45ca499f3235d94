/*
 * Wires the Bluetooth windows together once they exist. It lets the debug window follow the global
 * switch and reparents the wait, debug and command windows to the configuration window. It also
 * gives the configuration window hooks back to the main window and help, and puts the port opening
 * and modal showing into the main window's feature hooks.
 */
#include "diagnostics/bluetooth/btwire.h"

#include "diagnostics/bluetooth/bluetoothwindow.h"
#include "diagnostics/bluetooth/btcommandwindow.h"
#include "diagnostics/bluetooth/btdebugwindow.h"
#include "diagnostics/bluetooth/waitwindow.h"
#include "diagnostics/mainwindow.h"
#include "diagnostics/helpfile.h"
#include "diagnostics/startup.h"
#include "platform/bundle.h"

namespace qvn::caldera {

void WireBluetooth(MainWindow& main, Platform& platform)
{
    // The switch is read again on every call, so changing BtDebugFlag later takes effect.
    if (TheBtDebugWindow)
        TheBtDebugWindow->debugEnabled = [] { return BtDebugFlag; };
    BluetoothWindow* config = TheBluetoothWindow;
    // Without the configuration window nothing else is wired.
    if (!config)
        return;

    // The windows the configuration window opens over itself stay usable
    // while it is modal, and stay above it.
    for (QWidget* w : {static_cast<QWidget*>(TheWaitWindow), static_cast<QWidget*>(TheBtDebugWindow),
                       static_cast<QWidget*>(TheBtCommandWindow)})
        if (w)
            w->setParent(config, w->windowFlags());

    // Captures the main window by reference, so it must outlive the configuration window's use of
    // this hook.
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
        // Subtracting half the window's size from the owner's centre puts the two centres
        // together.
        config->move(owner.center() - QPoint(config->width() / 2, config->height() / 2));
        config->exec();
    };
}

}  // namespace qvn::caldera
