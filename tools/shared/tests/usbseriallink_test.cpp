/*
 * Tests FindUsbComPort, ComNumberOf and UsbSerialLink against a host store in a temporary
 * environment and fake serial ports. addDevice registers a device's Present flag and PortName
 * under the enumeration key, and devices are walked in the order they were added; find searches
 * for the unit's vendor and product ids with tracing off. The Link fixture adds a UsbSerialLink
 * whose receive routine collects every chunk, so that tests can compare what arrived.
 */
#include <gtest/gtest.h>

#include "platform/hoststore/devicestore.h"
#include "platform/hoststore/hoststore.h"
#include "platform/serial/fakeserialport.h"
#include "platform/wait.h"
#include "testing/fakes.h"
#include "testing/tempenv.h"
#include "testing/usbids.h"
#include "tools/shared/usbseriallink.h"

using qvn::UsbSerialLink;

namespace {

constexpr quint16 Vid = qvn::QVN_VENDOR_ID;
constexpr quint16 Pid = qvn::QVN_PID_VANTOR;
constexpr quint16 OtherPid = Pid + 1;  // any product id but the unit's
// "USB\VID_....&PID_...." of the unit.
const QString Unit = "USB\\" + qvn::testing::vidPid(Vid, Pid);
// The part before '|' is tried first; "B\" lies within the first ten characters of every "USB\..."
// id and so never matches, which makes the search fall back to "MI_01".
const QString Filter = QStringLiteral("B\\|MI_01");

struct Host : ::testing::Test {
    qvn::testing::TempEnv env;
    qvn::HostStore host{env.hostRoot()};

    // A present device with a COM port name, in enumeration order of adding.
    void addDevice(const QString& id, const QString& port, bool present = true)
    {
        const QString key = QString::fromLatin1(qvn::DeviceStore::EnumKey) + '\\' + id;
        // Present is written as a DWORD 1 or 0, and only present devices are walked.
        host.registry().setValue(key, "Present", qvn::RegValue::makeDWord(present ? 1 : 0));
        // An empty port name leaves PortName unset.
        if (!port.isEmpty())
            host.registry().setString(key + "\\Device Parameters", "PortName", port);
    }
    QString find(const QString& filter, QString* id = nullptr)
    {
        return qvn::FindUsbComPort(host.devices(), Vid, Pid, filter, id, false);
    }
};

}  // namespace

TEST_F(Host, SearchMatchesIdsFilterAndTakesTheFirstInOrder)
{
    // Skipped for its product id, LPT1 for not being a COM port, COM5 for not being present.
    addDevice("USB\\" + qvn::testing::vidPid(Vid, OtherPid) + "&MI_01\\1", "COM2");  // other product
    addDevice(Unit + "&MI_01\\2", "LPT1");                                         // not a COM port
    addDevice(Unit + "&MI_01\\3", "COM5", false);                                  // not present
    // Hex case differs (only where the ids hold a hex letter to differ in).
    const QString lowerHex = "USB\\VID_" + qvn::testing::hex4(Vid).toLower() + "&PID_" +
                             qvn::testing::hex4(Pid).toLower();
    // Ids are compared case-sensitively, so lower-case hex ids do not match; the device is added
    // only when lower case actually changes them.
    if (lowerHex != Unit)
        addDevice(lowerHex + "\\4", "COM6");
    // Accepted, because only the first three characters are compared without case, and returned
    // exactly as stored; the later COM9 match is never reached.
    addDevice(Unit + "&MI_01\\5", "com4");  // lower-case name
    addDevice(Unit + "&MI_01\\6", "COM9");  // a second match
    QString id;
    EXPECT_EQ(find("MI_01", &id), "com4");
    EXPECT_EQ(id, Unit + "&MI_01\\5");
    EXPECT_EQ(find(""), "com4");
    // "USB\" holds "B\" within its first ten characters only.
    id = "kept";
    // When nothing is found, the id passed in is left untouched.
    EXPECT_EQ(find("B\\", &id), "");
    EXPECT_EQ(id, "kept");
    // "VID_" starts at index 4 of the id, before the tenth character, so this filter never
    // matches.
    EXPECT_EQ(find("VID_" + qvn::testing::hex4(Vid)), "");
    EXPECT_EQ(qvn::FindUsbComPort(host.devices(), Vid, OtherPid, "", nullptr, false), "COM2");
}

TEST_F(Host, SearchTraceNamesEveryUsbDeviceAndTheFind)
{
    addDevice(Unit + "&MI_01\\5", "COM4");
    addDevice("ROOT\\PORTS\\0000", "COM1");
    qvn::testing::TraceCapture trace;
    qvn::FindUsbComPort(host.devices(), Vid, Pid, "MI_01", nullptr, true);
    // Only ids containing "VID_" are traced, so ROOT\PORTS\0000 gives no line.
    EXPECT_EQ(trace.lines, (QStringList{">>> COM4 --- " + Unit + "&MI_01\\5", "Found"}));
}

