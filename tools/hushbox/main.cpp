// HUSHBOX: the CalmVoice DSP module over its own serial port.
#include <QApplication>
#include <memory>

#include "platform/dialogs.h"
#include "platform/firstframe.h"

#include "platform/bundle.h"
#include "platform/real/realservices.h"
#include "platform/serial/serialport.h"
#include "tools/hushbox/arraydumpdialog.h"
#include "tools/hushbox/hushboxwindow.h"
#include "tools/hushbox/newfielddialog.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The title that plain message boxes carry.
    qvn::Dialogs::setApplicationTitle(QStringLiteral("Hushbox"));

    std::unique_ptr<qvn::Platform> platform = qvn::Platform::makeReal();
    qvn::startRealSerial(*platform);
    // The main window first: it opens the first port and fills the grid.
    qvn::hushbox::Tfmain fmain(*platform->serial, platform->host->devices(), *platform->dialogs);
    fmain.show();
    // The new-field and dump windows are built once the main window is on
    // the screen (they go before it at the end).
    std::unique_ptr<qvn::hushbox::TFNewField> newField;
    std::unique_ptr<qvn::hushbox::TFdarray> darray;
    qvn::afterFirstFrame(fmain, [&] {
        newField = std::make_unique<qvn::hushbox::TFNewField>(&fmain);
        darray = std::make_unique<qvn::hushbox::TFdarray>(fmain.logic().transactor(), *platform->dialogs, &fmain);
        fmain.setDialogs(newField.get(), darray.get());
    });
    const int code = app.exec();
    fmain.setDialogs(nullptr, nullptr);
    return code;
}
