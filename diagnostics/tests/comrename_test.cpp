/*
 * Tests COM-port renumbering and device renaming against a temporary host store. Each Host writes
 * three serial ports, a COM name map and an optional ComDB bitmap, then opens a HostStore over
 * them. A test drives RenumberComPort or RenameDevice with a FakeDialogs whose queued buttons
 * answer the boxes it shows. It then reads back the port name, friendly name, restart count, COM
 * name map and ComDB bits. A READONLY marker file turns the writes into access-denied failures.
 */
#include <QFile>
#include <gtest/gtest.h>

#include "diagnostics/comrename.h"
#include "common/devicemanager.h"
#include "platform/hoststore/devicestore.h"
#include "platform/hoststore/hoststore.h"
#include "testing/fakes.h"
#include "testing/hostbuilder.h"
#include "testing/tempenv.h"

using namespace qvn;
using namespace qvn::caldera;
using qvn::testing::FakeDialogs;

namespace {

const QString kSerial = QStringLiteral("USB\\VID_10C4&PID_EA60\\0001");
const QString kPlain = QStringLiteral("FTDIBUS\\VID_0403+PID_6001+A1\\0000");
const QString kOther = QStringLiteral("USB\\VID_1546&PID_01A7\\7");

qvn::testing::FixtureDevice port(const QString& id, const QString& friendly, const QString& portName)
{
    qvn::testing::FixtureDevice d;
    d.id = id;
    d.friendly = friendly;
    d.port = portName;
    d.type = 27;
    return d;
}

// A host with three serial ports (COM3, COM7, COM8), their COM name map and
// the ComDB bits given.
class Host {
public:
    // An empty comDbHex writes no ComDB value at all, which the last renumbering case relies on.
    // The SERIALCOMM map ties each tty node to the port its device starts with.
    explicit Host(const QString& comDbHex = QStringLiteral("c4,00"), bool readOnly = false)
    {
        qvn::testing::writeHostDevices(
            env.hostRoot(),
            {port(kSerial, "My Port (COM3) extra", "COM3"), port(kPlain, "Plain port", "COM7"),
             port(kOther, "GPS (COM8)", "COM8")},
            "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\COM Name Arbiter]\r\n" +
                (comDbHex.isEmpty() ? QString() : "\"ComDB\"=hex:" + comDbHex + "\r\n") +
                "\r\n[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\r\n"
                "\"/dev/ttyUSB0\"=\"COM3\"\r\n\"/dev/ttyUSB1\"=\"COM7\"\r\n\"/dev/ttyACM0\"=\"COM8\"\r\n");
        // An empty READONLY file in the host root makes the store refuse writes, which the tests
        // below see as access denied.
        if (readOnly) {
            QFile f(env.hostRoot() + "/READONLY");
            f.open(QIODevice::WriteOnly);
        }
        host = std::make_unique<HostStore>(env.hostRoot());
    }
    DeviceStore& store() { return host->devices(); }
    QString portName(const QString& id) { return store().deviceKeyString(id, "PortName").value_or("?"); }
    QString friendly(const QString& id)
    {
        const QByteArray raw = store().property(id, spdrp::FriendlyName).value_or(QByteArray());
        // The stored friendly name ends in one zero byte, which is dropped here so the text
        // compares with plain strings.
        return QString::fromLatin1(raw.left(raw.size() - 1));
    }
    quint32 restarts(const QString& id)
    {
        // RestartCount sits under the device's Enum key; a missing value reads as 0, so a device
        // that was never restarted shows 0.
        auto v = host->registry().value(QString(DeviceStore::EnumKey) + "\\" + id, "RestartCount");
        return v ? v->dword() : 0;
    }
    // Uses the same ComDB bit helper as the code under test, taking a port number n.
    bool bit(int n) { return DeviceStore::comDbBit(store().comDb(), n); }

    qvn::testing::TempEnv env;
    std::unique_ptr<HostStore> host;
    FakeDialogs dialogs;
    DeviceChangeUi ui{dialogs};
};

}  // namespace

// The cases follow bit (n-1)%8 of byte (n-1)/8, so COM9 gives 8, which is byte 1, bit 0. Two bytes
// cover COM1 to COM16, so COM17 lies past them, as does COM9 with the single byte ff. The target
// port is written in every case, warned or not, because the one queued Ok answers any warning.
TEST(RenumberComPort, WarnsOnlyWhenTheComDbBitIsSet)
{
    // ComDB c4,00 holds COM3, COM7 and COM8; byte 1 is read but empty.
    struct Case {
        const char* comDb;
        const char* port;
        bool warned;
    } cases[] = {
        {"c4,00", "COM8", true},    // bit 7 of byte 0
        {"c4,00", "COM9", false},   // bit 0 of byte 1, clear
        {"c4,01", "COM9", true},    // bit 0 of byte 1, set
        {"c4,00", "COM3", true},    // the port's own number
        {"c4,00", "COM4", false},
        {"c4,00", "COM17", false},  // past the bytes read
        {"ff", "COM9", false},      // past the bytes read
        {"", "COM3", false},        // no ComDB
    };
    for (const Case& c : cases) {
        Host h(c.comDb);
        h.dialogs.buttons = {id::Ok};
        RenumberComPort(h.store(), h.ui, kSerial, "COM3", c.port);
        // Only a first box captioned Warning! counts as a warning; no box at all means none was
        // shown.
        const bool warned = !h.dialogs.calls.isEmpty() && h.dialogs.calls[0].caption == "Warning!";
        EXPECT_EQ(warned, c.warned) << c.comDb << " " << c.port;
        EXPECT_EQ(h.portName(kSerial), c.port) << c.comDb << " " << c.port;
    }
}

