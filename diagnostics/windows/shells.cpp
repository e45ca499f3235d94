#include "diagnostics/windows/shells.h"

namespace qvn::caldera {

StartupWindow::StartupWindow(const char* objectName, const QString& caption, int width, int height,
                             QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QLatin1String(objectName));
    setWindowTitle(caption);
    resize(width, height);
}

TFBTConfig::TFBTConfig(Platform&, QWidget* parent)
    : StartupWindow("FBTConfig", QStringLiteral("Bluetooth Config"), 292, 525, parent) {}
TFWaitWindow::TFWaitWindow(Platform&, QWidget* parent)
    : StartupWindow("FWaitWindow", QStringLiteral("Please Wait"), 229, 74, parent) {}
TFBTDebug::TFBTDebug(Platform&, QWidget* parent)
    : StartupWindow("FBTDebug", QStringLiteral("Bluetooth Debug Messages"), 434, 149, parent) {}
TFBTBlast::TFBTBlast(Platform&, QWidget* parent)
    : StartupWindow("FBTBlast", QStringLiteral("Blast Commands"), 345, 173, parent) {}
TUSBFileLoader::TUSBFileLoader(Platform&, QWidget* parent)
    : StartupWindow("USBFileLoader", QStringLiteral("USB Loader"), 490, 97, parent) {}
Tfkvsplit::Tfkvsplit(Platform&, QWidget* parent)
    : StartupWindow("fkvsplit", QStringLiteral("COM port Splitter"), 560, 420, parent) {}

}  // namespace qvn::caldera
