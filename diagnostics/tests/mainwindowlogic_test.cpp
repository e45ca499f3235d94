/*
 * Checks the main window's decision helpers and its timer tick against tables of expected results.
 * Popup items, port-number answers, driver arguments and double-click actions are driven by case
 * arrays built with a small entry helper. The timer tests call MainTimerTick through TimerRig,
 * whose hooks log each call by name. The tick keeps its state in the globals TimerStep, TimerTicks
 * and TimerBusy between calls, so each scenario builds a fresh rig, which resets them, before
 * ticking.
 */
#include <QTimer>
#include <gtest/gtest.h>
#include <stdexcept>

#include "diagnostics/mainwindowlogic.h"
#include "common/devicemanager.h"
#include "common/qvnconstants.h"
#include "platform/wait.h"

using namespace qvn;
using namespace qvn::caldera;

namespace {
// Sets only the tag, port and USB ids and leaves every other field at its default, so each case
// differs only in what it passes.
DeviceTableEntry entry(char tag, const QString& port = {}, quint16 vid = 0, quint16 pid = 0)
{
    DeviceTableEntry e;
    e.Tag = QLatin1Char(tag);
    e.Port = port;
    e.VID = vid;
    e.PID = pid;
    return e;
}
}  // namespace

TEST(PopupEnabling, ByTagPortAndIds)
{
    //                     Detail, Driver, Port#, Rename, GPS, Test, Volume, BT, Firmware
    struct Case {
        DeviceTableEntry e;
        PopupEnabling want;
    } cases[] = {
        {entry('C'), {true, true, true, true, true, true, false, false, false}},
        {entry('c'), {true, true, true, true, true, true, false, false, false}},
        {entry('G'), {true, true, false, false, true, false, false, false, false}},
        {entry('S'), {true, true, false, true, false, true, true, false, false}},
        {entry('s'), {true, true, false, false, false, true, true, false, false}},
        {entry('W'), {true, true, false, true, false, false, false, false, false}},
        {entry(' '), {true, true, false, false, false, false, false, false, false}},
        {entry('w'), {true, true, false, false, false, false, false, false, false}},
        {entry(' ', "COM4"), {true, true, false, false, false, false, false, true, false}},
        {entry(' ', "com4"), {true, true, false, false, false, false, false, false, false}},
        {entry(' ', "", QVN_VENDOR_ID, 0x0013), {true, true, false, false, false, false, false, false, true}},
        {entry(' ', "", QVN_VENDOR_ID, QVN_PID_BOOTLOADER), {true, true, false, false, false, false, false, false, true}},
        {entry(' ', "", QVN_VENDOR_ID, 0x0002), {true, true, false, false, false, false, false, false, false}},
        {entry(' ', "", 0x10C4, 0x0013), {true, true, false, false, false, false, false, false, false}},
    };
    // 'C' and 'c' enable the same items, while 's' loses Rename compared with 'S'. Bluetooth
    // follows an upper-case "COM" port only. Firmware needs the QVN vendor id with PID 0x0013 or
    // the bootloader PID, so PID 0x0002 or another vendor leaves it off.
    for (const Case& c : cases)
        EXPECT_EQ(PopupEnablingFor(c.e), c.want)
            << "tag '" << c.e.Tag.toLatin1() << "' port " << c.e.Port.toStdString() << " pid " << c.e.PID;
}

TEST(ChangePortNumber, AcceptsOneTo150)
{
    struct Case {
        const char* answer;
        int want;
    } cases[] = {{"0", 0},  {"151", 0},  {"abc", 0}, {"", 0},    {"150", 150}, {"1", 1},
                 {" 7", 7}, {"$10", 16}, {"-3", 0},  {"7x", 7}, {"99999999999", 0}};
    // "$10" is read as hexadecimal and gives 16, "7x" keeps the leading 7 and " 7" skips the
    // blank; 0, 151, "-3", an empty answer and a too-large value all give 0.
    for (const Case& c : cases)
        EXPECT_EQ(ChangePortNumber(c.answer), c.want) << c.answer;
}

