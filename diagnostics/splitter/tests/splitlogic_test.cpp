// The splitter's plain routines: panels, names, lists, driver check, settings.
#include <QDir>
#include <QFile>

#include "common/folders.h"
#include "diagnostics/splitter/splitlogic.h"
#include "splitfixture.h"

namespace qvn::caldera::test {
namespace {

// One tick is one second in the text. 3725 ticks are 1 h 2 min 5 s, shown as "  1:02:05" with the
// hours padded to three places.
TEST(SplitPanels, UptimeCountsAndFormats)
{
    Uptime u;
    EXPECT_EQ(u.text(), "  0:00:00");
    for (int i = 0; i < 3725; ++i)
        u.tick();
    EXPECT_EQ(u.text(), "  1:02:05");
    u.reset();
    // 360000 ticks fill the three hour places exactly, giving "100:00:00".
    for (int i = 0; i < 100 * 3600; ++i)
        u.tick();
    EXPECT_EQ(u.text(), "100:00:00");
    // State 7 is the red "Failed to load drivers" label.
    EXPECT_EQ(PortStateText(7), "<html><body bgcolor=\"#f42744\">Failed to load drivers</body></html>");
}

TEST(SplitNames, NumbersAndDelimitedNames)
{
    // PortNumberOf takes the digits wherever they stand, so "C1O2M" gives 12, and an empty name
    // gives 0.
    EXPECT_EQ(PortNumberOf("COM12"), 12);
    EXPECT_EQ(PortNumberOf("C1O2M"), 12);
    EXPECT_EQ(PortNumberOf(""), 0);
    // A match needs the port name to follow the start or "(" and to be followed by ")" or the end.
    // So "COM1" does not match inside "COM12", and "COM3 port" does not match.
    const struct {
        const char* friendly;
        const char* port;
        bool match;
    } cases[] = {
        {"Linkvaro (COM1)", "COM1", true},
        {"Linkvaro (COM12)", "COM1", false},
        {"COM3", "COM3", true},
        {"COM3 port", "COM3", false},
        {"Linkvaro COM3)", "COM3", false},
        {"Linkvaro", "COM3", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PortNameDelimited(c.friendly, c.port), c.match) << c.friendly;
}

TEST(SplitLists, FreeVirtualPortsAndDistinctChoices)
{
    // COM3 (an interface), COM5 and COM7 in the map; nothing used elsewhere.
    const PortLists l = BuildPortLists({"COM3", "COM5", "COM7"},
                                       [](const QString& n) { return n == "COM3"; }, {});
    EXPECT_EQ(l.physical, QStringList{"COM3"});
    ASSERT_EQ(l.virtualPorts.size(), 44);
    EXPECT_EQ(l.virtualPorts.mid(0, 4), (QStringList{"COM6", "COM8", "COM9", "COM10"}));
    EXPECT_EQ(l.virtualPorts.last(), "COM50");

    // With the split off, the radio and PTT lists each leave out the other's choice, and the DTR
    // list is the whole virtual list.
    const VirtualChoice off = DistinctChoices(l.virtualPorts, "COM6", "COM8", "COM9", false);
    EXPECT_FALSE(off.radioItems.contains("COM8"));
    EXPECT_TRUE(off.radioItems.contains("COM9"));
    EXPECT_FALSE(off.pttItems.contains("COM6"));
    EXPECT_EQ(off.dtrItems, l.virtualPorts);
    EXPECT_EQ(off.dtr, "COM9");
    EXPECT_EQ(off.radio, "COM6");
    EXPECT_EQ(off.ptt, "COM8");

    // With the split on, the DTR port is also kept out of the radio and PTT lists, and they are
    // kept out of the DTR list.
    const VirtualChoice on = DistinctChoices(l.virtualPorts, "COM6", "COM8", "COM9", true);
    EXPECT_FALSE(on.radioItems.contains("COM9"));
    EXPECT_FALSE(on.pttItems.contains("COM9"));
    EXPECT_FALSE(on.dtrItems.contains("COM6"));
    EXPECT_FALSE(on.dtrItems.contains("COM8"));
    EXPECT_EQ(on.dtr, "COM9");

    // What the other frame uses is offered nowhere.
    const PortLists other = BuildPortLists({"COM3", "COM4"}, [](const QString&) { return true; },
                                           {"COM3", "COM6", "COM8", "COM9"});
    EXPECT_EQ(other.physical, QStringList{"COM4"});
    EXPECT_EQ(other.virtualPorts.first(), "COM5");
    EXPECT_FALSE(other.virtualPorts.contains("COM6"));
    EXPECT_FALSE(other.virtualPorts.contains("COM9"));
}

TEST(SplitLists, InUseTexts)
{
    // One name takes "is", and several names are joined with ", " and take "are".
    EXPECT_EQ(PortsInUseText({"COM6"}), "COM6 is currently being used by other software.");
    EXPECT_EQ(PortsInUseText({"COM6", "COM8"}), "COM6, COM8 are currently being used by other software.");
}

class SplitHost : public SplitFixture {};

// An interface port needs the Silicon Labs vendor id, product A, and its own port delimited in the
// friendly name. COM4 lacks the port in its name, COM5 has another product id, and COM1 has no
// device at all.
TEST_F(SplitHost, InterfacePortsNeedTheirIdAndNameInTheFriendlyName)
{
    addLinkvaro("COM3");
    // A Linkvaro whose name lacks its port, and a stranger.
    addDevice(QString("USB\\VID_10C4&PID_%1\\0002").arg(QVN_PRODUCT_ID_A, 4, 16, QChar('0')).toUpper(),
              "Linkvaro", "/dev/ttyUSB2", "COM4");
    addDevice("USB\\VID_10C4&PID_EA60\\0003", "CP210x (COM5)", "/dev/ttyUSB3", "COM5");
    EXPECT_TRUE(IsInterfacePort(host(), "COM3"));
    EXPECT_FALSE(IsInterfacePort(host(), "COM4"));
    EXPECT_FALSE(IsInterfacePort(host(), "COM5"));
    EXPECT_FALSE(IsInterfacePort(host(), "COM1"));
    // The skip count passes over matches.
    EXPECT_FALSE(FindPortDevice(host(), SILABS_VENDOR_ID, QVN_PRODUCT_ID_A, "COM3", 1));
    // SerialCommNames lists every port in the map, whether it is an interface or not.
    EXPECT_EQ(SerialCommNames(host()), (QStringList{"COM3", "COM4", "COM5"}));
}

TEST_F(SplitHost, InterfacePortsFoundByNameAnswerAsTheDelimitedNameTest)
{
    // One interface device per case, alone in the host: the ports found by
    // name from one walk answer as the name test does on its friendly name.
    const QString linkvaro =
        QString("USB\\VID_10C4&PID_%1\\0001").arg(QVN_PRODUCT_ID_A, 4, 16, QChar('0')).toUpper();
    // Forty parentheses on each side still delimit COM7, and the port names that carry some of
    // them match as well.
    const QString many = QString(40, '(') + "COM7" + QString(40, ')');
    const struct {
        QString friendly;
        QString port;
        bool match;
    } cases[] = {
        {"Linkvaro (COM3)", "COM3", true},
        {"Linkvaro (COM12)", "COM1", false},
        {"Linkvaro (COM12)", "COM12)", true},
        {"COM3", "COM3", true},
        {"COM3 (COM3)", "COM3", false},  // the first place it stands decides
        {"Linkvaro (COM3) (COM4)", "COM4", true},
        {"Linkvaro (COM3) (COM4)", "COM3) (COM4", true},
        {"Linkvaro (COM3", "COM3", true},
        {"Linkvaro (COM3)", "com3", false},
        {"Linkvaro (COM3)", "Linkvaro (COM3", true},
        {"Linkvaro (COM3)", "", false},
        {many, "COM7", true},
        {many, "(COM7)", true},
        {many, "COM7)", true},
        {many, "COM8", false},
    };
    for (const auto& c : cases) {
        // Each pass overwrites the same instance key, so the host holds only that case's friendly
        // name.
        addDevice(linkvaro, c.friendly, "/dev/ttyUSB1", "COM3");
        EXPECT_EQ(PortNameDelimited(c.friendly, c.port), c.match) << qPrintable(c.friendly + " / " + c.port);
        // The name test, the list from one device walk, and the single-port check must all agree
        // for every case.
        EXPECT_EQ(InterfacePorts(host()).contains(c.port), c.match) << qPrintable(c.friendly + " / " + c.port);
        EXPECT_EQ(IsInterfacePort(host(), c.port), c.match) << qPrintable(c.friendly + " / " + c.port);
    }
    // A device whose status call fails, or that is not present, offers no port.
    const QString key = QString(DeviceStore::EnumKey) + "\\" + linkvaro;
    addDevice(linkvaro, "Linkvaro (COM3)", "/dev/ttyUSB1", "COM3");
    host().registry().setValue(key, "Problem", RegValue::makeDWord(0xFFFFFFFF));
    EXPECT_FALSE(InterfacePorts(host()).contains("COM3"));
    host().registry().setValue(key, "Problem", RegValue::makeDWord(0));
    host().registry().setValue(key, "Present", RegValue::makeDWord(0));
    EXPECT_FALSE(InterfacePorts(host()).contains("COM3"));
}

// The driver check depends on the Windows version and bitness in the host store, and on whether
// system32/drivers/ftvspc.sys exists.
TEST_F(SplitHost, DriverFolderFollowsTheWindowsVersion)
{
    const struct {
        const char* version;
        bool is64;
        const char* file;
        bool present;
    } cases[] = {
        {"10.0.19045", true, "system32/drivers/ftvspc.sys", true},  // sysnative = system32
        {"10.0.19045", false, "system32/drivers/ftvspc.sys", false}, // no sysnative on 32-bit
        {"6.1.7601", true, "system32/drivers/ftvspc.sys", true},
        {"6.1.7601", true, "", false},
    };
    for (const auto& c : cases) {
        // The Windows folder is wiped on each pass, so no case sees a file made by the one before.
        QDir(host().windowsFolder()).removeRecursively();
        host().registry().setString("HKLM\\SOFTWARE\\QuorvaneHost", "WindowsVersion", c.version);
        host().registry().setValue("HKLM\\SOFTWARE\\QuorvaneHost", "Is64Bit", RegValue::makeDWord(c.is64));
        // An empty file name means that no driver file is made for that case.
        if (*c.file) {
            QDir().mkpath(host().windowsFolder() + "system32/drivers");
            QFile(host().windowsFolder() + c.file).open(QIODevice::WriteOnly);
        }
        EXPECT_EQ(SplitterDriverPresent(host()), c.present) << c.version << " " << c.is64;
    }
}

// With nothing saved, frame 1 reads as split-on-start on, CW split off, and no interface.
TEST_F(SplitHost, SettingsDefaultsAndSections)
{
    SavedSplit none = ReadSplitSettings(1);
    EXPECT_TRUE(none.splitOnStart);
    EXPECT_FALSE(none.splitDtr);
    EXPECT_TRUE(none.linkvaro.isEmpty());

    // The fields go interface, PTT port, radio port and DTR port, then the two flags.
    WriteSplitSettings(2, {"COM3", "COM8", "COM6", "COM9", true, true});
    WriteSplitOnStart(2, false);
    const SavedSplit two = ReadSplitSettings(2);
    EXPECT_EQ(two.linkvaro, "COM3");
    EXPECT_EQ(two.ptt, "COM8");
    EXPECT_EQ(two.radio, "COM6");
    EXPECT_EQ(two.dtr, "COM9");
    EXPECT_TRUE(two.splitDtr);
    EXPECT_FALSE(two.splitOnStart);
    // Writing frame 2's section leaves frame 1 without settings.
    EXPECT_TRUE(ReadSplitSettings(1).linkvaro.isEmpty());
    QFile f(GetMakerDataFolder() + "lvsplit.ini");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Each frame has its own "[ports<n>]" section, with CRLF line ends in lvsplit.ini.
    EXPECT_TRUE(f.readAll().startsWith("[ports2]\r\nlinkvaro=COM3\r\nptt=COM8\r\nradio=COM6\r\ndtr=COM9\r\nsplitdtr=1"));
}

}  // namespace
}  // namespace qvn::caldera::test
