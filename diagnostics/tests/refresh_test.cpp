/*
 * Exercises the device refresh through a fake view and injected services. Each RefreshRun writes
 * fixture devices into a temporary host, opens a HostStore over it and calls RefreshDeviceList.
 * The tests then read the globals the refresh leaves behind (ReportLines, DeviceTable,
 * DeviceCount, ActiveGpsPort, the warning and switch flags) next to what the fake view recorded.
 * Those globals outlive a test, so most tests call resetRunState first and clear ActiveGpsPort at
 * the end; otherwise a GPS port chosen in one test would be seen by the next. The model table and
 * the pure formatting helpers are tested directly, without a run.
 */
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

#include "diagnostics/modeltable.h"
#include "diagnostics/refresh.h"
#include "common/devicemanager.h"
#include "common/qvnconstants.h"
#include "diagnostics/startup.h"
#include "platform/hoststore/hoststore.h"
#include "testing/fakes.h"
#include "testing/hostbuilder.h"
#include "testing/tempenv.h"

using namespace qvn;
using namespace qvn::caldera;
using qvn::testing::FixtureDevice;

namespace {

// Records each call the refresh makes on its view instead of drawing: labels by number, rows in
// order, the GPS button state, how often the warning panel was shown, and each yes/no question as
// "caption|text". askYesNo always returns the preset answer, so a test fixes the user's reply
// before the run.
class FakeView : public RefreshView {
public:
    QMap<int, QString> labels;
    QList<GridRow> rows;
    bool gpsEnabled = false;
    int warnings = 0;
    bool showAll = false;
    QStringList questions;
    bool answer = false;

    // Only the rows are cleared; labels persist across runs on the same RefreshRun, which the
    // quiet-refresh check relies on.
    void clearGrid() override { rows.clear(); }
    void setLabel(int n, const QString& t) override { labels[n] = t; }
    // A number never set reads as an empty string, so an empty result cannot tell "unset" from
    // "set to empty".
    QString label(int n) const override { return labels.value(n); }
    void addRow(const GridRow& r) override { rows << r; }
    void endGrid() override {}
    void setGpsButtonEnabled(bool e) override { gpsEnabled = e; }
    void showWarningPanel() override { ++warnings; }
    bool showAllMode() const override { return showAll; }
    bool askYesNo(const QString& caption, const QString& text) override
    {
        questions << caption + "|" + text;
        return answer;
    }
};

// Four upper-case hex digits, zero-padded, the form ids take inside device instance strings:
// hexId(0x13) gives "0013".
QString hexId(quint16 v)
{
    return QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0')).toUpper();
}

// One refresh over a temporary host holding the devices.
struct RefreshRun {
    qvn::testing::TempEnv env;
    FakeView view;
    // Filled with constant answers in the constructor, so the system lines of the report are the
    // same on every run.
    RefreshServices services;
    RefreshSettings settings;
    QStringList tested;   // ports given to the GPS test
    QStringList passing;  // ports that pass it
    // Version answers for probeDeviceVersion, keyed by the number passed to it; an absent key
    // answers "?".
    QMap<int, QString> versions;
    qvn::testing::TraceCapture traces;

    // The public address answers empty, which the no-devices test uses to check that no WAN text
    // is shown.
    RefreshRun()
    {
        services.system.cpuSpeedMhz = [] { return 2400.0; };
        services.system.pcName = [] { return QStringLiteral("shack"); };
        services.system.localIpAddress = [] { return QStringLiteral("192.0.2.7"); };
        services.system.publicIpAddress = [] { return QString(); };
        services.system.windowsName = [] { return QStringLiteral("Windows 10"); };
        services.system.windowsVersionText = [] { return QStringLiteral("10.0.19045"); };
        services.system.logonUserName = [] { return QStringLiteral("op"); };
        services.system.totalMemoryMb = [] { return quint64(8192); };
        // The lambdas capture this and read tested, passing and versions when called, so a test
        // may set passing after construction and before run; a RefreshRun must therefore stay
        // where it was built.
        services.testGpsPort = [this](const QString& p) {
            tested << p;
            return passing.contains(p);
        };
        services.probeDeviceVersion = [this](int n) { return versions.value(n, "?"); };
    }