TEST(DeviceCommands, UpdateDriverArgumentsAndPortNumbers)
{
    // Each id is written as four zero-padded upper-case hex digits, so 0 and 0 still give
    // "0000/0000".
    EXPECT_EQ(UpdateDriverArguments(0x10C4, 0xEA60), QStringList({"/I", "10C4/EA60"}));
    EXPECT_EQ(UpdateDriverArguments(0, 0), QStringList({"/I", "0000/0000"}));
    EXPECT_EQ(PortCellNumber("COM12"), 12);
    // Only three digits after "COM" count, so "COM1234" reads as 123, and no digit gives 0.
    EXPECT_EQ(PortCellNumber("COM1234"), 123);
    EXPECT_EQ(PortCellNumber("COMx"), 0);
}

TEST(DeviceCommands, DoubleClickFirstRuleThatApplies)
{
    DeviceTableEntry sound = entry('s');
    sound.Name = "Speakers";
    DeviceTableEntry loader = entry('W');
    loader.Name = "QVN Bootloader";
    struct Case {
        const char* name;
        const char* port;
        DeviceTableEntry e;
        DoubleClick want;
    } cases[] = {
        {"QVN Hushpair", "COM3", entry('c'), DoubleClick::Hushbox},
        {"Ampscope 2", "", entry(' '), DoubleClick::Ampscope},
        {"Linkvaro-Vantor Control", "COM4", entry('c'), DoubleClick::Vantor},
        {"My radio", "COM3", entry('c'), DoubleClick::ComTest},  // a local name hid "Hushpair"
        {"Speakers", "", sound, DoubleClick::AudioTest},
        {"S", "", entry('S'), DoubleClick::AudioTest},
        {"QVN Bootloader", "", loader, DoubleClick::FirmwareLoader},
        {"Disk", "", entry(' '), DoubleClick::Nothing},
        {"Port", "com3", entry('c'), DoubleClick::Nothing},
    };
    // "My radio" matches no name rule and falls through to the COM test chosen by tag 'c' and an
    // upper-case COM port; with "com3" no rule applies.
    for (const Case& c : cases)
        EXPECT_EQ(DoubleClickAction(c.name, c.port, c.e), c.want) << c.name;
}

namespace {
// Records what the ticks call.
struct TimerRig {
    QStringList calls;
    // These fields are what the gpsMonitoring, windowStateNormal and activeGpsPort hooks report,
    // so a case sets them before ticking.
    bool monitoring = false;
    bool normal = true;
    QString gpsPort;
    std::function<void(bool)> onRefresh;
    MainTimerHooks hooks()
    {
        MainTimerHooks h;
        h.createGpsWindow = [this] { calls << "gps window"; };
        h.refresh = [this](bool quiet) {
            calls << (quiet ? "quiet refresh" : "full refresh");
            if (onRefresh)
                onRefresh(quiet);
        };
        h.gpsMonitoring = [this] { return monitoring; };
        h.checkClockAccess = [this] { calls << "clock"; };
        h.activeGpsPort = [this] { return gpsPort; };
        h.pollGpsPort = [this](const QString& p) { calls << "poll " + p; };
        h.windowStateNormal = [this] { return normal; };
        return h;
    }
    // Clears the tick's globals so every scenario starts at step 0, whatever earlier tests left
    // behind.
    TimerRig()
    {
        TimerStep = 0;
        TimerTicks = 0;
        TimerBusy = false;
    }
};
}  // namespace

TEST(MainTimer, StartUpStepsOnTheFirstFourTicks)
{
    TimerRig rig;
    rig.monitoring = true;
    rig.gpsPort = "COM4";
    // Four ticks run steps 0 to 3 and leave TimerStep at 4. With monitoring on a COM4 receiver
    // they also run the clock check, and no port is polled yet.
    for (int i = 0; i < 4; ++i)
        MainTimerTick(rig.hooks());
    EXPECT_EQ(rig.calls, QStringList({"gps window", "full refresh", "clock"}));
    EXPECT_EQ(TimerStep, 4);
    EXPECT_FALSE(TimerBusy);

    TimerRig quiet;
    for (int i = 0; i < 4; ++i)
        MainTimerTick(quiet.hooks());
    EXPECT_EQ(quiet.calls, QStringList({"gps window", "full refresh"}));  // no clock check
}

