/*
 * Checks the device-manager helpers and the device scan against fixture hosts. StrToIntOrZero and
 * ParseVidPid are tested as pure functions. Each ScanDevices test writes devices into a temporary
 * host folder, opens a HostStore on it and reads the global DeviceTable and DeviceCount that the
 * scan fills. The table keeps its contents from one scan to the next, so tests look entries up by
 * instance id through find, and one test relies on entries past the count staying. TraceCapture
 * collects the lines the scan traces for each device.
 */
#include <gtest/gtest.h>

#include "common/devicemanager.h"
#include "platform/hoststore/devicestore.h"
#include "platform/hoststore/hoststore.h"
#include "testing/fakes.h"
#include "testing/hostbuilder.h"
#include "testing/tempenv.h"

using namespace qvn;
using qvn::testing::TempEnv;
using qvn::testing::TraceCapture;

// The cases follow one conversion rule: leading blanks and a sign are taken, and "$", "x", "X" or
// "0x" mark hexadecimal. Reading stops at the first character that is not a digit, so "0X1g" gives
// 1 and " 1 2" gives 1. "$FFFFFFFF" wraps to -1, while a decimal past the range is held at
// 2147483647.
TEST(StrToIntOrZero, FollowsTheRunTimeConversion)
{
    struct Case {
        const char* text;
        qint32 value;
    } cases[] = {
        {"", 0},          {"abc", 0},        {"12", 12},           {"  12", 12},
        {"-7", -7},       {"+5", 5},         {"12abc", 12},        {"$1F", 31},
        {"x1f", 31},      {"X10", 16},       {"0x10", 16},         {"0X1g", 1},
        {"$", 0},         {"-", 0},          {"$FFFFFFFF", -1},    {"2147483647", 2147483647},
        {"21474836470", 2147483647},  // conversion stops at the overflow
        {"-2147483648", qint32(-2147483647 - 1)}, {" 1 2", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StrToIntOrZero(QString::fromLatin1(c.text)), c.value) << c.text;
}

// Digits are read until a character that is not hexadecimal, so "+" ends a run just as "&" does. A
// run longer than four digits keeps its low 16 bits: "1ABCD" gives 0xABCD.
TEST(ParseVidPid, ReadsHexRunsAfterTheMarkers)
{
    struct Case {
        const char* id;
        quint16 vid, pid;
    } cases[] = {
        {"USB\\VID_10C4&PID_EA60\\0001", 0x10C4, 0xEA60},
        {"FTDIBUS\\VID_0403+PID_6001+A1B2\\0000", 0x0403, 0x6001},
        {"usb\\vid_1546&pid_01a7\\5", 0x1546, 0x01A7},   // any case
        {"USB\\VID_1ABCD&PID_7\\X", 0xABCD, 0x0007},     // low 16 bits; one digit
        {"USBSTOR\\DISK&VEN_X&PROD_Y\\123", 0x1111, 0x2222},  // no markers: unchanged
        {"USB\\VID_&PID_12", 0x1111, 0x0012},            // empty run: unchanged
    };
    for (const Case& c : cases) {
        // Both values start at 0x1111 and 0x2222, so a case with no marker or an empty digit run
        // shows them left untouched.
        quint16 vid = 0x1111, pid = 0x2222;
        ParseVidPid(QString::fromLatin1(c.id), vid, pid);
        EXPECT_EQ(vid, c.vid) << c.id;
        EXPECT_EQ(pid, c.pid) << c.id;
    }
}

namespace {
using Dev = qvn::testing::FixtureDevice;

void writeHost(const QString& root, const QList<Dev>& devs)
{
    qvn::testing::writeHostDevices(root, devs);
}

// Looks only at slots 1 through DeviceCount, because entries are stored from index 1 and slots
// past the count can still hold an older scan. Returns null when the id is not among the counted
// entries.
const DeviceTableEntry* find(const QString& id)
{
    for (int i = 1; i <= DeviceCount; ++i)
        if (DeviceTable[size_t(i)].InstanceId == id)
            return &DeviceTable[size_t(i)];
    return nullptr;
}
}  // namespace

TEST(ScanDevices, StoresNamesPortsDriversTypesAndIds)
{
    TempEnv env;
    // Six of these ten devices are stored: the serial port, the audio device, the kit device and
    // the three storage-like ids. The FTDI device and the ACPI device, which have no readable
    // properties, are left out, as are the device given a failing value and the device marked not
    // present.
    writeHost(env.hostRoot(),
              {
                  {"USB\\VID_10C4&PID_EA60\\0001", "USB Serial Port (COM3)", "CP210x", "COM3", 27,
                   "6.1.7600.16385", "6-21-2006"},
                  {"USB\\VID_0D8C&PID_013C\\1", "", "USB Audio Device", "", 29, "", ""},
                  {"FTDIBUS\\VID_0403+PID_6001+A\\0000", "", "", "COM4", -1, "", ""},
                  {"ROOT\\FabulaTech\\0001", "Virtual port", "", "COM5", 0x2B, "9.9", "1-1-2020"},
                  {"USBSTOR\\DISK&VEN_X&PROD_Y\\123", "Disk", "", "", 7, "", ""},
                  {"USB\\STORAGE&VID_1234&PID_5678\\1", "Odd", "", "", 7, "", ""},
                  {"USB\\vid_1234&pid_5678\\2", "Lower", "", "", 7, "", ""},
                  {"USB\\VID_1111&PID_2222\\dead", "Failing", "", "", 27, "", "", 0xFFFFFFFF},
                  {"USB\\VID_1111&PID_3333\\gone", "Not present", "", "", 27, "", "", 0, false},
                  {"ACPI\\NOPROPS\\0", "", "", "", -1, "", ""},
              });
    HostStore host(env.hostRoot());
    TraceCapture traces;
    ScanDevices(host.devices());

    EXPECT_EQ(DeviceCount, 6);
    const DeviceTableEntry* cp = find("USB\\VID_10C4&PID_EA60\\0001");
    ASSERT_TRUE(cp);
    EXPECT_EQ(cp->Name, "USB Serial Port (COM3)");
    EXPECT_EQ(cp->DeviceId, cp->InstanceId);
    EXPECT_EQ(cp->Port, "COM3");
    EXPECT_EQ(cp->DevType, "Port");
    // The driver text is the version and the date joined by two spaces, so a device with neither
    // still gets "  ", as the audio and kit entries show.
    EXPECT_EQ(cp->Driver, "6.1.7600.16385  6-21-2006");
    EXPECT_EQ(cp->VID, 0x10C4);
    EXPECT_EQ(cp->PID, 0xEA60);
    EXPECT_EQ(cp->Status, 0x0Au);
    EXPECT_EQ(cp->Problem, 0);

    const DeviceTableEntry* audio = find("USB\\VID_0D8C&PID_013C\\1");
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->Name, "USB Audio Device");  // the description when no friendly name
    EXPECT_EQ(audio->DevType, "Sound");
    EXPECT_EQ(audio->Driver, "  ");

    const DeviceTableEntry* ftdi = find("FTDIBUS\\VID_0403+PID_6001+A\\0000");
    // No name, no description, no type: no property read succeeded.
    EXPECT_FALSE(ftdi);

    const DeviceTableEntry* kit = find("ROOT\\FabulaTech\\0001");
    ASSERT_TRUE(kit);
    EXPECT_EQ(kit->Driver, "  ");  // the kit's devices carry no driver text
    // A type number with no name is shown as two hexadecimal digits: 0x2B gives "2B" and 7 gives
    // "07".
    EXPECT_EQ(kit->DevType, "2B");

    // Each of these type-7 entries keeps VID and PID at 0, even where the id carries markers that
    // ParseVidPid alone would read.
    for (const char* id : {"USBSTOR\\DISK&VEN_X&PROD_Y\\123", "USB\\STORAGE&VID_1234&PID_5678\\1",
                           "USB\\vid_1234&pid_5678\\2"}) {
        const DeviceTableEntry* e = find(id);
        ASSERT_TRUE(e) << id;
        EXPECT_EQ(e->VID, 0) << id;
        EXPECT_EQ(e->PID, 0) << id;
        EXPECT_EQ(e->DevType, "07");
    }
    EXPECT_FALSE(find("USB\\VID_1111&PID_2222\\dead"));
    EXPECT_FALSE(find("USB\\VID_1111&PID_3333\\gone"));

    // Every present device is traced, stored or not.
    EXPECT_TRUE(traces.lines.contains(">>> COM3 --- USB\\VID_10C4&PID_EA60\\0001"));
    // Trace lines have the form ">>> port --- id". The failing device is traced with an empty port
    // although it is not stored, while the device that is not present is not traced at all.
    EXPECT_TRUE(traces.lines.contains(">>>  --- USB\\VID_1111&PID_2222\\dead"));
    EXPECT_TRUE(traces.lines.contains(">>> COM4 --- FTDIBUS\\VID_0403+PID_6001+A\\0000"));
    EXPECT_FALSE(traces.lines.contains(">>>  --- USB\\VID_1111&PID_3333\\gone"));
}

