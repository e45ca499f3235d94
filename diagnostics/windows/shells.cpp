/*
 * The constructor only names the dialog, sets its caption and resizes it; it neither lays out nor
 * shows anything.
 */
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


}  // namespace qvn::caldera