TEST(MainTimer, QuietRefreshEvery60thPollingTick)
{
    struct Case {
        bool normal, monitoring;
        const char* port;
        bool refreshes;
    } cases[] = {
        {true, false, "", false},      // shown, no GPS
        {true, true, "", false},       // monitoring without a receiver
        {true, false, "COM4", false},  // receiver not monitored
        {true, true, "COM4", true},
        {false, false, "", true},      // minimised
    };
    for (const Case& c : cases) {
        TimerRig rig;
        rig.normal = c.normal;
        rig.monitoring = c.monitoring;
        rig.gpsPort = c.port;
        for (int i = 0; i < 4; ++i)
            MainTimerTick(rig.hooks());
        rig.calls.clear();
        // Ticks 5 to 63 are the first 59 of the polling phase. Each polls a non-empty port once
        // and none refreshes.
        for (int tick = 5; tick <= 63; ++tick)
            MainTimerTick(rig.hooks());
        EXPECT_FALSE(rig.calls.contains("quiet refresh"));
        EXPECT_EQ(rig.calls.count("poll COM4"), QString(c.port).isEmpty() ? 0 : 59);
        MainTimerTick(rig.hooks());  // tick 64: the 60th of the polling phase
        // Only a minimised window, or a monitored receiver on a port, gets the quiet refresh;
        // either way the counter wraps back to 0.
        EXPECT_EQ(rig.calls.contains("quiet refresh"), c.refreshes) << c.normal << c.monitoring << c.port;
        EXPECT_EQ(TimerTicks, 0);
    }
}

TEST(MainTimer, TickInsideAWaitReturnsAtOnce)
{
    TimerRig rig;
    rig.gpsPort = "COM4";
    int inner = 0;
    rig.onRefresh = [&](bool) {
        // The refresh waits while events run: ticks arrive meanwhile.
        QTimer t;
        QObject::connect(&t, &QTimer::timeout, [&] {
            ++inner;
            MainTimerTick(rig.hooks());
        });
        // Every 5 ms a nested tick fires while waitFor runs events for up to 100 ms, until three
        // nested ticks have run.
        t.start(5);
        qvn::waitFor(100, [&] { return inner >= 3; });
    };
    MainTimerTick(rig.hooks());  // step 0
    MainTimerTick(rig.hooks());  // step 1, the refresh with its wait
    EXPECT_GE(inner, 3);
    // The nested ticks log nothing and do not move the step, because a tick that arrives while
    // another is busy returns at once.
    EXPECT_EQ(rig.calls, QStringList({"gps window", "full refresh"}));
    EXPECT_EQ(TimerStep, 2);
    EXPECT_FALSE(TimerBusy);
}

TEST(MainTimer, FailuresNeitherStopTheTimerNorRepeatAStep)
{
    TimerRig rig;
    rig.onRefresh = [](bool) { throw std::runtime_error("scan failed"); };
    MainTimerTick(rig.hooks());
    // During start-up the exception reaches the caller, yet the busy flag is cleared and the step
    // still moves past the failed refresh.
    EXPECT_THROW(MainTimerTick(rig.hooks()), std::runtime_error);  // the first refresh fails
    EXPECT_FALSE(TimerBusy);
    EXPECT_EQ(TimerStep, 2);
    MainTimerTick(rig.hooks());
    MainTimerTick(rig.hooks());
    EXPECT_EQ(TimerStep, 4);

    // In the polling phase the failure is swallowed.
    rig.normal = false;
    // At 59, the next tick is the 60th of the polling phase, and with the window minimised it runs
    // the quiet refresh, which throws.
    TimerTicks = 59;
    EXPECT_NO_THROW(MainTimerTick(rig.hooks()));
    EXPECT_FALSE(TimerBusy);
    EXPECT_EQ(rig.calls.count("full refresh") + rig.calls.count("quiet refresh"), 2);
}
