#pragma once
// Folders, waits, trace output and the driver-id look-ups that every program
// of the suite takes from here.
//
// Folder mapping on this platform: the user's application-data folder is
// $XDG_CONFIG_HOME (else ~/.config); the per-user folder is "Quorvane/" in it,
// the Drivers folder "Drivers/" inside that; the Windows folder is the host
// store's; the Startup folder is ~/.config/autostart/. Paths use '/'.

#include <QString>
#include <QtGlobal>

namespace qvn {

// Waits s seconds while events keep being processed (nested event loop that
// sleeps). Zero or negative returns at once without processing any event.
void WaitSeconds(double s);

QString GetProgramFolder();      // ends in '/'
QString ExpandLongPath(const QString& path);  // absolute, no trailing '/'
QString GetLongProgramFolder();  // ends in '/'

// The per-user folder "Quorvane/" (created with its parents when missing).
// Falls back to "Quorvane/" in the program folder when the application-data
// folder cannot be found.
QString GetMakerDataFolder();
// The same folder as the companion tools find it; its fallback is the
// program folder itself.
QString GetDataFolder();
QString GetDriversFolder();  // per-user folder + "Drivers/", created when missing
QString GetWindowsFolder();  // the host's Windows folder, ending in '/'
QString GetStartupFolder();  // ~/.config/autostart/ (not created)

// Trace buffer sizes of the programs' units.
constexpr int DebugBufferSmall = 260;
constexpr int DebugBufferLarge = 1256;
// One line of trace output, cut to the buffer.
void DebugPrint(const QString& text, int bufferSize = DebugBufferSmall);

// The driver-list names (or extras) of every hardware-id group with this
// VID and PID, joined by "|". True when any was found.
bool LookupIdNames(quint16 vid, quint16 pid, QString& names);
bool LookupIdExtras(quint16 vid, quint16 pid, QString& extras);

// Expansion of the environment variables the folder routines use, at any
// length (an unset or empty one counts as failed). "APPDATA" and "windir"
// are mapped to this platform's folders.
bool ExpandEnvironment(const QString& name, QString& out);

}  // namespace qvn