TEST(ComNumber, FromPortNames)
{
    // "COM3x4" gives 3 because the digits stop at the first non-digit; "COM-5" reads -5, which is
    // not positive, so 0; "COMCOM8" skips a second "COM" that is not followed by a digit.
    const std::pair<const char*, int> cases[] = {
        {"COM7", 7}, {"COM12", 12}, {"com4", 4}, {"COM3x", 3}, {"COM3x4", 3},
        {"COM", 0},  {"COMx", 0},   {"COM-5", 0}, {"COMCOM8", 8}, {"", 0},
    };
    for (auto [name, n] : cases)
        EXPECT_EQ(qvn::ComNumberOf(name), n) << name;
}

struct Link : Host {
    qvn::FakeSerialPortFactory ports;
    UsbSerialLink link{ports, host.devices()};
    QList<QByteArray> chunks;
    UsbSerialLink::ReceiveRoutine rx = [this](const QByteArray& c) { chunks << c; };
};

TEST_F(Link, OpensTheSecondAlternativeAt115200WithLinesLow)
{
    addDevice(Unit + "&MI_01\\7&2F3A&0&0001", "COM12");
    qvn::FakeSerialDevice* unit = ports.addDevice("COM12");
    // The RTS request is remembered, but open sets both lines low anyway.
    link.SetLine(2, true);  // a key request left over: still low at open
    ASSERT_TRUE(link.OpenUsbComPort(Vid, Pid, rx, Filter));
    EXPECT_TRUE(link.IsOpen());
    EXPECT_EQ(link.UsbInstanceId, Unit + "&MI_01\\7&2F3A&0&0001");
    EXPECT_FALSE(unit->rts());
    EXPECT_FALSE(unit->dtr());
    EXPECT_EQ(unit->lineSettings().baud, 115200);
    EXPECT_EQ(unit->lineSettings().dataBits, 8);
    EXPECT_EQ(unit->lineSettings().parity, qvn::Parity::None);
    EXPECT_EQ(unit->lineSettings().stopBits, qvn::StopBits::One);

    // Sent one byte per write; the fake device collects them all in written.
    EXPECT_TRUE(link.Send("$IN\r"));
    EXPECT_EQ(unit->written, "$IN\r");
    // The reply arrives in two chunks, and only their concatenation is compared.
    unit->feed("$IN0000");
    unit->feed("00000000ABCD\r");
    EXPECT_TRUE(qvn::waitFor(1000, [&] { return chunks.join() == "$IN000000000000ABCD\r"; }));

    link.SetLine(2, true);
    EXPECT_TRUE(unit->rts());
    link.SetLine(1, true);
    EXPECT_TRUE(unit->dtr());
    link.SetLine(3, false);  // inputs cannot be set
    unit->setInputLines(true, false, true, false);
    // Kinds 3 to 6 read DSR, CTS, RI and DCD from the port; the wait gives the changed input lines
    // time to become visible.
    EXPECT_TRUE(qvn::waitFor(1000, [&] { return link.GetLine(4, 0) == 1; }));
    // DTR and RTS are read back from the kept values, not from the port.
    EXPECT_EQ(link.GetLine(1, 0), 1);
    EXPECT_EQ(link.GetLine(2, 0), 1);
    EXPECT_EQ(link.GetLine(3, 0), 0);
    EXPECT_EQ(link.GetLine(5, 0), 1);
    EXPECT_EQ(link.GetLine(6, 0), 0);
    // An unknown kind returns the default given.
    EXPECT_EQ(link.GetLine(7, 101), 101);

    unit->unplug();
    EXPECT_TRUE(qvn::waitFor(1000, [&] { return !link.IsOpen(); }));
    link.Close();  // never raises
}

TEST_F(Link, NoDeviceOrAPortThatWillNotOpen)
{
    qvn::testing::TraceCapture trace;
    EXPECT_FALSE(link.OpenUsbComPort(Vid, Pid, rx, Filter));
    EXPECT_EQ(link.GetLine(4, 0), 0);
    addDevice(Unit + "&MI_01\\1", "COM3");
    // The device is found, but its port fails to open with "busy"; the trace shows the port name
    // and the error.
    ports.addDevice("COM3")->openError = "busy";
    EXPECT_FALSE(link.OpenUsbComPort(Vid, Pid, rx, Filter));
    EXPECT_TRUE(trace.lines.contains("PORT: COM3"));
    EXPECT_TRUE(trace.lines.contains("Open FAIL busy"));
    EXPECT_FALSE(link.IsOpen());
    // One port object for the whole run.
    EXPECT_EQ(ports.createdCount(), 1);
}

TEST_F(Link, AnEmptyChunkStillCallsTheCallback)
{
    addDevice(Unit + "&MI_01\\1", "COM3");
    ports.addDevice("COM3");
    ASSERT_TRUE(link.OpenUsbComPort(Vid, Pid, rx, Filter));
    // With nothing waiting, the receive routine still gets one empty chunk.
    link.PortTriggerAvail();
    EXPECT_EQ(chunks, QList<QByteArray>{QByteArray()});
}
