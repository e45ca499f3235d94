// HUSHBOX: the CalmVoice DSP module over its own serial port.
#include <QApplication>
#include <memory>

#include "platform/dialogs.h"
#include "platform/programstart.h"
#include "platform/firstframe.h"

#include "platform/bundle.h"
#include "platform/real/realservices.h"
#include "platform/serial/serialport.h"
#include "tools/hushbox/arraydumpdialog.h"
#include "tools/hushbox/hushboxwindow.h"
#include "tools/hushbox/newfielddialog.h"

int main(int argc, char** argv)
{
    if (const int status = qvn::prepareProgramStart(argc, argv))
        return status;
    QApplication app(argc, argv);
    // The title that plain message boxes carry.
    qvn::Dialogs::setApplicationTitle(QStringLiteral("Hushbox"));

    std::unique_ptr<qvn::Platform> platform = qvn::Platform::makeReal();
    qvn::startRealSerial(*platform);
    // The main window first: it opens the first port and fills the grid.
    qvn::hushbox::HushboxWindow window(*platform->serial, platform->host->devices(), *platform->dialogs);
    window.show();
    // The new-field and dump windows are built once the main window is on
    // the screen (they go before it at the end).
    std::unique_ptr<qvn::hushbox::NewFieldDialog> newField;
    std::unique_ptr<qvn::hushbox::ArrayDumpDialog> arrayDump;
    qvn::afterFirstFrame(window, [&] {
        newField = std::make_unique<qvn::hushbox::NewFieldDialog>(&window);
        arrayDump = std::make_unique<qvn::hushbox::ArrayDumpDialog>(window.logic().transactor(),
                                                                    *platform->dialogs, &window);
        window.setDialogs(newField.get(), arrayDump.get());
    });
    const int code = app.exec();
    window.setDialogs(nullptr, nullptr);
    return code;
}
