// Starts as the programs do (their title set with Dialogs::setApplicationTitle),
// shows a window captioned "Setwright" and a plain box captioned "Confirm",
// and prints the caption the window system holds for each (xprop), one a
// line. Run by the caption test under an X display.
#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <QTimer>
#include <QWidget>
#include <cstdio>

#include "platform/dialogs.h"

namespace {

QByteArray windowSystemCaption(WId id)
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(id), QStringLiteral("_NET_WM_NAME")});
    xprop.waitForFinished();
    return xprop.readAllStandardOutput().trimmed();
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    qvn::Dialogs::setApplicationTitle(QStringLiteral("QVN Driver Installer"));

    QWidget window;
    window.setWindowTitle(QStringLiteral("Setwright"));
    window.show();
    // The box is open (modal) when its caption and the window's are read.
    QTimer::singleShot(300, &window, [&window] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(w)) {
                std::printf("%s\n%s\n", windowSystemCaption(window.winId()).constData(),
                            windowSystemCaption(box->winId()).constData());
                box->done(0);
            }
        }
    });
    qvn::QtDialogs dialogs;
    dialogs.messageBox(&window, QStringLiteral("Install?"), QStringLiteral("Confirm"), qvn::mb::YesNo);
    return 0;
}
