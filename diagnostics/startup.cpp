/*
 * Turns the command-line arguments into start-up switches and publishes them as process-wide
 * flags. ReadSwitches only reads its inputs: +INSTALL and +STARTUP count in the first two
 * arguments, +TOOLTRAY only in the first, and +BTDEBUG and +DVD anywhere. ApplySwitches then
 * copies the result and the argument count into the globals.
 */
#include "diagnostics/startup.h"

namespace qvn::caldera {

bool InstallFlag = false;
bool StartupFlag = false;
bool ToolTrayFlag = false;
bool BtDebugFlag = false;
bool DvdFlag = false;
int ArgumentCount = 0;

namespace {
// Threshold after boot up to which "+TOOLTRAY" still counts (30000 ms exactly still does).
constexpr quint32 ToolTrayUptimeLimit = 30000;
}

StartupSwitches ReadSwitches(const QStringList& args, quint32 tickCountMs)
{
    // Missing arguments read as empty texts.
    auto arg = [&](int n) { return n <= args.size() ? args[n - 1].toUpper() : QString(); };
    StartupSwitches s;
    s.InstallFlag = arg(1) == QLatin1String("+INSTALL") || arg(2) == QLatin1String("+INSTALL");
    s.StartupFlag = arg(1) == QLatin1String("+STARTUP") || arg(2) == QLatin1String("+STARTUP");
    s.ToolTrayFlag = s.StartupFlag || arg(1) == QLatin1String("+TOOLTRAY");
    // +TOOLTRAY on its own is dropped once more than 30000 ms have passed since boot, so a tick
    // count of 30001 clears it; +STARTUP keeps it at any uptime.
    if (s.ToolTrayFlag && !s.StartupFlag && tickCountMs > ToolTrayUptimeLimit)
        s.ToolTrayFlag = false;
    s.DvdFlag = false;
    for (int n = 1; n <= args.size(); ++n) {
        const QString a = arg(n);
        if (a == QLatin1String("+BTDEBUG"))
            s.BtDebugFlag = true;
        else if (a == QLatin1String("+DVD"))
            s.DvdFlag = true;
    }
    return s;
}

void ApplySwitches(const StartupSwitches& s, int argumentCount)
{
    InstallFlag = s.InstallFlag;
    StartupFlag = s.StartupFlag;
    ToolTrayFlag = s.ToolTrayFlag;
    BtDebugFlag = s.BtDebugFlag;
    DvdFlag = s.DvdFlag;
    ArgumentCount = argumentCount;
}

}  // namespace qvn::caldera
