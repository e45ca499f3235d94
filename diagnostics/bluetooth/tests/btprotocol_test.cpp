/*
 * Tests the stateless protocol helpers apart from any port. These cover how requests and their
 * user-facing descriptions are built, how values are taken from replies, how MAC addresses,
 * versions and port names are read, and how integers, progress and the PIN setting are derived. It
 * also checks the fixed list of factory-reset steps and how blast script lines are built. Every
 * case is a plain input-output pair, and invalid input shows up as an empty or missing result or a
 * BtConversionError.
 */
#include <gtest/gtest.h>

#include "diagnostics/bluetooth/btprotocol.h"
#include "platform/inifile/inifile.h"
#include "testing/tempenv.h"

using namespace qvn::caldera;

TEST(BtProtocol, RequestsAndDescriptions)
{
    // A get ends in "?" and a set in "=" plus its value; an empty set keeps the "=".
    EXPECT_EQ(BuildBtRequest(btcmd::Version, false, {}), "AT*VERSN?");
    EXPECT_EQ(BuildBtRequest(btcmd::MGainH, true, "13"), "AT*MGANH=13");
    EXPECT_EQ(BuildBtRequest(btcmd::Label, true, {}), "AT*LABEL=");

    // Descriptions are quoted, and a set appends its value after the command's label.
    EXPECT_EQ(BtDescription(btcmd::Version, false, 0, {}), "\"Get Version\"");
    EXPECT_EQ(BtDescription(btcmd::MGainH, true, 0, "13"), "\"Set Master Mic Gain 13\"");
    EXPECT_EQ(BtDescription(btcmd::Label, true, 0, {}), "\"Set Friendly Name\"");
    // A script line is named by its number, never by its text.
    EXPECT_EQ(BtDescription(btcmd::Blast, true, 3, "SET BT AUTH * 7294"),
              "\"Set Reset BT Settings Blast[3]\"");
}

TEST(BtProtocol, ReplyValue)
{
    EXPECT_EQ(BtReplyValue("AT*MGANH=13"), "13");
    // Only the first "=" splits, so the value itself may contain "=".
    EXPECT_EQ(BtReplyValue("AT*BLAST=SET A=B"), "SET A=B");  // after the first "="
    EXPECT_EQ(BtReplyValue("OK"), "OK");                     // whole line without "="
    EXPECT_EQ(BtReplyValue("AT*LABEL="), "");
}

TEST(BtProtocol, NormaliseMac)
{
    // The all-zero address gives an empty result. A full 17-character address is kept as read,
    // case included. Shorter groups are padded to two digits, and a trailing colon is dropped.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"00:00:00:00:00:00", ""},
        {"", ""},
        {"00:1a:7D:da:71:13", "00:1a:7D:da:71:13"},  // 17 characters: as read
        {"0:1A:7D:A:71:3", "00:1A:7D:0A:71:03"},
        {"1:2:3:4:5:6:", "01:02:03:04:05:06"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NormaliseBtMac(c.in), c.out) << c.in;
}

TEST(BtProtocol, PairAddress)
{
    // The address is padded like NormaliseBtMac, and the text after the first space becomes the
    // name. Seven groups, five groups, a non-hex digit or a three-digit group give no value.
    const struct {
        const char* text;
        bool valid;
        const char* address;
        const char* name;
    } cases[] = {
        {"00:1a:7d:da:71:13 My Headset", true, "00:1a:7d:da:71:13", "My Headset"},
        {"1:2:3:4:5:6", true, "01:02:03:04:05:06", ""},
        {"00:1A:7D:DA:71:13:44", false, "", ""},  // seventh group
        {"00:1A:7D:DA:71", false, "", ""},        // missing group
        {"00:1A:7D:DA:71:1G", false, "", ""},     // beyond F
        {"001:A:7D:DA:71:13", false, "", ""},     // a group of three digits
        {"", false, "", ""},
    };
    for (const auto& c : cases) {
        const auto got = ParsePairMac(c.text);
        ASSERT_EQ(got.has_value(), c.valid) << c.text;
        if (got) {
            EXPECT_EQ(got->address, c.address);
            EXPECT_EQ(got->name, c.name);
        }
    }
}

TEST(BtProtocol, DiscoverableByVersion)
{
    // Both "1.1" and "2.3" pass. A ".0" minor, a lone major, a non-numeric part, an empty string
    // and "0.5" are refused.
    const struct {
        const char* version;
        bool supported;
    } cases[] = {{"1.1", true}, {"2.3", true}, {"1.0", false}, {"2.0", false},
                 {"3", false},  {"", false},   {"a.1", false}, {"0.5", false}};
    for (const auto& c : cases)
        EXPECT_EQ(BtSupportsDiscoverable(c.version), c.supported) << c.version;
}