    void run(const QList<FixtureDevice>& devices, bool quiet = false)
    {
        // Each run rewrites the host's devices and opens a fresh HostStore, so a second run on the
        // same RefreshRun keeps the view and settings but lists only the new devices.
        qvn::testing::writeHostDevices(env.hostRoot(), devices);
        HostStore host(env.hostRoot());
        RefreshDeviceList(quiet, host.devices(), view, services, settings);
    }

    // ReportLines opens with seven system lines (the time stamp, then six facts, as the no-devices
    // test shows), so the device lines start at index 7.
    QStringList deviceReportLines() const { return ReportLines.mid(7); }
    // Flattens the grid to "port|name|driver" strings so a whole grid can be compared as one
    // sorted list.
    QStringList cells() const
    {
        QStringList out;
        for (const GridRow& r : view.rows)
            out << r.port + "|" + r.name + "|" + r.driver;
        return out;
    }
};

// Builds a device of the QVN vendor with the given product id, e.g. maker(0x0013, "Power (COM6)",
// "COM6") gets the id "USB\VID_<QVN vendor>&PID_0013\1". The fifth field is 27 when a port is
// given and -1 otherwise, the same pair the hand-written fixtures use for devices with and without
// a port.
FixtureDevice maker(quint16 pid, const QString& name, const QString& port, const QString& suffix = "1")
{
    return {QStringLiteral("USB\\VID_%1&PID_%2\\%3").arg(hexId(QVN_VENDOR_ID), hexId(pid), suffix),
            name, "", port, port.isEmpty() ? -1 : 27, "", ""};
}

// Returns the refresh globals to a fresh program's state: no active GPS port, warning not
// dismissed, GPS driver question not yet asked, and neither the install nor the startup switch
// set.
void resetRunState()
{
    ActiveGpsPort.clear();
    WarningDismissed = false;
    GpsDriverAsked = false;
    InstallFlag = StartupFlag = false;
}

}  // namespace

// FindDeviceModel returns a row index into DeviceModelTable or -1, and a product id matches only
// under its own vendor. The last checks require the nine configured product-id constants to be
// distinct and none to equal the 0x6010 product found at row 16.
TEST(ModelTable, FindsRowsByVendorAndProduct)
{
    EXPECT_EQ(FindDeviceModel(0, 0), -1);
    EXPECT_EQ(FindDeviceModel(QVN_VENDOR_ID, 0x0012), -1);
    EXPECT_EQ(FindDeviceModel(FTDI_VENDOR_ID, QVN_PRODUCT_ID_A), -1);  // product id under another vendor
    EXPECT_EQ(FindDeviceModel(QVN_VENDOR_ID, QVN_PID_BOOTLOADER), 13);
    EXPECT_EQ(FindDeviceModel(0x1546, 0x01A7), 23);
    EXPECT_EQ(FindDeviceModel(0x0403, 0x6010), 16);
    EXPECT_STREQ(DeviceModelTable[16].model, "Hushpair");
    const quint16 configured[] = {QVN_PRODUCT_ID_A, QVN_PRODUCT_ID_B, QVN_PRODUCT_ID_C,
                                  QVN_PRODUCT_ID_E, QVN_PRODUCT_ID_F, QVN_PRODUCT_ID_G,
                                  QVN_PRODUCT_ID_H, QVN_PRODUCT_ID_J, QVN_PRODUCT_ID_K};
    QSet<quint16> distinct(std::begin(configured), std::end(configured));
    EXPECT_EQ(distinct.size(), 9);
    EXPECT_FALSE(distinct.contains(0x6010));
}

