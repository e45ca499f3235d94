/*
 * Keeps the help file's full path in one unit-level string, set by SetHelpFile from the program
 * folder and emptied by ClearHelpFile. Both show calls go through openHelp, which first checks
 * that the path names an existing file, then asks the launcher to open it, and shows an error box
 * for either failure.
 */
#include "diagnostics/helpfile.h"

#include <QFileInfo>

#include "common/folders.h"
#include "platform/dialogs.h"
#include "platform/launcher.h"

namespace qvn::caldera {

namespace {
QString HelpFilePath;

bool openHelp(Launcher& launcher, Dialogs& dialogs, QWidget* parent)
{
    // An unset path is caught here too, so the box then shows only its prefix.
    if (HelpFilePath.isEmpty() || !QFileInfo(HelpFilePath).isFile()) {
        dialogs.show(parent, QStringLiteral("Cannot open the file: ") + HelpFilePath,
                     mb::Ok | mb::IconError);
        return false;
    }
    if (!launcher.openDocument(HelpFilePath)) {
        dialogs.show(parent, QStringLiteral("Unable to open ") + HelpFilePath, mb::Ok | mb::IconError);
        return false;
    }
    return true;
}
}  // namespace

QString GetHelpFolder()
{
    return GetProgramFolder();
}

void SetHelpFile(const QString& name)
{
    HelpFilePath = GetHelpFolder() + name;
}

QString HelpFile()
{
    return HelpFilePath;
}

void ClearHelpFile()
{
    HelpFilePath.clear();
}

bool ShowHelpContext(Launcher& launcher, Dialogs& dialogs, quint16 /*context*/, QWidget* parent)
{
    return openHelp(launcher, dialogs, parent);
}

void ShowHelpContents(Launcher& launcher, Dialogs& dialogs, QWidget* parent)
{
    openHelp(launcher, dialogs, parent);
}

}  // namespace qvn::caldera
