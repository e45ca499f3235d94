#include "diagnostics/kvmain.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>

#include "diagnostics/startup.h"
#include "platform/bundle.h"

namespace qvn::caldera {

QString fileVersion()
{
    return QStringLiteral(QVN_FILE_VERSION);
}

Tfkvmain::Tfkvmain(Platform& platform, QWidget* parent) : QMainWindow(parent), platform_(platform)
{
    setObjectName(QStringLiteral("fkvmain"));
    setWindowTitle(QStringLiteral("QVN Device Diagnostic Utility"));
    setFixedSize(580, 383);
    FormCreate();
}

void Tfkvmain::AppendVersionToCaption()
{
    const QStringList parts = fileVersion().split('.');
    if (parts.size() < 2)
        return;
    bool okMajor = false, okMinor = false;
    const int major = parts[0].toInt(&okMajor);
    const int minor = parts[1].toInt(&okMinor);
    if (!okMajor || !okMinor)
        return;
    setWindowTitle(windowTitle() + QStringLiteral(" (%1.%2)").arg(major).arg(minor, 2, 10, QLatin1Char('0')));
}

void Tfkvmain::FormCreate()
{
    AppendVersionToCaption();
    if (const QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
    if (!ToolTrayFlag)
        show();
    ToolTrayFlag = false;
}

}  // namespace qvn::caldera

namespace qvn::caldera {

void Tfkvmain::closeEvent(QCloseEvent* e)
{
    // Closing the main window ends the program.
    e->accept();
    QCoreApplication::quit();
}

}  // namespace qvn::caldera
