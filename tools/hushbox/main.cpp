// HUSHBOX: the CalmVoice DSP module over its own serial port.
#include <QApplication>

#include "platform/dialogs.h"

#include "platform/bundle.h"
#include "platform/real/realservices.h"
#include "platform/serial/serialport.h"
#include "tools/hushbox/darray.h"
#include "tools/hushbox/hushboxu.h"
#include "tools/hushbox/newfield.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The title that plain message boxes carry.
    qvn::Dialogs::setApplicationTitle(QStringLiteral("Hushbox"));

    std::unique_ptr<qvn::Platform> platform = qvn::Platform::makeReal();
    qvn::startRealSerial(*platform);
    // The main window first: it opens the first port and fills the grid.
    qvn::hushbox::Tfmain fmain(*platform->serial, platform->host->devices(), *platform->dialogs);
    qvn::hushbox::TFNewField newField(&fmain);
    qvn::hushbox::TFdarray darray(fmain.logic().transactor(), *platform->dialogs, &fmain);
    fmain.setDialogs(&newField, &darray);
    fmain.show();
    return app.exec();
}
