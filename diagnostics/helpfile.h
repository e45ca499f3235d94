#pragma once
// Caldera's help: the help file "Caldera.chm" in the program folder, opened
// with the desktop's opener.

#include <QString>
#include <QtGlobal>

class QWidget;

namespace qvn {
class Dialogs;
class Launcher;
}  // namespace qvn

namespace qvn::caldera {

// The program folder, ending in '/'.
QString GetHelpFolder();
// The application's help file := the program folder + name.
void SetHelpFile(const QString& name);
QString HelpFile();
// Unit end: forgets the help file.
void ClearHelpFile();

// Opens the help file (the desktop's opener has no way to go to a context,
// so the file opens at its start). True when it was opened; a missing file
// or a failed open is shown in a message box.
bool ShowHelpContext(Launcher& launcher, Dialogs& dialogs, quint16 context, QWidget* parent = nullptr);
// Opens the help file at its contents.
void ShowHelpContents(Launcher& launcher, Dialogs& dialogs, QWidget* parent = nullptr);

}  // namespace qvn::caldera
