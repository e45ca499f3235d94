/*
 * Decides which device commands a grid row allows and what a double-click does, and drives the
 * main timer. PopupEnablingFor maps a device's Tag letter, port and ids to the enabled popup
 * commands. DoubleClickAction tests the name cell first, then the port cell, tag and device name.
 * MainTimerTick spends its first four ticks on start steps 0 to 3 (step 3 does nothing), then
 * polls the GPS port each tick and, every 60 ticks, may ask for a quiet refresh. TimerStep,
 * TimerTicks and TimerBusy are the state that ticks share.
 */
#include "diagnostics/mainwindowlogic.h"

#include "common/devicemanager.h"
#include "common/qvnconstants.h"

namespace qvn::caldera {

int TimerStep = 0;
int TimerTicks = 0;
bool TimerBusy = false;

namespace {
// The match is case-sensitive, so lists such as "Cc" name both cases.
bool tagIn(QChar tag, const char* tags)
{
    for (const char* t = tags; *t; ++t)
        if (tag == QLatin1Char(*t))
            return true;
    return false;
}

// Zero-padded upper-case hex: 0x13 gives "0013".
QString hex4(quint16 v)
{
    return QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0')).toUpper();
}

// Clears TimerBusy when the tick ends, also when it ends by an exception.
struct BusyGuard {
    BusyGuard() { TimerBusy = true; }
    ~BusyGuard() { TimerBusy = false; }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;
};

template <typename F, typename... A>
void callIfSet(const F& f, A&&... a)
{
    if (f)
        f(std::forward<A>(a)...);
}
}  // namespace

PopupEnabling PopupEnablingFor(const DeviceTableEntry& e)
{
    PopupEnabling p;
    p.ChangePort = tagIn(e.Tag, "Cc");
    p.Rename = tagIn(e.Tag, "CSWc");
    p.MakeGpsPort = tagIn(e.Tag, "CGc");
    p.Test = tagIn(e.Tag, "CScs");
    p.Volume = tagIn(e.Tag, "Ss");
    p.ConfigBluetooth = !e.Port.isEmpty() && e.Port.contains(QLatin1String("COM"));
    p.UpdateFirmware = e.VID == QVN_VENDOR_ID && (e.PID == 0x0013 || e.PID == QVN_PID_BOOTLOADER);
    return p;
}

int ChangePortNumber(const QString& answer)
{
    // The run-time's integer conversion: "$10" is 16, "7x" is 7, "abc" is 0.
    const qint32 n = StrToIntOrZero(answer);
    // Any value outside 1..MaxChangePortNumber, such as 0 or a negative number, gives 0.
    return n >= 1 && n <= MaxChangePortNumber ? n : 0;
}

QStringList UpdateDriverArguments(quint16 vid, quint16 pid)
{
    // For example, vid 0x1A2 and pid 0x13 give "/I" and "01A2/0013".
    return {QStringLiteral("/I"), hex4(vid) + QLatin1Char('/') + hex4(pid)};
}

int PortCellNumber(const QString& portCell)
{
    // Takes the three characters after "COM": "COM12" gives "12", which is 12.
    return StrToIntOrZero(portCell.mid(3, 3));
}

DoubleClick DoubleClickAction(const QString& nameCell, const QString& portCell, const DeviceTableEntry& e)
{
    // Name matches come before the port test, so a named device on a COM port opens its own
    // window.
    if (nameCell.contains(QLatin1String("Hushpair")))
        return DoubleClick::Hushbox;
    if (nameCell.contains(QLatin1String("Ampscope")))
        return DoubleClick::Ampscope;
    if (nameCell.contains(QLatin1String("Vantor Control")))
        return DoubleClick::Vantor;
    if (portCell.startsWith(QLatin1String("COM")))
        return DoubleClick::ComTest;
    if (e.Tag.toLower() == QLatin1Char('s'))
        return DoubleClick::AudioTest;
    if (e.Name.contains(QLatin1String("ootloader")))
        return DoubleClick::FirmwareLoader;
    return DoubleClick::Nothing;
}

void MainTimerTick(const MainTimerHooks& h)
{
    // A tick that comes while another is running is dropped.
    if (TimerBusy)
        return;
    BusyGuard busy;

    if (TimerStep < 4) {
        // The step counts as taken even when it fails, so a failed step is
        // not run again every second.
        const int step = TimerStep++;
        switch (step) {
        case 0:
            callIfSet(h.createGpsWindow);
            break;
        case 1:
            callIfSet(h.refresh, false);  // the first refresh: "+INSTALL", "+STARTUP"
            break;
        case 2:
            if (h.gpsMonitoring && h.gpsMonitoring())
                callIfSet(h.checkClockAccess);
            break;
        default:
            break;
        }
        return;
    }

    try {
        const QString port = h.activeGpsPort ? h.activeGpsPort() : QString();
        if (!port.isEmpty())
            callIfSet(h.pollGpsPort, port);
        ++TimerTicks;
        // The refresh runs only when the window is not in its normal state, or when monitoring is
        // on and a GPS port is active.
        if (TimerTicks >= 60) {
            TimerTicks = 0;
            // When no state hook is set, the window counts as normal.
            const bool normal = h.windowStateNormal ? h.windowStateNormal() : true;
            const bool monitoring = h.gpsMonitoring && h.gpsMonitoring();
            const bool gpsActive = h.activeGpsPort && !h.activeGpsPort().isEmpty();
            if (!normal || (gpsActive && monitoring))
                callIfSet(h.refresh, true);
        }
    } catch (...) {
        // A failed poll or refresh only ends this tick; the next runs normally.
    }
}

}  // namespace qvn::caldera