TEST(RenumberComPort, WarningBoxesCancelAndHelp)
{
    Host h;
    // DeviceCount shows whether the renumbering went ahead: it stays at 5 on Cancel and drops to 0
    // once a port is written.
    DeviceCount = 5;
    // Help twice, then Cancel: Info after each Help, nothing written.
    h.dialogs.buttons = {id::Help, id::Ok, id::Help, id::Ok, id::Cancel};
    RenumberComPort(h.store(), h.ui, kSerial, "COM3", "COM7");
    // The five boxes run Warning, Info, Warning, Info, Warning, because each Help answer shows the
    // help box and then the warning again.
    ASSERT_EQ(h.dialogs.calls.size(), 5);
    const QString warning = h.dialogs.calls[0].text;
    EXPECT_EQ(warning, ComNumberTakenText("COM7"));
    EXPECT_TRUE(warning.startsWith("COM7 is already assigned by the system to another device (such"));
    EXPECT_TRUE(warning.endsWith("if a failure occurs. Do you want to continue? "));
    EXPECT_EQ(h.dialogs.calls[0].flags, mb::OkCancel | mb::IconWarning | mb::Help);
    for (int i : {1, 3}) {
        EXPECT_EQ(h.dialogs.calls[i].caption, "Info");
        EXPECT_EQ(h.dialogs.calls[i].flags, mb::Ok | mb::IconQuestion);
        EXPECT_EQ(h.dialogs.calls[i].text, ComNumberHelpText());
    }
    EXPECT_TRUE(ComNumberHelpText().contains("select \"View > Show Hidden Devices\" from the menu"));
    EXPECT_TRUE(ComNumberHelpText().endsWith("pressing the \"Advanced\" button."));
    EXPECT_EQ(h.dialogs.calls[2].caption, "Warning!");
    EXPECT_EQ(h.dialogs.calls[4].caption, "Warning!");

    // Cancel leaves the port name, friendly name, restart count and COM name map as they were.
    EXPECT_EQ(DeviceCount, 5);
    EXPECT_EQ(h.portName(kSerial), "COM3");
    EXPECT_EQ(h.friendly(kSerial), "My Port (COM3) extra");
    EXPECT_EQ(h.restarts(kSerial), 0u);
    EXPECT_EQ(h.store().comNameMap().value("/dev/ttyUSB0"), "COM3");

    // Help, then OK goes ahead.
    h.dialogs.calls.clear();
    h.dialogs.buttons = {id::Help, id::Ok, id::Ok};
    RenumberComPort(h.store(), h.ui, kSerial, "COM3", "COM7");
    EXPECT_EQ(h.dialogs.calls.size(), 3);
    EXPECT_EQ(h.portName(kSerial), "COM7");
    EXPECT_EQ(DeviceCount, 0);
}

// A free number shows no box. The friendly name's (COM3) becomes (COM4), the device is restarted
// once and the tty's map entry follows. ComDB gains bit 4 and loses bit 3, while COM7's bit stays.
TEST(RenumberComPort, WritesPortNameFriendlyNameComMapAndComDb)
{
    Host h;
    RenumberComPort(h.store(), h.ui, kSerial, "COM3", "COM4");
    EXPECT_TRUE(h.dialogs.calls.isEmpty());
    EXPECT_EQ(h.portName(kSerial), "COM4");
    EXPECT_EQ(h.friendly(kSerial), "My Port (COM4) extra");
    EXPECT_EQ(h.restarts(kSerial), 1u);
    EXPECT_EQ(h.store().comNameMap().value("/dev/ttyUSB0"), "COM4");
    EXPECT_TRUE(h.bit(4));
    EXPECT_FALSE(h.bit(3));
    EXPECT_TRUE(h.bit(7));
    EXPECT_EQ(h.friendly(kOther), "GPS (COM8)");

    // A name without "(COM" stays; only the port moves.
    RenumberComPort(h.store(), h.ui, kPlain, "COM7", "COM12");
    EXPECT_EQ(h.portName(kPlain), "COM12");
    EXPECT_EQ(h.friendly(kPlain), "Plain port");
    EXPECT_EQ(h.store().comNameMap().value("/dev/ttyUSB1"), "COM12");
    // COM7's bit is cleared once no device holds that number any more.
    EXPECT_FALSE(h.bit(7));
    EXPECT_TRUE(h.bit(12));
}