TEST(Refresh, LabelFormats)
{
    // The C locale makes the separator a dot. Speed switches to Ghz from 1000 Mhz and memory to
    // GigaBytes from 1024 MB: 2400 gives 2.4 Ghz, and 65536 MB gives 65536 / 1024 = 64.0
    // GigaBytes.
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(FormatCpuSpeed(999.96), "1000.0 Mhz");  // decided before rounding
    EXPECT_EQ(FormatCpuSpeed(2400), "2.4 Ghz");
    EXPECT_EQ(FormatCpuSpeed(1000), "1.0 Ghz");
    EXPECT_EQ(FormatMemory(1023), "1023 MegaBytes");
    EXPECT_EQ(FormatMemory(1024), "1.0 GigaBytes");
    EXPECT_EQ(FormatMemory(65536), "64.0 GigaBytes");
}

TEST(Refresh, FiguresKeepTheDigitsZeroToNineUnderEveryLocale)
{
    // The separator is the user's, the digits never are the locale's own.
    const QString arabicPoint(QChar(0x066B));
    // Each case pairs a locale with the separator it must produce; under ar_EG, 2400 must give
    // "2", U+066B, "4 Ghz" with ASCII digits. Whole megabyte counts below 1024 carry no separator
    // at all.
    const struct {
        const char* locale;
        QString point;
    } cases[] = {{"C", "."}, {"de_DE", ","}, {"fr_FR", ","}, {"tr_TR", ","}, {"ar_EG", arabicPoint}};
    for (const auto& c : cases) {
        QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
        EXPECT_EQ(FormatCpuSpeed(2400), "2" + c.point + "4 Ghz") << c.locale;
        EXPECT_EQ(FormatCpuSpeed(850), "850" + c.point + "0 Mhz") << c.locale;
        EXPECT_EQ(FormatMemory(12288), "12" + c.point + "0 GigaBytes") << c.locale;
        EXPECT_EQ(FormatMemory(640), "640 MegaBytes") << c.locale;
    }
    // Puts the C locale back so later tests that do not set one still see dots.
    QLocale::setDefault(QLocale::c());
}

