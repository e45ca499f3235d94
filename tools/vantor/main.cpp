// VANTOR: settings and I/O diagnostics of the Vantor unit.
#include <QApplication>

#include "platform/dialogs.h"
#include "platform/programstart.h"
#include "platform/firstframe.h"

#include "common/qvnconstants.h"
#include "platform/bundle.h"
#include "platform/real/realservices.h"
#include "platform/bus/messagebus.h"
#include "platform/inifile/inifile.h"

#include <algorithm>
#include <memory>
#include "tools/shared/usbseriallink.h"
#include "tools/vantor/diagmodel.h"
#include "tools/vantor/diagnosticswindow.h"
#include "tools/vantor/modulepanel.h"
#include "tools/vantor/modulewindow.h"
#include "tools/vantor/settingswindow.h"
#include "tools/vantor/usbserialunitport.h"
#include "tools/vantor/vantorlink.h"

int main(int argc, char** argv)
{
    if (const int status = qvn::prepareProgramStart(argc, argv))
        return status;
    QApplication app(argc, argv);
    // The title that plain message boxes carry.
    qvn::Dialogs::setApplicationTitle(QStringLiteral("Linkvaro Vantor"));

    std::unique_ptr<qvn::Platform> platform = qvn::Platform::makeReal();
    qvn::startRealSerial(*platform);
    qvn::startRealBus(*platform);
    qvn::UsbSerialLink usbLink(*platform->serial, platform->host->devices());
    qvn::vantor::UsbSerialUnitPort port(usbLink, qvn::QVN_VENDOR_ID);
    qvn::vantor::VantorLink link(port, *platform->bus);
    // [Keying] maxkeydown= in VanTor.ini: the longest key-down time, in
    // seconds, that a keying request of another program holds the radio.
    const int maxKeyDown = qvn::IniFile(qvn::vantor::SettingsWindow::iniFileName())
                               .readInteger(QStringLiteral("Keying"), QStringLiteral("maxkeydown"), 180);
    if (maxKeyDown > 0)
        link.maxKeyDownMs = std::min(maxKeyDown, 24 * 3600) * 1000;
    qvn::vantor::DiagModel diagModel(link);
    qvn::vantor::ModuleChannel module(link);

    qvn::vantor::SettingsWindow settings(link, *platform->dialogs, *platform->launcher);
    // The diagnostics and module windows are built once the settings window
    // is on the screen (they go before it at the end).
    std::unique_ptr<qvn::vantor::DiagnosticsWindow> diagnostics;
    std::unique_ptr<qvn::vantor::ModuleWindow> moduleWindow;
    settings.ShowModulePanel = [&moduleWindow] {
        if (moduleWindow)
            moduleWindow->ShowModulePanel();
    };
    settings.show();
    qvn::afterFirstFrame(settings, [&] {
        diagnostics = std::make_unique<qvn::vantor::DiagnosticsWindow>(diagModel, &settings);
        settings.setDiagnostics(diagnostics.get());
        moduleWindow = std::make_unique<qvn::vantor::ModuleWindow>(module.transactor(), *platform->dialogs,
                                                                   &settings);
    });
    const int code = app.exec();
    settings.setDiagnostics(nullptr);
    return code;
}