// A device renamed beyond Latin-1 keeps every character through the store.
TEST(ScanDevices, NamesKeepEveryCharacter)
{
    TempEnv env;
    writeHost(env.hostRoot(), {{"USB\\VID_10C4&PID_EA60\\0001", "", "", "COM3", 27, "", ""}});
    {
        HostStore host(env.hostRoot());
        ASSERT_EQ(host.devices().setFriendlyName("USB\\VID_10C4&PID_EA60\\0001",
                                                 QStringLiteral("Радио Łódź (COM3)")), 0);
    }
    // A second HostStore on the same folder reads the name back from disk, so both the saving and
    // the loading of text beyond Latin-1 are covered.
    HostStore again(env.hostRoot());  // as after a restart
    ScanDevices(again.devices());
    const DeviceTableEntry* e = find("USB\\VID_10C4&PID_EA60\\0001");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Name, QStringLiteral("Радио Łódź (COM3)"));
}

// A device whose type cannot be read is stored with the type "20". Type 10 is shown as "Port", as
// type 27 is.
TEST(ScanDevices, DeviceTypeMissingReadsAsTwenty)
{
    TempEnv env;
    writeHost(env.hostRoot(), {{"PCI\\VEN_8086\\1", "Bridge", "", "", -1, "", ""},
                               {"ACPI\\PNP0501\\1", "Serial", "", "", 10, "", ""}});
    HostStore host(env.hostRoot());
    ScanDevices(host.devices());
    ASSERT_EQ(DeviceCount, 2);
    EXPECT_EQ(find("PCI\\VEN_8086\\1")->DevType, "20");
    EXPECT_EQ(find("ACPI\\PNP0501\\1")->DevType, "Port");
}