TEST(BtProtocol, PortTexts)
{
    // The helper finds upper-case "COM" followed directly by digits anywhere in the text, stops at
    // the first non-digit, and otherwise returns no value.
    EXPECT_EQ(BtPortNumber("COM12"), 12);
    EXPECT_EQ(BtPortNumber("Airo COM7x"), 7);
    EXPECT_FALSE(BtPortNumber("COM"));
    EXPECT_FALSE(BtPortNumber("COMx12"));
    EXPECT_FALSE(BtPortNumber("com12"));

    // This takes the digits inside "(COM...)". Empty parentheses give an empty string; with no
    // parentheses there is no value at all.
    EXPECT_EQ(BtPickedPortNumber("Linkvaro Airo (COM21)"), QString("21"));
    EXPECT_EQ(BtPickedPortNumber("Odd (COM)"), QString());
    EXPECT_FALSE(BtPickedPortNumber("Linkvaro Airo"));
}

TEST(BtProtocol, IntegerValues)
{
    // A leading space is accepted, but a trailing one, an empty string or a letter throws. The
    // message quotes the text.
    EXPECT_EQ(BtStrToInt("2"), 2);
    EXPECT_EQ(BtStrToInt(" 1"), 1);
    try {
        BtStrToInt("x");
        FAIL() << "no exception";
    } catch (const BtConversionError& e) {
        EXPECT_STREQ(e.what(), "'x' is not a valid integer value");
    }
    EXPECT_THROW(BtStrToInt(""), BtConversionError);
    EXPECT_THROW(BtStrToInt("1 "), BtConversionError);
}

TEST(BtProtocol, ProgressRoundsHalvesToEven)
{
    // Here 1/8 gives 12.5, rounded down to even 12, and 3/8 gives 37.5, rounded up to even 38.
    // 1/11 gives 9.09, so 9.
    EXPECT_EQ(BtProgress(1, 8), 12);  // 12.5
    EXPECT_EQ(BtProgress(3, 8), 38);  // 37.5
    EXPECT_EQ(BtProgress(1, 11), 9);
    EXPECT_EQ(BtProgress(11, 11), 100);
}

TEST(BtProtocol, FactoryResetSteps)
{
    // Asking for the discoverable step adds one step, Disc, at the end; without it the list ends
    // with ComOpen.
    const auto without = BtFactoryResetSteps("1234", false);
    const auto with = BtFactoryResetSteps("1234", true);
    ASSERT_EQ(without.size(), 29);
    ASSERT_EQ(with.size(), 30);
    EXPECT_EQ(with.last().command, btcmd::Disc);
    EXPECT_EQ(without.last().command, btcmd::ComOpen);
    // Script lines 0 to 17 are steps 11 to 28; line 10 carries the PIN.
    EXPECT_EQ(without.at(10).scriptLine, 0);
    EXPECT_EQ(without.at(27).scriptLine, 17);
    // The PIN replaces the tail of the script's auth line, at index 10 + BtScriptPinLine.
    EXPECT_EQ(without.at(10 + BtScriptPinLine).value, "SET BT AUTH * 1234");
    // Step 8 writes the all-zero device address.
    EXPECT_EQ(without.at(8).value, "00:00:00:00:00:00");
}

TEST(BtProtocol, ModulePinSetting)
{
    qvn::testing::TempEnv env;
    const QString ini = env.path() + "/executable.ini";
    // With no file, "7294" is used. The loop shows that a value shorter than four characters, one
    // with a non-digit or an empty one falls back to the same default.
    EXPECT_EQ(BtModulePin(ini), "7294");  // no file
    const struct {
        const char* value;
        const char* pin;
    } cases[] = {{"1234", "1234"}, {"123", "7294"}, {"12a4", "7294"}, {"", "7294"}};
    for (const auto& c : cases) {
        ASSERT_TRUE(qvn::IniFile(ini).writeString("bluetooth", "pin", c.value));
        EXPECT_EQ(BtModulePin(ini), c.pin) << c.value;
    }
}

TEST(BtProtocol, BlastCommandLine)
{
    // The command and the value are upper-cased. Get appends "?" and ignores the value, Other
    // sends the bare command, and an empty command gives an empty line.
    EXPECT_EQ(BuildBlastCommand("at*label", BtBlastType::Set, "shack"), "AT*LABEL=SHACK");
    EXPECT_EQ(BuildBlastCommand("at*versn", BtBlastType::Get, "ignored"), "AT*VERSN?");
    EXPECT_EQ(BuildBlastCommand("at*label", BtBlastType::Set, ""), "AT*LABEL=");
    EXPECT_EQ(BuildBlastCommand("at*reset", BtBlastType::Other, "x"), "AT*RESET");
    EXPECT_EQ(BuildBlastCommand("", BtBlastType::Set, "x"), "");
}
