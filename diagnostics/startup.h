#pragma once
// Caldera's command-line switches and the process-wide start-up flags.

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace qvn::caldera {

struct StartupSwitches {
    bool InstallFlag = false;
    bool StartupFlag = false;
    bool ToolTrayFlag = false;
    bool BtDebugFlag = false;
    bool DvdFlag = false;

    friend bool operator==(const StartupSwitches&, const StartupSwitches&) = default;
};

// Reads the switches from the arguments (without the program name) and the
// tick count at start. Each argument is upper-cased and compared exactly.
StartupSwitches ReadSwitches(const QStringList& args, quint32 tickCountMs);

// The flags of this run, consulted by the main window, its first refresh,
// the Bluetooth debug log and start on logon.
extern bool InstallFlag;
extern bool StartupFlag;
extern bool ToolTrayFlag;
extern bool BtDebugFlag;
extern bool DvdFlag;
// How many arguments Caldera was started with (the main window hides itself
// for any argument while the tray icon is on).
extern int ArgumentCount;

void ApplySwitches(const StartupSwitches& s, int argumentCount);

}  // namespace qvn::caldera
