/*
 * Tests SortDevices, which reorders the 1-based global DeviceTable up to DeviceCount, and the
 * helpers that parse COM numbers or turn problem codes, status bits and an entry into text. fill
 * rebuilds the table from rows and stores each row's scan position in InstanceId, and order reads
 * the names back.
 */
#include <gtest/gtest.h>

#include "diagnostics/devsort.h"
#include "common/devicemanager.h"

using namespace qvn;
using namespace qvn::caldera;

namespace {
struct Row {
    char tag;
    const char* port;
    const char* name;
};

void fill(std::initializer_list<Row> rows)
{
    // DeviceCount is raised before it is used as the index, so the first row lands in
    // DeviceTable[1].
    DeviceCount = 0;
    for (const Row& r : rows) {
        DeviceTableEntry& e = DeviceTable[size_t(++DeviceCount)];
        e = DeviceTableEntry{};
        e.Tag = QLatin1Char(r.tag);
        e.Port = QString::fromLatin1(r.port);
        e.Name = QString::fromLatin1(r.name);
        e.InstanceId = QString::number(DeviceCount);  // the scan position
    }
}

QStringList order()
{
    QStringList out;
    for (int i = 1; i <= DeviceCount; ++i)
        out << DeviceTable[size_t(i)].Name;
    return out;
}
}  // namespace

// Serial tags c and C come first, by COM number, then W, then A, S, a and s, then the rest. Only
// an upper-case W leads, so w falls among the rest. The other groups compare names without case,
// with a prefix first.
TEST(SortDevices, GroupsAndOrderWithinThem)
{
    struct Case {
        const char* what;
        std::initializer_list<Row> rows;
        QStringList want;
    } cases[] = {
        {"the four groups",
         {{'C', "COM12", "gps"}, {'c', "COM3", "serial"}, {'S', "", "speakers"},
          {'W', "", "boot loader"}, {' ', "", "disk"}},
         {"serial", "gps", "boot loader", "speakers", "disk"}},
        {"equal COM numbers keep the scan's order",
         {{'C', "COM5", "second"}, {'c', "COM5", "first"}, {'c', "COM1", "one"}},
         {"one", "second", "first"}},
        {"a serial port without COM number sorts as 0",
         {{'c', "COM1", "com1"}, {'C', "", "none"}, {'c', "com2", "lower"}},
         {"none", "com1", "lower"}},
        {"W, then A S a s, then the rest by name without regard to case",
         {{'G', "", "zeta"}, {'w', "", "Beta"}, {'s', "", "mic"}, {'A', "", "Line"}, {'a', "", "aux"},
          {'W', "", "b-loader"}, {'W', "", "A-loader"}, {' ', "", "alpha"}},
         {"A-loader", "b-loader", "aux", "Line", "mic", "alpha", "Beta", "zeta"}},
        {"a shorter name first", {{' ', "", "abc"}, {' ', "", "AB"}}, {"AB", "abc"}},
    };
    for (const Case& c : cases) {
        fill(c.rows);
        SortDevices();
        EXPECT_EQ(order(), c.want) << c.what;
    }
}

// Only entries 1 to DeviceCount are sorted, so entry 3 stays put. The VID set on entry 1 moves
// with it to slot 2.
TEST(SortDevices, MovesWholeEntriesAndLeavesTheRestAlone)
{
    fill({{'c', "COM9", "nine"}, {'c', "COM2", "two"}, {' ', "", "past the count"}});
    DeviceTable[1].VID = 0x1546;
    DeviceCount = 2;
    SortDevices();
    EXPECT_EQ(DeviceTable[1].Name, "two");
    EXPECT_EQ(DeviceTable[2].Name, "nine");
    EXPECT_EQ(DeviceTable[2].VID, 0x1546);
    EXPECT_EQ(DeviceTable[2].InstanceId, "1");
    EXPECT_EQ(DeviceTable[3].Name, "past the count");
}

// The number is the digits right after the first COM, found without regard to case and read up to
// a non-digit. "x COM3x4" gives 3.
TEST(ComPortNumber, NumberAfterCom)
{
    EXPECT_EQ(ComPortNumber("COM12"), 12);
    EXPECT_EQ(ComPortNumber("com7"), 7);
    EXPECT_EQ(ComPortNumber("LPT1"), 0);
    EXPECT_EQ(ComPortNumber("COM"), 0);
    EXPECT_EQ(ComPortNumber("x COM3x4"), 3);
}

// Codes without a text of their own, such as 37 and 45, come back as their decimal number.
TEST(StatusTexts, ProblemCodes)
{
    EXPECT_EQ(ProblemCodeText(0), "None");
    EXPECT_EQ(ProblemCodeText(1), "no config for device");
    EXPECT_EQ(ProblemCodeText(18), "Re-Insatall");
    EXPECT_EQ(ProblemCodeText(22), "devinst is disabled");
    EXPECT_EQ(ProblemCodeText(36), "IRQ translator failed");
    EXPECT_EQ(ProblemCodeText(37), "37");
    EXPECT_EQ(ProblemCodeText(45), "45");
}

// Each set bit adds its text and a "|", lowest bit first, so all 32 bits set give 32 separators.
TEST(StatusTexts, FlagsInBitOrder)
{
    EXPECT_EQ(StatusFlagsText(0), "");
    EXPECT_EQ(StatusFlagsText((1u << 1) | (1u << 3) | (1u << 23) | (1u << 24)),
              "Has Register_Device_Driver|Is currently configured|"
              "S: This devnode's is an NT enumerator|S: This devnode's is an NT driver|");
    EXPECT_EQ(StatusFlagsText(1u), "Was enumerated by ROOT|");
    EXPECT_EQ(StatusFlagsText(0x80000000u),
              "S: Had a problem during preassignment of boot log conf|");
    EXPECT_EQ(StatusFlagsText(0xFFFFFFFFu).count('|'), 32);
}

// Status 0x0A sets bits 1 and 3, listed under Device flags and indented five spaces. The bare
// entry shows that an empty Port and a zero VID/PID leave out their lines. VID/PID print as four
// upper-case hex digits.
TEST(DeviceDetail, Lines)
{
    DeviceTableEntry e;
    e.Name = "CP2102 (COM5)";
    e.DeviceId = "USB\\VID_10C4&PID_0EA6\\0001";
    e.VID = 0x10C4;
    e.PID = 0x0EA6;
    e.Port = "COM5";
    e.Driver = "6.7  4-20-2020";
    e.DevType = "Port";
    e.Problem = 22;
    e.Status = 0x0A;
    EXPECT_EQ(DeviceDetailLines(e),
              QStringList({"CP2102 (COM5)", "PROBLEM: devinst is disabled",
                           "ID: USB\\VID_10C4&PID_0EA6\\0001", "Port: COM5", "VID/PID: 10C4 / 0EA6",
                           "Driver: 6.7  4-20-2020", "Device Type: Port", "Device flags:",
                           "     Has Register_Device_Driver", "     Is currently configured"}));

    DeviceTableEntry bare;
    bare.Name = " ";
    bare.DeviceId = "ROOT\\X\\0000";
    bare.Driver = "  ";
    bare.DevType = "20";
    bare.Problem = 45;
    EXPECT_EQ(DeviceDetailLines(bare),
              QStringList({" ", "PROBLEM: 45", "ID: ROOT\\X\\0000", "Driver:   ", "Device Type: 20",
                           "Device flags:"}));
}