// With one unit per character, the width is a plain character count. The cases show the order of
// shortening: the whole name if it fits, then the trailing bracketed part dropped, then the end
// cut to leave room for the ellipsis with a space at the cut removed. At width 18 the first 17
// characters end in a space, so the result is 16 characters plus the ellipsis. A name made only of
// a bracketed part is cut, not emptied.
TEST(Refresh, SystemNameFitsItsLabel)
{
    // One unit a character.
    const auto chars = [](const QString& t) { return int(t.size()); };
    const QString debian = "Debian GNU/Linux 12 (bookworm)";
    struct Case {
        QString name;
        int width;
        QString shown;
    } cases[] = {
        {debian, 40, debian},                       // fits whole
        {debian, 30, debian},                       // exactly
        {debian, 29, "Debian GNU/Linux 12"},        // the code name goes
        {debian, 19, "Debian GNU/Linux 12"},
        {debian, 18, "Debian GNU/Linux\u2026"},     // then the end is cut
        {debian, 8, "Debian\u2026"},
        {"Fedora Linux 40 (Workstation Edition)", 20, "Fedora Linux 40"},
        {"Arch Linux with a long name", 10, "Arch Linu\u2026"},
        {"(only brackets)", 10, "(only bra\u2026"},
        {"", 0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FitSystemName(c.name, c.width, chars), c.shown) << c.name.toStdString() << " " << c.width;
}

// ActiveGpsPort from an earlier refresh survives a refresh with no devices, and the GPS button is
// enabled because a port is still active.
TEST(Refresh, NoDevicesGivesTheSystemLinesOnlyAndKeepsTheGpsPort)
{
    QLocale::setDefault(QLocale::c());
    resetRunState();
    ActiveGpsPort = "COM4";  // from an earlier refresh
    RefreshRun r;
    r.run({});
    EXPECT_TRUE(r.view.rows.isEmpty());
    ASSERT_EQ(ReportLines.size(), 7);
    EXPECT_EQ(ReportLines.mid(1), QStringList({"CPU Speed: 2.4 Ghz", "Computer name: shack",
                                               "IP address: 192.0.2.7", "Windows name: Windows 10",
                                               "Windows version: 10.0.19045", "Memory: 8.0 GigaBytes"}));
    // The stamp is a two-digit day, three-letter month and two-digit year, then hours and minutes.
    EXPECT_TRUE(QRegularExpression("^\\d\\d-[A-Z][a-z]{2}-\\d\\d \\d\\d:\\d\\d$").match(ReportLines[0]).hasMatch());
    EXPECT_EQ(r.view.label(7), "");  // no public address: no WAN text
    EXPECT_EQ(r.view.label(8), "op");
    EXPECT_TRUE(r.view.gpsEnabled);

    // A quiet refresh leaves the labels and reports what they show.
    r.view.labels[2] = "kept";
    r.run({}, true);
    // Only label 2 was changed and the report carries that value, so a quiet run takes its report
    // values from the labels, not from the system services.
    EXPECT_EQ(ReportLines[2], "Computer name: kept");
    ActiveGpsPort.clear();
}

// An unknown serial bridge gives a device line with port, full name, driver version and date, the
// vendor/product pair from the id, and tag c. The grid name and the second report line drop
// "(COM5)" but keep the space before it. The trace gives the order in which one device is logged:
// header, unknown name, ".Vid", the report line, then the end of the loop and "clinstall".
TEST(Refresh, SerialPortReportAndTraceLines)
{
    resetRunState();
    RefreshRun r;
    r.run({{"USB\\VID_10C4&PID_EA60\\0001", "Silicon Labs CP210x USB to UART Bridge (COM5)", "", "COM5",
            27, "6.7.6.2130", "8-21-2013"}});
    const QString line =
        "Port=COM5  name=Silicon Labs CP210x USB to UART Bridge (COM5)  Drv=6.7.6.2130  8-21-2013  V/P=10C4/EA60 Tag=c";
    EXPECT_EQ(r.deviceReportLines(),
              QStringList({line, "COM5;  Silicon Labs CP210x USB to UART Bridge ;  6.7.6.2130  8-21-2013"}));
    ASSERT_EQ(r.view.rows.size(), 1);
    EXPECT_EQ(r.view.rows[0].image, 2);
    EXPECT_EQ(r.view.rows[0].name, "Silicon Labs CP210x USB to UART Bridge ");
    EXPECT_EQ(r.traces.lines.mid(r.traces.lines.indexOf(
                  ">>> COM5 --- USB\\VID_10C4&PID_EA60\\0001")),
              QStringList({">>> COM5 --- USB\\VID_10C4&PID_EA60\\0001",
                           "Not known: Silicon Labs CP210x USB to UART Bridge (COM5)", ".Vid", line,
                           "End loop", "clinstall"}));
}

// Ports are tested in device order and testing stops at the first pass, so a receiver listed after
// the passing one is tagged C without being tested. When none passes, both are tested, both are
// tagged C and the driver question is asked once.
TEST(Refresh, GpsReceiversAreTestedUntilOnePasses)
{
    struct Case {
        QStringList passing;
        QStringList tested;
        QString active;
        QString tags;  // tags of COM4 and COM9
        int driverQuestions;
    } cases[] = {
        {{"COM4"}, {"COM4"}, "COM4", "GC", 0},          // COM9 becomes C untested
        {{"COM9"}, {"COM4", "COM9"}, "COM9", "CG", 0},  // COM4 fails, COM9 is tested next
        {{}, {"COM4", "COM9"}, "", "CC", 1},            // none passes: the driver question once
    };
    for (const Case& c : cases) {
        resetRunState();
        RefreshRun r;
        r.passing = c.passing;
        r.run({{"USB\\VID_1546&PID_01A7\\1", "u-blox GNSS receiver (COM4)", "", "COM4", 27, "1.0", "x"},
               {"USB\\VID_1546&PID_01A7\\2", "u-blox GNSS receiver (COM9)", "", "COM9", 27, "1.0", "x"}});
        EXPECT_EQ(r.tested, c.tested);
        EXPECT_EQ(ActiveGpsPort, c.active);
        EXPECT_EQ(r.view.gpsEnabled, !c.active.isEmpty());
        QString tags;
        // DeviceTable is indexed from 1; entries 1 to DeviceCount hold this run's devices.
        for (int k = 1; k <= DeviceCount; ++k)
            tags += DeviceTable[size_t(k)].Tag;
        EXPECT_EQ(tags, c.tags);
        EXPECT_EQ(r.view.questions.size(), c.driverQuestions);
        if (c.driverQuestions) {
            EXPECT_EQ(r.view.questions[0], "Confirm|Port driver for GPS is missing.  Download from internet?");
        }
        // The failed ones are reported, tested or not.
        EXPECT_EQ(ReportLines.count("GPS Test failed"), c.tags.count('C'));
        if (c.driverQuestions) {
            // Asked at most once per run.
            r.run({{"USB\\VID_1546&PID_01A7\\1", "u-blox (COM4)", "", "COM4", 27, "1.0", "x"}});
            EXPECT_EQ(r.view.questions.size(), 1);
        }
    }
    ActiveGpsPort.clear();
}

// The same receiver with driver version 3.0.1 fails the test and raises no question, so whether
// the question is asked depends on the driver version.
TEST(Refresh, GpsDriverQuestionNotForVersionThreeDrivers)
{
    resetRunState();
    RefreshRun r;
    r.run({{"USB\\VID_1546&PID_01A7\\1", "u-blox (COM4)", "", "COM4", 27, "3.0.1", "x"}});
    EXPECT_TRUE(r.view.questions.isEmpty());
}

// A non-USB device whose name says location sensor, on a passing port, is entered as "GPS Unit"
// with tag G and image 22, with no model name.
TEST(Refresh, LocationSensorBecomesGpsUnitWithoutModelName)
{
    resetRunState();
    RefreshRun r;
    r.passing = {"COM3"};
    r.run({{"ACPI\\SENSOR\\1", "Location Sensor (COM3)", "", "COM3", 27, "", ""}});
    ASSERT_EQ(DeviceCount, 1);
    EXPECT_EQ(DeviceTable[1].Name, "GPS Unit");
    EXPECT_EQ(DeviceTable[1].Tag, QChar('G'));
    EXPECT_EQ(r.view.rows[0].image, 22);
    ActiveGpsPort.clear();
}

// A failed receiver keeps its grid row beside the working one of the same model, and the working
// one becomes the active port.
TEST(Refresh, AWorkingGpsStaysListedBesideAFailedReceiverOfTheSameModel)
{
    resetRunState();
    RefreshRun r;
    r.passing = {"COM6"};
    r.run({{"USB\\VID_1546&PID_01A7\\1", "u-blox (COM4)", "", "COM4", 27, "3.0", "x"},
           {"USB\\VID_1546&PID_01A7\\2", "u-blox (COM6)", "", "COM6", 27, "3.0", "x"}});
    QStringList ports;
    for (const GridRow& row : r.view.rows)
        ports << row.port;
    EXPECT_TRUE(ports.contains("COM4"));
    EXPECT_TRUE(ports.contains("COM6"));
    EXPECT_EQ(ActiveGpsPort, "COM6");
    ActiveGpsPort.clear();
}

// The letter after the serial in an FTDIBUS id picks the name: A gives the CAT/CI-V name, B the
// Control name.
TEST(Refresh, VantorPortsAreNamedByTheirInterface)
{
    resetRunState();
    RefreshRun r;
    const QString base = QStringLiteral("FTDIBUS\\VID_%1+PID_%2+VT0001").arg(hexId(QVN_VENDOR_ID), hexId(QVN_PID_VANTOR));
    r.run({{base + "A\\0000", "Quorvane Vantor (COM11)", "", "COM11", 27, "", ""},
           {base + "B\\0000", "Quorvane Vantor (COM12)", "", "COM12", 27, "", ""},
           // An id that begins with USB\ has its first "B\" too early for " Control".
           {QStringLiteral("USB\\VID_%1&PID_%2&MI_01\\7").arg(hexId(QVN_VENDOR_ID), hexId(QVN_PID_VANTOR)),
            "Vantor hub", "", "", -1, "", ""}});
    QStringList names;
    for (int k = 1; k <= DeviceCount; ++k)
        names << DeviceTable[size_t(k)].Name;
    EXPECT_EQ(names, QStringList({"Linkvaro-Vantor CAT/CI-V", "Linkvaro-Vantor Control", "Vantor hub"}));
}

// The probed version is appended to the name exactly as it comes back, even "?" or empty. Only
// 1.31 with the warning not dismissed shows the panel once; 1.32, a value that is not a decimal
// number, and a dismissed warning show nothing. The probe is keyed by port number, so versions[6]
// answers for COM6.
TEST(Refresh, PowerProductVersionsAndTheWarningPanel)
{
    struct Case {
        QString version;
        bool dismissed;
        QString name;
        int warnings;
    } cases[] = {
        {"1.31", false, "QVN Zentra Voltarch 1.31", 1},
        {"1.32", false, "QVN Zentra Voltarch 1.32", 0},
        {"?", false, "QVN Zentra Voltarch ?", 0},
        {"1.2.3", false, "QVN Zentra Voltarch 1.2.3", 0},  // no decimal number
        {"", false, "QVN Zentra Voltarch ", 0},            // port did not open
        {"1.31", true, "QVN Zentra Voltarch 1.31", 0},
    };
    for (const Case& c : cases) {
        resetRunState();
        WarningDismissed = c.dismissed;
        RefreshRun r;
        r.versions[6] = c.version;
        r.run({maker(0x0013, "Power (COM6)", "COM6")});
        EXPECT_EQ(DeviceTable[1].Name, c.name);
        EXPECT_EQ(r.view.warnings, c.warnings) << c.version.toStdString();
    }
    resetRunState();
}

TEST(Refresh, ShowAllListsOtherDevicesOnceAndEverySerialPort)
{
    resetRunState();
    RefreshRun r;
    const QList<FixtureDevice> devs = {
        {"USB\\VID_0D8C&PID_0014&MI_00\\1", "USB Composite", "", "", 7, "", ""},
        {"USB\\VID_0D8C&PID_0014&MI_03\\1", "USB Composite", "", "", 7, "", ""},
        {"FTDIBUS\\VID_0403+PID_6010+XA\\0000", "USB Serial Port (COM7)", "", "COM7", 27, "", ""},
        {"FTDIBUS\\VID_0403+PID_6010+XB\\0000", "USB Serial Port (COM8)", "", "COM8", 27, "", ""},
        {"ACPI\\PNP0C0A\\1", "Battery", "", "", 0x22, "", ""},
        {"ACPI\\PNP0C0A\\2", "battery", "", "", 0x22, "", ""},
        {maker(0x0002, "Speakers", "").id, "Speakers", "", "", 29, "", ""},
    };
    // The driver cell is two spaces when a device has neither driver version nor date.
    r.run(devs);
    // Listed: the two ports ('c' with a model name; Hushpair), the maker's sound interface.
    QStringList cells = r.cells();
    cells.sort();
    EXPECT_EQ(cells, QStringList({"COM7|Hushpair|  ", "COM8|Hushpair|  ", "||  "}));
    r.view.showAll = true;
    r.run(devs);
    // One row for the composite device's two interfaces, one for the two
    // batteries that differ only in letter case.
    cells = r.cells();
    cells.sort();
    EXPECT_EQ(cells, QStringList({"COM7|Hushpair|  ", "COM8|Hushpair|  ", "|Battery|  ",
                                  "|USB Composite|  ", "||  "}));
    // The image follows the row kind: 2 for a port, 3 for the maker's row without a name, -1 for
    // other devices.
    for (const GridRow& row : r.view.rows)
        EXPECT_EQ(row.image, row.port.isEmpty() ? (row.name.isEmpty() ? 3 : -1) : 2);
}

// Local names are "id<TAB>name" lines. A line without a tab or with the id in another case is
// skipped, the first matching line wins, and its name is cut to 99 characters, so the
// 120-character name shows as 99 and "Second" is never used.
TEST(Refresh, LocalNamesReplaceTheNameCell)
{
    resetRunState();
    RefreshRun r;
    const QString id = "USB\\VID_10C4&PID_EA60\\0001";
    r.settings.localNames = {"no tab here", "usb\\vid_10c4&pid_ea60\\0001\tWrong case",
                             id + "\t" + QString(120, 'n'), id + "\tSecond"};
    r.run({{id, "CP210x (COM5)", "", "COM5", 27, "", ""}});
    ASSERT_EQ(r.view.rows.size(), 1);
    EXPECT_EQ(r.view.rows[0].name, QString(99, 'n'));
}

// Each case sets the switches, runs two refreshes and records what the injected services saw.
// +INSTALL alone starts the installer and asks the program to end. With +STARTUP, an accepted
// Configure passes its reboot answer to setStartOnLogon and its drivers answer starts the
// installer, still only once when +INSTALL is also set. A cancelled Configure does neither.
TEST(Refresh, InstallAndStartupSwitchesActOnTheFirstRefresh)
{
    struct Case {
        bool install, startup, configureOk, runOnReboot, drivers;
        int installerStarts;
        bool terminated;
        QList<bool> logon;
    } cases[] = {
        {true, false, false, false, false, 1, true, {}},
        {true, true, true, true, true, 1, false, {true}},   // the installer starts once
        {false, true, true, false, true, 1, false, {false}},
        {false, true, false, true, true, 0, false, {}},     // Configure cancelled
    };
    for (const Case& c : cases) {
        resetRunState();
        InstallFlag = c.install;
        StartupFlag = c.startup;
        RefreshRun r;
        int starts = 0;
        bool terminated = false;
        QList<bool> logon;
        r.services.runDriverInstaller = [&] { ++starts; };
        r.services.terminate = [&] { terminated = true; };
        r.services.setStartOnLogon = [&](bool on) { logon << on; };
        r.services.showConfigure = [&](bool& reboot, bool& drivers) {
            reboot = c.runOnReboot;
            drivers = c.drivers;
            return c.configureOk;
        };
        r.run({});
        r.run({});  // the flags act only once
        EXPECT_EQ(starts, c.installerStarts);
        EXPECT_EQ(terminated, c.terminated);
        EXPECT_EQ(logon, c.logon);
        EXPECT_FALSE(InstallFlag);
        EXPECT_FALSE(StartupFlag);
    }
}

// Each pass, quiet or full, has the device sources look at the machine again
// once; the walks between passes need no scan.
TEST(Refresh, EachPassHasTheDeviceSourcesLookAgainOnce)
{
    // syncsAfterRescan counts syncs that follow a rescan since the previous sync, so it equals
    // rescans only if each rescan is followed by a sync before the next one.
    struct CountingSource : qvn::DeviceSource {
        int rescans = 0;
        int syncs = 0;
        int syncsAfterRescan = 0;
        bool asked = false;
        void rescan() override
        {
            ++rescans;
            asked = true;
        }
        void sync(HostStore&) override
        {
            ++syncs;
            syncsAfterRescan += asked;
            asked = false;
        }
    };
    resetRunState();
    RefreshRun r;
    // The counting source has to be attached to this HostStore, so the passes call
    // RefreshDeviceList directly instead of going through run, which opens its own store.
    qvn::testing::writeHostDevices(r.env.hostRoot(), {maker(QVN_PID_VANTOR, "Vantor", "COM3")});
    HostStore host(r.env.hostRoot());
    CountingSource source;
    host.devices().addSource(&source);
    for (bool quiet : {false, true}) {
        RefreshDeviceList(quiet, host.devices(), r.view, r.services, r.settings);
        SCOPED_TRACE(quiet);
    }
    EXPECT_EQ(source.rescans, 2);
    EXPECT_EQ(source.syncsAfterRescan, 2);
    ActiveGpsPort.clear();
}