TEST(RenumberComPort, KeepsANumberAnotherDeviceStillHolds)
{
    Host h;
    // COM8 taken over by the first port as well (after the warning): the GPS
    // receiver still holds COM8, so its bit stays when the first port moves on.
    RenumberComPort(h.store(), h.ui, kSerial, "COM3", "COM8");
    EXPECT_EQ(h.store().comNameMap().value("/dev/ttyUSB0"), "COM8");
    RenumberComPort(h.store(), h.ui, kSerial, "COM8", "COM20");
    EXPECT_EQ(h.portName(kOther), "COM8");
    // Bit 8 stays because the GPS receiver still holds COM8, and bit 20 is set for the new number.
    EXPECT_TRUE(h.bit(8));
    EXPECT_TRUE(h.bit(20));
    EXPECT_EQ(h.store().comNameMap().value("/dev/ttyACM0"), "COM8");
}

// An id that matches no device shows no box and writes nothing, yet DeviceCount is still reset to
// 0.
TEST(RenumberComPort, UnknownDeviceChangesNothing)
{
    Host h;
    DeviceCount = 3;
    RenumberComPort(h.store(), h.ui, kSerial.toLower(), "COM3", "COM4");  // ids compare exactly
    EXPECT_TRUE(h.dialogs.calls.isEmpty());
    EXPECT_EQ(h.portName(kSerial), "COM3");
    EXPECT_EQ(DeviceCount, 0);
}

TEST(RenumberComPort, ReadOnlyHostReportsAccessDenied)
{
    Host h("c4,00", true);
    RenumberComPort(h.store(), h.ui, kSerial, "COM3", "COM8");
    ASSERT_EQ(h.dialogs.calls.size(), 2);  // the warning, then the error
    EXPECT_EQ(h.dialogs.calls[1].caption, "Error");
    EXPECT_EQ(h.dialogs.calls[1].flags, mb::Ok | mb::IconError);
    // The error text joins a rights hint with the system code and message, and each part ends in
    // CRLF.
    EXPECT_EQ(h.dialogs.calls[1].text,
              "Administrator rights may be needed to change this port. \r\n ERROR: (00000005) "
              "Access is denied.\r\n");
    EXPECT_EQ(h.portName(kSerial), "COM3");
    EXPECT_EQ(h.friendly(kSerial), "My Port (COM3) extra");
}

// RenameDevice writes the name followed by the port in parentheses, even when the port is empty,
// and restarts the device. It shows no box when it succeeds.
TEST(RenameDevice, FriendlyNameWithPort)
{
    Host h;
    RenameDevice(h.store(), h.ui, kSerial, "COM3", "Radio");
    EXPECT_EQ(h.friendly(kSerial), "Radio (COM3)");
    EXPECT_EQ(h.restarts(kSerial), 1u);

    RenameDevice(h.store(), h.ui, kPlain, "", "No port");
    EXPECT_EQ(h.friendly(kPlain), "No port ()");
    EXPECT_TRUE(h.dialogs.calls.isEmpty());

    // A long name is cut to what the property write takes.
    RenameDevice(h.store(), h.ui, kOther, "COM8", QString(300, 'n'));
    // A name of 300 characters comes back as 255.
    EXPECT_EQ(h.friendly(kOther), QString(255, 'n'));
}

// On failure exactly one box appears, holding the system error, and the old friendly name stays.
TEST(RenameDevice, ReadOnlyHostShowsTheError)
{
    Host h("c4,00", true);
    RenameDevice(h.store(), h.ui, kSerial, "COM3", "Radio");
    ASSERT_EQ(h.dialogs.calls.size(), 1);
    EXPECT_TRUE(h.dialogs.calls[0].text.contains(" ERROR: (00000005) Access is denied."));
    EXPECT_EQ(h.friendly(kSerial), "My Port (COM3) extra");
}

// Only a case-sensitive "(COM" is renumbered: the digits after it are replaced, even when there
// are none, and the text around them is kept. In the last case only the ")" and 98 more characters
// remain after the new number.
TEST(RenumberedFriendlyName, Cases)
{
    EXPECT_EQ(RenumberedFriendlyName("USB Serial Port (COM3)", "COM12"), "USB Serial Port (COM12)");
    EXPECT_EQ(RenumberedFriendlyName("My Port (COM3) extra", "COM4"), "My Port (COM4) extra");
    EXPECT_EQ(RenumberedFriendlyName("Port (COM)", "COM4"), "Port (COM4)");
    EXPECT_EQ(RenumberedFriendlyName("Port (com3)", "COM4"), "Port (com3)");
    EXPECT_EQ(RenumberedFriendlyName("P (COM1)" + QString(150, 'x'), "COM2"),
              "P (COM2)" + QString(98, 'x'));  // ")" and 98 more
}
