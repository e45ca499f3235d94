// Setwright, the driver installer: one window over the Drivers folder.
#include <QApplication>
#include <QScreen>

#include "installer/installerwindow.h"
#include "platform/bundle.h"
#include "platform/dialogs.h"
#include "platform/programstart.h"

int main(int argc, char** argv)
{
    if (const int status = qvn::prepareProgramStart(argc, argv))
        return status;
    QApplication app(argc, argv);
    // The caption of the program's plain message boxes.
    qvn::Dialogs::setApplicationTitle(QStringLiteral("QVN Driver Installer"));

    auto platform = qvn::Platform::makeReal();
    qvn::setwright::InstallerWindow window(*platform->host, *platform->dialogs, *platform->launcher);
    if (!window.FormCreate(app.arguments().mid(1)))
        return 0;
    if (const QScreen* screen = window.screen())
        window.move(screen->availableGeometry().center() - window.rect().center());
    window.show();
    return app.exec();
}