// A scan resets DeviceCount but not the slots. After a three-device scan, a one-device scan writes
// slot 1 and leaves "Two" and "Three" in slots 2 and 3.
TEST(ScanDevices, ShorterSecondScanKeepsOlderEntriesPastTheCount)
{
    TempEnv env;
    writeHost(env.hostRoot(), {{"ROOT\\A\\1", "One", "", "", 27, "", ""},
                               {"ROOT\\A\\2", "Two", "", "", 27, "", ""},
                               {"ROOT\\A\\3", "Three", "", "", 27, "", ""}});
    {
        HostStore host(env.hostRoot());
        ScanDevices(host.devices());
        ASSERT_EQ(DeviceCount, 3);
    }
    writeHost(env.hostRoot(), {{"ROOT\\A\\9", "Nine", "", "", 27, "", ""}});
    HostStore host(env.hostRoot());
    ScanDevices(host.devices());
    ASSERT_EQ(DeviceCount, 1);
    EXPECT_EQ(DeviceTable[1].Name, "Nine");
    EXPECT_EQ(DeviceTable[2].Name, "Two");
    EXPECT_EQ(DeviceTable[3].Name, "Three");
}

// With 1005 devices the count stops at MaxDeviceTable, yet all 1005 devices are still traced, so
// the limit bounds only the table.
TEST(ScanDevices, TableIsNeverWrittenPast999)
{
    TempEnv env;
    QList<Dev> many;
    for (int i = 0; i < 1005; ++i)
        many.append({QString("ROOT\\DEV\\%1").arg(i), QString("D%1").arg(i), "", "", 27, "", ""});
    writeHost(env.hostRoot(), many);
    HostStore host(env.hostRoot());
    TraceCapture traces;
    ScanDevices(host.devices());
    EXPECT_EQ(DeviceCount, MaxDeviceTable);
    EXPECT_EQ(traces.lines.size(), 1005);
}
