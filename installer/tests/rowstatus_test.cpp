// The device look-ups, the package rating and the command line.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringEncoder>

#include "installer/driverlist.h"
#include "installer/knowndevices.h"
#include "installer/rowstatus.h"
#include "platform/hoststore/devicestore.h"
#include "platform/hoststore/hoststore.h"
#include "testing/fakes.h"
#include "testing/tempenv.h"

using namespace qvn;
using namespace qvn::setwright;

namespace {

// Gives each driver key its own four-digit class subkey: the first device with a version gets
// 0000, the next 0001. It is never reset, so keys stay distinct across tests run in one process.
int classCounter = 0;

// A device of the host store; an empty version gives it no driver key.
void addDevice(HostStore& host, const QString& id, const QString& name, const QString& version,
               bool present = false, const QString& nameValue = QStringLiteral("FriendlyName"))
{
    const QString key = QStringLiteral("HKLM\\SYSTEM\\CurrentControlSet\\Enum\\") + id;
    RegistryStore& reg = host.registry();
    reg.setValue(key, nameValue, RegValue::makeString(name));
    // HardwareID keeps the first two backslash sections of the id, so
    // "USB\\VID_0403&PID_6001\\UNPLUGGED" becomes "USB\\VID_0403&PID_6001"; the instance part is
    // dropped.
    reg.setValue(key, "HardwareID", RegValue::makeMultiString({id.section('\\', 0, 1)}));
    reg.setValue(key, "Present", RegValue::makeDWord(present ? 1 : 0));
    // Only a device with a version gets a Driver value pointing at a class key that holds
    // DriverVersion and DriverDate; the Bridge device below relies on having none.
    if (!version.isEmpty()) {
        // Zero-padded to four decimal digits, e.g. a counter of 7 gives the suffix 0007.
        const QString driver = QStringLiteral("{4d36e978-e325-11ce-bfc1-08002be10318}\\%1")
                                   .arg(classCounter++, 4, 10, QChar('0'));
        reg.setString(key, "Driver", driver);
        const QString cls = QStringLiteral("HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class\\") + driver;
        reg.setString(cls, "DriverVersion", version);
        reg.setString(cls, "DriverDate", "1-2-2024");
    }
}

void writeFile(const QString& path, const QByteArray& data)
{
    // Creates the package folder first, so a nested path such as Drivers/PKG0/PKG0.inf can be
    // written on a fresh temp tree.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// Each test gets a fresh temp environment, a host store rooted in it and an empty device table;
// drivers ends in a slash so package names append directly.
class SetwrightDevices : public ::testing::Test {
protected:
    qvn::testing::TempEnv env;
    HostStore host{env.hostRoot()};
    KnownDeviceTable devices;
    QString drivers = env.path() + "/Drivers/";
};

}  // namespace

TEST_F(SetwrightDevices, ListsAllDevicesPresentOrNot)
{
    addDevice(host, "USB\\VID_0403&PID_6001\\UNPLUGGED", "USB Serial Port (COM3)", "2.12.28", false);
    addDevice(host, "USB\\VID_0403&PID_6001\\SECOND", "Second", "9.9.9", true);
    addDevice(host, "USBSTOR\\DISK&VEN_X&PROD_Y\\1", "Disk", "1.0");
    addDevice(host, "USB\\VID_0781&PID_5567\\STORAGE1", "Stick", "1.0");
    addDevice(host, "ROOT\\FTVSPCENUM\\0000", KitBusDeviceName, "1.7.2.4");
    addDevice(host, "ROOT\\OTHER\\0000", "No usb id", "1.0");
    addDevice(host, "USB\\VID_10C4&PID_EA60\\NODRIVER", "Bridge", "", true, "DeviceDesc");
    // Must run after the addDevice calls: the table holds only what the host store had when it was
    // enumerated.
    devices.EnumerateDevices(host.devices());

    QStringList names;
    for (const KnownDevice& e : devices.entries())
        names << e.Name;
    // Storage devices and devices without a USB id are left out; the kit's
    // bus device is kept with VID and PID 0.
    EXPECT_EQ(names.size(), 4);
    EXPECT_TRUE(names.contains("USB Serial Port (COM3)"));
    EXPECT_TRUE(names.contains("Second"));
    EXPECT_TRUE(names.contains("Bridge"));  // description when no friendly name
    const KnownDevice& kit = devices.entries()[names.indexOf(KitBusDeviceName)];
    EXPECT_EQ(kit.VID, 0);
    EXPECT_EQ(kit.PID, 0);
    // VerDate joins version and date with two spaces: "2.12.28" and "1-2-2024" give "2.12.28
    // 1-2-2024".
    EXPECT_EQ(devices.entries()[names.indexOf("USB Serial Port (COM3)")].VerDate, "2.12.28  1-2-2024");

    // Seeded with markers so the test can tell which outputs a lookup writes.
    QString hw = "unchanged", version = "x";
    devices.FindByVidPid(0x0403, 0x6001, hw, version);
    EXPECT_EQ(version, "2.12.28");  // the first of two with the same ids
    // hw holds the NUL-separated multi-string, so only its first entry is compared.
    EXPECT_EQ(hw.section(QChar('\0'), 0, 0), "USB\\VID_0403&PID_6001");
    devices.FindByVidPid(0x10C4, 0xEA60, hw, version);
    EXPECT_EQ(version, "");  // no driver key
    hw = "unchanged";
    // With unknown ids, version is emptied while hw keeps its earlier value.
    devices.FindByVidPid(0x1234, 0x5678, hw, version);
    EXPECT_EQ(version, "");
    EXPECT_EQ(hw, "unchanged");
    devices.FindByName(KitBusDeviceName, hw, version);
    EXPECT_EQ(version, "1.7.2.4");
    // This spelling finds nothing, so version comes back empty.
    devices.FindByName("fabulatech virtual serial port control bus", hw, version);
    EXPECT_EQ(version, "");
}

// Each case uses its own package PKGn and PID 7000+n, so the devices and files left in the shared
// host store by earlier cases do not affect later ones.
TEST_F(SetwrightDevices, RowStatusCodes)
{
    struct Case {
        const char* what;
        QString deviceVersion;  // empty: no device
        QString infLine;        // DriverVer line, empty: no INF file
        QString pre;            // first line of preinstall.txt, empty: none
        int code;
    };
    // Equal versions give Installed and a lower device version Old. A pre-installed version equal
    // to the INF's gives PlugInToFinish with or without a device, and spaces around the INF
    // version are ignored. An older pre-install counts as none, the comparison is case sensitive
    // ("1.2.3A" against "1.2.3a" is Old), and a DriverVer with no date part still parses.
    const Case cases[] = {
        {"same version installed", "1.2.3", "DriverVer=07/01/2024,1.2.3", "", status::Installed},
        {"older driver", "1.2.2", "DriverVer=07/01/2024,1.2.3", "", status::Old},
        {"older driver, newer package pre-installed", "1.2.2", "DriverVer=07/01/2024,1.2.3", "1.2.3",
         status::PlugInToFinish},
        {"pre-installed, not plugged", "", "DriverVer=07/01/2024, 1.2.3 ", "1.2.3",
         status::PlugInToFinish},
        {"pre-installed an older package", "", "DriverVer=07/01/2024,1.2.3", "1.2.0",
         status::NotInstalled},
        {"nothing at all", "", "DriverVer=07/01/2024,1.2.3", "", status::NotInstalled},
        {"no INF file, no version: not a match", "", "", "", status::NotInstalled},
        {"INF without date part", "4.5", "DriverVer = 4.5", "", status::Installed},
        {"case counts", "1.2.3A", "DriverVer=x,1.2.3a", "", status::Old},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = QStringLiteral("PKG%1").arg(n);
        // Hex, upper-cased and padded: n = 3 gives "7003", n = 10 gives "700A", matching the
        // spelling in the registry key.
        const QString pid = QStringLiteral("%1").arg(0x7000 + n, 4, 16, QChar('0')).toUpper();
        ++n;
        if (!c.deviceVersion.isEmpty())
            addDevice(host, "USB\\VID_0403&PID_" + pid + "\\X", "dev", c.deviceVersion);
        if (!c.infLine.isEmpty())
            writeFile(drivers + name + "/" + name + ".inf", ("[Version]\r\n" + c.infLine + "\r\n").toLatin1());
        // The first line of preinstall.txt is the pre-installed version; the second is a
        // timestamp.
        if (!c.pre.isEmpty())
            writeFile(drivers + name + "/preinstall.txt", (c.pre + "\r\n14-Dec-26 10:00\r\n").toLatin1());
        // Re-enumerated for every case, because a case may have added a device.
        devices.EnumerateDevices(host.devices());
        RowVersion v;
        QString hw;
        // The row string lists VID/PID pairs in hex, each ended by a semicolon. The first pair,
        // 1234/0001, has no device, so only the case's own pair can match.
        EXPECT_EQ(RowStatus("1234/0001;0403/" + pid + ";", name, drivers, devices, v, hw), c.code);
    }
}

TEST_F(SetwrightDevices, RowStatusReadsUtf16AndUtf8InfFiles)
{
    // The non-ASCII character in the comment line means the DriverVer line is found only when the
    // whole file is decoded as the marked encoding.
    const QString inf = QStringLiteral("; \u00a9 Quorvane\r\n[Version]\r\nDriverVer=07/01/2024,1.2.3\r\n");
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    // Each encoding is preceded by its own byte order mark.
    const Case cases[] = {
        {"UTF-16 LE", "\xFF\xFE" + QByteArray(QStringEncoder(QStringEncoder::Utf16LE)(inf))},
        {"UTF-16 BE", "\xFE\xFF" + QByteArray(QStringEncoder(QStringEncoder::Utf16BE)(inf))},
        {"UTF-8 with mark", "\xEF\xBB\xBF" + inf.toUtf8()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Pre-installed, not plugged in: waits to be plugged in.
        writeFile(drivers + "WIDE/WIDE.inf", c.bytes);
        writeFile(drivers + "WIDE/preinstall.txt", "1.2.3\r\n14-Dec-26 10:00\r\n");
        devices.EnumerateDevices(host.devices());
        RowVersion v;
        QString hw;
        // No device carries 0403/7777, so the outcome rests on the pre-install matching the INF
        // version read from the decoded file.
        EXPECT_EQ(RowStatus("0403/7777;", "WIDE", drivers, devices, v, hw), status::PlugInToFinish);
        EXPECT_EQ(v.Inf, "1.2.3");
    }
}

TEST_F(SetwrightDevices, RowStatusTakesTheFirstGroupWithADriverAndRecordsVersions)
{
    // This device has no driver key, so the first group in the row string below is passed over.
    addDevice(host, "USB\\VID_10C4&PID_EA60\\1", "no driver", "");
    addDevice(host, "USB\\VID_0403&PID_6015\\1", "second", "2.0");
    addDevice(host, "USB\\VID_0403&PID_6001\\1", "third", "3.0");
    // The folder and INF file are spelled differently from the upper-cased name.
    writeFile(drivers + "Multi/multi.inf", "[version]\r\ndriverver=1/1/2020,3.0\r\n");
    devices.EnumerateDevices(host.devices());
    RowVersion v;
    QString hw;
    qvn::testing::TraceCapture traces;
    // 10C4/EA60 has no driver and is skipped. 0403/6015 is the first group with a driver: its 2.0
    // against the INF's 3.0 gives Old, and 0403/6001 is never consulted.
    EXPECT_EQ(RowStatus("10C4/EA60;0403/6015;0403/6001;", "MULTI", drivers, devices, v, hw), status::Old);
    EXPECT_EQ(v.Drv, "2.0");
    EXPECT_EQ(v.Inf, "3.0");
    EXPECT_EQ(v.Pre, "");
    EXPECT_TRUE(hw.startsWith("USB\\VID_0403&PID_6015"));
    // The traced path is built from the name as passed, MULTI/MULTI.inf, although the files on
    // disk are Multi/multi.inf.
    EXPECT_EQ(traces.lines.value(0),
              "==> " + drivers + "MULTI/MULTI.inf   drv=2.0   inf=3.0    pre=  s=2");
}

TEST_F(SetwrightDevices, PortSplitterRowTakesTheKitBusDevice)
{
    // The INF file's name, ftvserial.inf, differs from the folder name, and the empty id list
    // leaves only the kit bus device to match.
    writeFile(drivers + "PORTSPLIT/ftvserial.inf", "[Version]\r\nDriverVer=01/02/2015,1.7.2.5\r\n");
    RowVersion v;
    QString hw;
    devices.EnumerateDevices(host.devices());
    // Without the kit bus device in the table the row is NotInstalled.
    EXPECT_EQ(RowStatus("", "PORTSPLIT", drivers, devices, v, hw), status::NotInstalled);

    addDevice(host, "ROOT\\FTVSPCENUM\\0000", KitBusDeviceName, "1.7.2.4");
    devices.EnumerateDevices(host.devices());
    EXPECT_EQ(RowStatus("", "PORTSPLIT", drivers, devices, v, hw), status::Installed);
    EXPECT_EQ(v.Drv, "1.7.2.5");
}

TEST_F(SetwrightDevices, PortSplitterWithAnotherKitVersionIsOld)
{
    writeFile(drivers + "PORTSPLIT/ftvserial.inf", "[Version]\r\nDriverVer=01/02/2015,1.7.2.5\r\n");
    addDevice(host, "ROOT\\FTVSPCENUM\\0000", KitBusDeviceName, "1.7.2.3");
    devices.EnumerateDevices(host.devices());
    RowVersion v;
    QString hw;
    EXPECT_EQ(RowStatus("", "PORTSPLIT", drivers, devices, v, hw), status::Old);
}

// Verbs and targets are matched without regard to case. Only exactly two arguments give INSTALL or
// UNINSTALL of PORTSPLIT, and REMOVE PORTSPLIT gives Quit; anything else, including extra
// arguments or another target, stays Interactive.
TEST(SetwrightCommandLine, Actions)
{
    struct Case {
        QStringList args;
        CommandLineAction action;
    };
    const Case cases[] = {
        {{"INSTALL", "PORTSPLIT"}, CommandLineAction::InstallPortSplit},
        {{"install", "portsplit"}, CommandLineAction::InstallPortSplit},
        {{"UNINSTALL", "PortSplit"}, CommandLineAction::UninstallPortSplit},
        {{"REMOVE", "PORTSPLIT"}, CommandLineAction::Quit},
        {{}, CommandLineAction::Interactive},
        {{"INSTALL"}, CommandLineAction::Interactive},
        {{"INSTALL", "PORTSPLIT", "x"}, CommandLineAction::Interactive},
        {{"/I", "\"USB\\VID_0403&PID_6001\""}, CommandLineAction::Interactive},
        {{"INSTALL", "USBAUDIO"}, CommandLineAction::Interactive},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseCommandLine(c.args), c.action) << c.args.join(' ').toStdString();
}
