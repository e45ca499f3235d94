/*
 * Connects the main window's openFirmwareLoader feature to the loader window that already exists
 * among the top-level widgets, after warning if a USB service is present but unavailable. The
 * lambda holds a QPointer, so it does nothing once that window is destroyed.
 */
#include "diagnostics/firmware/wirefirmware.h"

#include <QApplication>
#include <QPointer>

#include "diagnostics/firmware/firmwarewindow.h"
#include "diagnostics/mainwindow.h"
#include "platform/bundle.h"
#include "platform/usb/usbservice.h"

namespace qvn::caldera {

void WireFirmwareLoader(MainWindow& main, Platform& platform)
{
    if (platform.usb && !platform.usb->available())
        platform.dialogs->show(nullptr, QStringLiteral("Error: WINUSB.DLL could not be loaded!!"));

    // The one loader window of the run, created at start-up.
    QPointer<FirmwareWindow> loader;
    // If several FirmwareWindows exist, the last one found is used.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* l = qobject_cast<FirmwareWindow*>(w))
            loader = l;
    // Without a loader window, no feature is installed.
    if (!loader)
        return;
    main.features().openFirmwareLoader = [loader](bool ask, const QString& product) {
        if (loader)
            loader->OpenFirmwareLoader(ask, product);
    };
}

}  // namespace qvn::caldera
