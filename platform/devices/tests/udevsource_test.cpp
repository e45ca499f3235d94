// The udev device source against hand-written device trees (umockdev).
// Runs under umockdev-run, which preloads the library that redirects /sys.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <cstring>
#include <fcntl.h>
#include <linux/netlink.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <future>
#include <sys/file.h>
#include <unistd.h>
#include <QRegularExpression>
#include <QThread>
#include <iostream>

#include "platform/devices/devicenaming.h"
#include "platform/devices/hostsync.h"
#include "platform/devices/udevdevicesource.h"
#include "platform/hoststore/devicestore.h"
#include "platform/hoststore/hoststore.h"
#include "testing/tempenv.h"
#include "testing/umockdevbed.h"
#include "testing/usbids.h"

using namespace qvn;
using qvn::testing::Testbed;
using qvn::testing::underUmockdev;

namespace {

// The machine with these device trees plugged in; a new one for each change
// (umockdev keeps the nodes of removed ttys, so re-adding one needs a new bed).
std::unique_ptr<Testbed> machineWith(const QStringList& fixtures)
{
    std::unique_ptr<Testbed> tb;
    tb.reset();  // the old bed goes before the new one is made
    tb = std::make_unique<Testbed>();
    for (const QString& f : fixtures)
        EXPECT_TRUE(tb->load(f));
    return tb;
}

// A host with the udev source and a fixed kernel.
struct Rig {
    qvn::testing::TempEnv env;
    HostStore host{env.hostRoot()};
    UdevDeviceSource source{UdevDeviceSource::Kernel{QStringLiteral("6.1.0-test"), QStringLiteral("9-29-2023")}};
    Rig() { host.devices().addSource(&source); }
    DeviceStore& devices() { return host.devices(); }
    // A walk as the device list refresh makes it: the machine is looked at again.
    void walk()
    {
        host.devices().rescanSources();
        host.devices().beginWalk();
    }

    QString text(const QString& id, quint32 prop)
    {
        const auto raw = devices().property(id, prop);
        return raw ? QString::fromLatin1(raw->left(raw->indexOf('\0'))) : QStringLiteral("<none>");
    }
    std::optional<quint32> type(const QString& id)
    {
        const auto raw = devices().property(id, spdrp::DeviceType);
        if (!raw || raw->size() != 4)
            return std::nullopt;
        return quint8((*raw)[0]) | quint32(quint8((*raw)[1])) << 8;
    }
    QString port(const QString& id) { return devices().deviceKeyString(id, "PortName").value_or("<none>"); }
    // The one present id matching a pattern.
    QString idLike(const QString& pattern)
    {
        const QRegularExpression re(QRegularExpression::anchoredPattern(pattern));
        QStringList hits;
        for (const QString& id : devices().presentDevices())
            if (re.match(id).hasMatch())
                hits.append(id);
        EXPECT_EQ(hits.size(), 1) << pattern.toStdString() << " in "
                                  << devices().presentDevices().join(" | ").toStdString();
        return hits.value(0);
    }
};

struct Expected {
    QString idPattern;  // an anchored regular expression
    QString name;       // friendly name, or the description when it has none
    QString port;       // "<none>" when no port
    std::optional<quint32> type;
    QString node;       // node in the COM map
};

struct FixtureCase {
    QString fixture;
    QList<Expected> devices;
};

const QString kHash = QStringLiteral("[0-9A-F]{8}");

// Patterns for the maker's devices in the recorded trees; the ids recorded
// there must follow the constants. The sound card's product id is fixed.
const QString kSoundCard = R"(USB\\)" + qvn::testing::vidPid(QVN_VENDOR_ID, 0x0002);
const QString kVantor = R"(USB\\)" + qvn::testing::vidPid(QVN_VENDOR_ID, QVN_PID_VANTOR);
const QString kBootloader = R"(USB\\)" + qvn::testing::vidPid(QVN_VENDOR_ID, QVN_PID_BOOTLOADER);

}  // namespace

class UdevSource : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!underUmockdev())
            GTEST_SKIP() << "needs umockdev-run";
    }
};

TEST_F(UdevSource, EachRecordedDeviceTreeGivesWindowsIdsNamesPortsAndTypes)
{
    const QList<FixtureCase> cases = {
        {"cp210x.umockdev",
         {{R"(USB\\VID_10C4&PID_EA60\\0001)", "Silicon Labs CP210x USB to UART Bridge (COM1)", "COM1", 27,
           "/dev/ttyUSB0"}}},
        {"ftdi-dual.umockdev",
         {{R"(USB\\VID_0403&PID_6010\\FT4XQ2K1)", "USB Composite Device", "<none>", std::nullopt, ""},
          {R"(FTDIBUS\\VID_0403\+PID_6010\+FT4XQ2K1A\\0000)", "USB Serial Port (COM1)", "COM1", 27,
           "/dev/ttyUSB1"},
          {R"(FTDIBUS\\VID_0403\+PID_6010\+FT4XQ2K1B\\0000)", "USB Serial Port (COM2)", "COM2", 27,
           "/dev/ttyUSB2"}}},
        // No serial number: keyed by the port it is plugged into.
        {"ublox-acm.umockdev",
         {{R"(USB\\VID_1546&PID_01A7\\5&)" + kHash + "&0&2", "USB Serial Device (COM1)", "COM1", 27,
           "/dev/ttyACM0"}}},
        {"usb-audio.umockdev",
         {{kSoundCard + R"(\\SND00042)", "USB Composite Device", "<none>", std::nullopt, ""},
          {kSoundCard + R"(&MI_00\\6&)" + kHash + "&0&0000", "USB Audio Device", "<none>", 29, ""}}},
        {"composite.umockdev",
         {{kVantor + R"(\\VT000123)", "USB Composite Device", "<none>", std::nullopt, ""},
          {kVantor + R"(&MI_00\\6&)" + kHash + "&0&0000",
           "Silicon Labs CP210x USB to UART Bridge (COM1)", "COM1", 27, "/dev/ttyUSB3"},
          {kVantor + R"(&MI_01\\6&)" + kHash + "&0&0001",
           "Silicon Labs CP210x USB to UART Bridge (COM2)", "COM2", 27, "/dev/ttyUSB4"}}},
        // The built-in card and the one UART with hardware; no phantom ttyS.
        {"builtin.umockdev",
         {{R"(PCI\\VEN_8086&DEV_A170&SUBSYS_221117AA&REV_31\\3&)" + kHash + "&0&FB",
           "High Definition Audio Device", "<none>", 29, ""},
          {R"(ACPI\\PNP0501\\1)", "Communications Port (COM1)", "COM1", 27, "/dev/ttyS0"}}},
    };
    for (const FixtureCase& c : cases) {
        SCOPED_TRACE(c.fixture.toStdString());
        Testbed tb;
        ASSERT_TRUE(tb.load(c.fixture));
        Rig rig;
        rig.walk();
        EXPECT_EQ(rig.devices().presentDevices().size(), c.devices.size())
            << rig.devices().presentDevices().join(" | ").toStdString();
        for (const Expected& e : c.devices) {
            const QString id = rig.idLike(e.idPattern);
            if (id.isEmpty())
                continue;
            SCOPED_TRACE(id.toStdString());
            const QString name = rig.text(id, spdrp::FriendlyName);
            EXPECT_EQ((name == "<none>" ? rig.text(id, spdrp::DeviceDesc) : name).toStdString(),
                      e.name.toStdString());
            EXPECT_EQ(rig.port(id).toStdString(), e.port.toStdString());
            EXPECT_EQ(rig.type(id), e.type);
            const auto st = rig.devices().status(id);
            ASSERT_TRUE(st.has_value());
            EXPECT_EQ(st->problem, 0u);
            EXPECT_TRUE(st->status & dn::Started);
            EXPECT_EQ(rig.devices().driverKeyString(id, "DriverVersion").value_or("").toStdString(), "6.1.0-test");
            EXPECT_EQ(rig.devices().driverKeyString(id, "DriverDate").value_or("").toStdString(), "9-29-2023");
            if (!e.node.isEmpty()) {
                EXPECT_EQ(rig.devices().nodeForComName(e.port).toStdString(), e.node.toStdString());
            }
        }
    }
}

TEST_F(UdevSource, StatusFollowsWhetherADriverIsBound)
{
    Testbed tb;
    ASSERT_TRUE(tb.load("unbound.umockdev"));
    Rig rig;
    rig.walk();
    // The boot loader is vendor-specific and reached through libusb: no
    // kernel driver is expected. The foot switch (a HID without its driver)
    // has none; its serial number holds a comma, so its port keys it.
    const QString loader = rig.idLike(kBootloader + R"(\\5&)" + kHash + "&0&7");
    const QString hid = rig.idLike(R"(USB\\VID_ABCD&PID_5678\\5&)" + kHash + "&0&8");
    EXPECT_EQ(rig.text(loader, spdrp::DeviceDesc), "QVN Bootloader");
    EXPECT_EQ(rig.devices().status(loader)->problem, 0u);
    const auto st = rig.devices().status(hid);
    ASSERT_TRUE(st.has_value());
    EXPECT_EQ(st->problem, 28u);
    EXPECT_TRUE(st->status & dn::HasProblem);
    EXPECT_FALSE(st->status & dn::Started);
    EXPECT_FALSE(rig.devices().driverKeyString(hid, "DriverVersion").has_value());
}

TEST_F(UdevSource, UnpluggedPortKeepsItsNumberAndGetsItBackWhenPluggedAgain)
{
    auto tb = machineWith({"cp210x.umockdev"});
    Rig rig;
    rig.walk();
    const QString cp = R"(USB\VID_10C4&PID_EA60\0001)";
    ASSERT_EQ(rig.port(cp), "COM1");

    tb.reset();
    tb = machineWith({"ftdi-dual.umockdev"});
    rig.walk();
    EXPECT_FALSE(rig.devices().presentDevices().contains(cp));
    EXPECT_TRUE(rig.devices().allDevices().contains(cp));
    EXPECT_FALSE(rig.devices().status(cp).has_value());
    EXPECT_EQ(rig.port(cp), "COM1");
    EXPECT_FALSE(rig.devices().comNameMap().contains("/dev/ttyUSB0"));
    EXPECT_TRUE(DeviceStore::comDbBit(rig.devices().comDb(), 1));
    // Newcomers do not take the absent port's number.
    EXPECT_EQ(rig.port(R"(FTDIBUS\VID_0403+PID_6010+FT4XQ2K1A\0000)"), "COM2");
    EXPECT_EQ(rig.port(R"(FTDIBUS\VID_0403+PID_6010+FT4XQ2K1B\0000)"), "COM3");

    tb.reset();
    tb = machineWith({"ftdi-dual.umockdev", "cp210x.umockdev"});
    rig.walk();
    EXPECT_TRUE(rig.devices().presentDevices().contains(cp));
    EXPECT_EQ(rig.port(R"(FTDIBUS\VID_0403+PID_6010+FT4XQ2K1B\0000)"), "COM3");
    EXPECT_EQ(rig.port(cp), "COM1");
    EXPECT_EQ(rig.devices().nodeForComName("COM1"), "/dev/ttyUSB0");
    EXPECT_EQ(rig.text(cp, spdrp::FriendlyName), "Silicon Labs CP210x USB to UART Bridge (COM1)");
}

TEST_F(UdevSource, RenumberedPortKeepsItsNewNumber)
{
    auto tb = machineWith({"cp210x.umockdev"});
    Rig rig;
    rig.walk();
    const QString cp = R"(USB\VID_10C4&PID_EA60\0001)";

    // What the renumber command writes: the port name and the friendly name.
    ASSERT_EQ(rig.devices().setDeviceKeyString(cp, "PortName", "COM12"), 0);
    ASSERT_EQ(rig.devices().setFriendlyName(cp, "Silicon Labs CP210x USB to UART Bridge (COM12)"), 0);
    rig.walk();
    EXPECT_EQ(rig.port(cp), "COM12");
    EXPECT_EQ(rig.devices().nodeForComName("COM12"), "/dev/ttyUSB0");
    EXPECT_TRUE(rig.devices().nodeForComName("COM1").isEmpty());
    EXPECT_TRUE(DeviceStore::comDbBit(rig.devices().comDb(), 12));
    EXPECT_FALSE(DeviceStore::comDbBit(rig.devices().comDb(), 1));

    // Still so after unplugging and plugging in again, next to a newcomer.
    tb.reset();
    tb = machineWith({});
    rig.walk();
    EXPECT_FALSE(rig.devices().presentDevices().contains(cp));
    tb.reset();
    tb = machineWith({"cp210x.umockdev", "ublox-acm.umockdev"});
    rig.walk();
    EXPECT_EQ(rig.port(cp), "COM12");
    EXPECT_EQ(rig.port(rig.idLike(R"(USB\\VID_1546.*)")), "COM13");

    // A renamed port whose number is changed keeps its name.
    ASSERT_EQ(rig.devices().setFriendlyName(cp, "Radio CAT (COM12)"), 0);
    ASSERT_EQ(rig.devices().setDeviceKeyString(cp, "PortName", "COM4"), 0);
    rig.walk();
    EXPECT_EQ(rig.text(cp, spdrp::FriendlyName), "Radio CAT (COM4)");
    EXPECT_EQ(rig.devices().nodeForComName("COM4"), "/dev/ttyUSB0");
}

TEST_F(UdevSource, WithoutUsbDevicesOnlyTheFixtureAndBuiltInDevicesArePresent)
{
    auto tb = machineWith({"builtin.umockdev"});
    Rig rig;
    rig.env.useFixtureHost("basic");  // devices written by hand, with their COM names
    const QMap<QString, QString> fixtureMap = rig.devices().comNameMap();
    ASSERT_EQ(rig.devices().setComName("/dev/pts/7", "COM30"), 0);  // a simulator's port
    const QStringList fixture = rig.devices().presentDevices();  // before any walk
    ASSERT_EQ(fixture.size(), 7);

    QElapsedTimer t;
    t.start();
    rig.walk();
    // Unnoticeable even with umockdev's interception of each file call (the
    // walk of a real machine is timed on its own below).
    EXPECT_LT(t.elapsed(), 500);

    QStringList present = rig.devices().presentDevices();
    EXPECT_EQ(present.size(), 9) << present.join(" | ").toStdString();
    for (const QString& id : fixture)
        EXPECT_TRUE(present.contains(id)) << id.toStdString();
    // The built-in UART gets the number above those in use (COM5 to COM10, COM30).
    EXPECT_EQ(rig.port(R"(ACPI\PNP0501\1)"), "COM31");
    QMap<QString, QString> expectedMap = fixtureMap;
    expectedMap.insert("/dev/pts/7", "COM30");
    expectedMap.insert("/dev/ttyS0", "COM31");
    EXPECT_EQ(rig.devices().comNameMap(), expectedMap);

    // With the built-in devices gone too, the fixture is left as it was.
    tb.reset();
    tb = machineWith({});
    rig.walk();
    present = rig.devices().presentDevices();
    EXPECT_EQ(present, fixture);
    expectedMap.remove("/dev/ttyS0");
    EXPECT_EQ(rig.devices().comNameMap(), expectedMap);
}

TEST_F(UdevSource, ReadOnlyHostIsLeftUntouched)
{
    Testbed tb;
    ASSERT_TRUE(tb.load("cp210x.umockdev"));
    qvn::testing::TempEnv env;
    QFile mark(env.hostRoot() + "/READONLY");
    ASSERT_TRUE(mark.open(QIODevice::WriteOnly));
    mark.close();
    HostStore host(env.hostRoot());
    UdevDeviceSource source;
    host.devices().addSource(&source);
    host.devices().beginWalk();
    EXPECT_TRUE(host.devices().allDevices().isEmpty());
}

// The walk over a host with 200 USB devices: 100 serial bridges and 100
// other devices. Prints the figures; docs/devices.md quotes them.
TEST_F(UdevSource, WalkOverTwoHundredDevicesIsQuick)
{
    QByteArray tree;
    for (int i = 0; i < 200; ++i) {
        const QByteArray port = "1-" + QByteArray::number(1 + i / 100) + "." + QByteArray::number(1 + i % 100);
        const QByteArray dev = "/devices/pci0000:00/0000:00:14.0/usb1/" + port;
        const QByteArray serial = "SN" + QByteArray::number(10000 + i);
        if (i % 2 == 0) {
            const QByteArray tty = "ttyUSB" + QByteArray::number(i / 2);
            tree += "P: " + dev + "/" + port + ":1.0/" + tty + "/tty/" + tty + "\nN: " + tty +
                    "\nE: DEVNAME=/dev/" + tty + "\nE: SUBSYSTEM=tty\n\n";
            tree += "P: " + dev + "/" + port + ":1.0/" + tty +
                    "\nE: DRIVER=cp210x\nE: SUBSYSTEM=usb-serial\nA: port_number=0\n\n";
            tree += "P: " + dev + "/" + port +
                    ":1.0\nE: DEVTYPE=usb_interface\nE: DRIVER=cp210x\nE: SUBSYSTEM=usb\n"
                    "A: bInterfaceClass=ff\nA: bInterfaceNumber=00\n"
                    "L: driver=../../../../../../bus/usb/drivers/cp210x\n\n";
        } else {
            tree += "P: " + dev + "/" + port +
                    ":1.0\nE: DEVTYPE=usb_interface\nE: DRIVER=usbhid\nE: SUBSYSTEM=usb\n"
                    "A: bInterfaceClass=03\nA: bInterfaceNumber=00\n"
                    "L: driver=../../../../../../bus/usb/drivers/usbhid\n\n";
        }
        tree += "P: " + dev + "\nE: DEVTYPE=usb_device\nE: DRIVER=usb\nE: SUBSYSTEM=usb\n"
                "A: bDeviceClass=00\nA: bNumInterfaces= 1\nA: bcdDevice=0100\n"
                "A: idVendor=" + QByteArray(i % 2 == 0 ? "10c4" : "046d") +
                "\nA: idProduct=" + QByteArray(i % 2 == 0 ? "ea60" : "c52b") +
                "\nA: product=Device " + QByteArray::number(i) + "\nA: serial=" + serial + "\n\n";
    }
    Testbed tb;
    ASSERT_TRUE(tb.loadText(tree));
    Rig rig;
    QElapsedTimer t;
    t.start();
    rig.walk();
    const qint64 first = t.elapsed();
    ASSERT_EQ(rig.devices().presentDevices().size(), 200);
    ASSERT_EQ(rig.devices().comNameMap().size(), 100);

    constexpr int rounds = 3;
    t.restart();
    for (int i = 0; i < rounds; ++i)
        rig.walk();
    const double steady = double(t.elapsed()) / rounds;
    // umockdev wraps every file call of the process (path translation and a
    // signal mask change around each), which dominates this figure; the
    // host-store side and the walk of a real machine are timed below.
    std::cout << "[ bench    ] walk over 200 devices under umockdev: first " << first << " ms, then "
              << steady << " ms per walk\n";
    EXPECT_LT(steady, 5000.0);
}

namespace {
// A source that hands over a fixed list, as the udev source does after its scan.
class ListSource final : public DeviceSource {
public:
    QList<FoundDevice> found;
    void sync(HostStore& host) override
    {
        host.registry().update("HKLM", [&](RegHive& h) { syncFoundDevices(h, found, "udev"); });
    }
};
}  // namespace

// The host-store side of a walk over 200 devices (100 serial bridges, 100
// other devices): entering them, keeping their COM numbers, the snapshot.
TEST(DeviceWalkBench, HostSideOfAWalkOverTwoHundredDevices)
{
    qvn::testing::TempEnv env;
    HostStore host(env.hostRoot());
    ListSource source;
    QSet<QString> used;
    for (int i = 0; i < 200; ++i) {
        UsbDeviceInfo d;
        d.sysName = QStringLiteral("1-%1.%2").arg(1 + i / 100).arg(1 + i % 100);
        d.vid = i % 2 ? 0x046D : 0x10C4;
        d.pid = i % 2 ? 0xC52B : 0xEA60;
        d.serial = QStringLiteral("SN%1").arg(10000 + i);
        d.product = QStringLiteral("Device %1").arg(i);
        if (i % 2 == 0)
            d.interfaces = {{0, 0xFF, 0, "cp210x", {{QStringLiteral("/dev/ttyUSB%1").arg(i / 2), 0}}, false}};
        else
            d.interfaces = {{0, 0x03, 0, "usbhid", {}, false}};
        source.found += describeUsbDevice(d, used, [](const QString&) {
            return QPair<QString, QString>{"6.1.0-test", "9-29-2023"};
        });
    }
    host.devices().addSource(&source);
    QElapsedTimer t;
    t.start();
    host.devices().beginWalk();
    const qint64 first = t.elapsed();
    ASSERT_EQ(host.devices().presentDevices().size(), 200);
    constexpr int rounds = 20;
    t.restart();
    for (int i = 0; i < rounds; ++i)
        host.devices().beginWalk();
    const double steady = double(t.elapsed()) / rounds;
    std::cout << "[ bench    ] host side of a walk over 200 devices: first " << first << " ms, then "
              << steady << " ms per walk\n";
    EXPECT_LT(steady, 50.0);
}

// The walk of the machine the tests run on (read only; a host of its own).
TEST(DeviceWalkBench, WalkOfThisMachine)
{
    if (underUmockdev())
        GTEST_SKIP() << "runs on the real /sys";
    qvn::testing::TempEnv env;
    HostStore host(env.hostRoot());
    UdevDeviceSource source;
    host.devices().addSource(&source);
    host.devices().beginWalk();
    QElapsedTimer t;
    t.start();
    constexpr int rounds = 10;
    for (int i = 0; i < rounds; ++i)
        host.devices().beginWalk();
    const double steady = double(t.elapsed()) / rounds;
    std::cout << "[ bench    ] walk of this machine (" << host.devices().presentDevices().size()
              << " devices): " << steady << " ms per walk\n";
    EXPECT_LT(steady, 50.0);
}

TEST_F(UdevSource, WalksLookAtTheMachineAgainOnlyWhenAskedOrWhenTheHiveWasRewritten)
{
    auto tb = machineWith({"cp210x.umockdev"});
    Rig rig;
    rig.walk();
    ASSERT_EQ(rig.devices().presentDevices().size(), 1);
    const QString bridge = rig.devices().presentDevices().value(0);

    // A plain walk on an unchanged machine trusts the last scan...
    tb.reset();
    tb = machineWith({"cp210x.umockdev", "ublox-acm.umockdev"});
    rig.devices().beginWalk();
    EXPECT_EQ(rig.devices().presentDevices().size(), 1);
    // ...but a hive another program rewrote is mended from a new look at
    // the machine, which finds the receiver plugged in meanwhile.
    ASSERT_EQ(rig.host.registry().setValue("HKLM\\SYSTEM\\CurrentControlSet\\Enum\\" + bridge, "Present",
                                           RegValue::makeDWord(0)),
              winerr::Success);
    rig.devices().beginWalk();
    EXPECT_EQ(rig.devices().presentDevices().size(), 2);
    EXPECT_TRUE(rig.devices().presentDevices().contains(bridge));
}

TEST_F(UdevSource, ADevicePluggedInIsFoundByTheNextWalkOnItsEvent)
{
    Testbed tb;
    ASSERT_TRUE(tb.load("cp210x.umockdev"));
    Rig rig;
    rig.walk();
    ASSERT_EQ(rig.devices().presentDevices().size(), 1);
    // umockdev announces the devices it adds, as udevd does.
    ASSERT_TRUE(tb.load("ublox-acm.umockdev"));
    // The event may take a moment to reach the monitor.
    for (int i = 0; i < 100 && rig.devices().presentDevices().size() < 2; ++i) {
        QThread::msleep(20);
        rig.devices().beginWalk();
    }
    EXPECT_EQ(rig.devices().presentDevices().size(), 2);
    EXPECT_EQ(rig.devices().nodeForComName("COM2"), "/dev/ttyACM0");
}

TEST_F(UdevSource, AWalkThatFindsTheMachineAsTheHiveHoldsItTakesNoWriteLock)
{
    Testbed tb;
    ASSERT_TRUE(tb.load("composite.umockdev"));
    Rig rig;
    rig.walk();
    const QByteArray hive = QFile::encodeName(rig.host.registry().hiveFile("HKLM"));
    struct stat before{};
    ASSERT_EQ(::stat(hive.constData(), &before), 0);

    // Another reader holds the shared lock: a write would wait for it.
    const int fd = ::open(QFile::encodeName(rig.host.registry().directory() + "/.lock").constData(),
                          O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_SH), 0);
    auto walked = std::async(std::launch::async, [&] { rig.walk(); });
    const bool done = walked.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    ::close(fd);
    walked.wait();
    EXPECT_TRUE(done) << "the walk waited for the write lock";
    struct stat after{};
    ASSERT_EQ(::stat(hive.constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(rig.devices().presentDevices().size(), 3);
}

namespace {
const QString kBridge = QStringLiteral(R"(USB\VID_10C4&PID_EA60\0001)");
// The bridge of cp210x.umockdev: its USB device, interface, usb-serial port
// and tty, parents first.
const QByteArray kBridgeDevice = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2";
const QList<QByteArray> kBridgeTree = {kBridgeDevice, kBridgeDevice + "/1-2:1.0", kBridgeDevice + "/1-2:1.0/ttyUSB0",
                                       kBridgeDevice + "/1-2:1.0/ttyUSB0/tty/ttyUSB0"};

std::optional<quint32> presentValue(HostStore& host, const QString& id)
{
    const auto v = host.registry().value("HKLM\\SYSTEM\\CurrentControlSet\\Enum\\" + id, "Present");
    return v ? std::optional<quint32>(v->dword()) : std::nullopt;
}
}  // namespace

// VANTOR walks every second on what it scanned last; Caldera's refresh looks
// at the machine again. The bridge's sysfs entry goes before udevd hands on
// its events, and Caldera's refresh comes in between.
TEST_F(UdevSource, AWalkAfterAnotherProgramsRefreshWritesNothingItKnewBeforeIt)
{
    auto tb = machineWith({"cp210x.umockdev"});
    Rig vantor;
    vantor.devices().beginWalk();
    ASSERT_EQ(vantor.devices().presentDevices(), QStringList{kBridge});
    HostStore caldera(vantor.env.hostRoot());
    UdevDeviceSource calderaSource(UdevDeviceSource::Kernel{"6.1.0-test", "9-29-2023"});
    caldera.devices().addSource(&calderaSource);

    tb->remove(kBridgeDevice);
    caldera.devices().rescanSources();
    caldera.devices().beginWalk();
    ASSERT_EQ(presentValue(caldera, kBridge), 0u);
    ASSERT_FALSE(caldera.devices().comNameMap().contains("/dev/ttyUSB0"));

    vantor.devices().beginWalk();
    EXPECT_EQ(presentValue(vantor.host, kBridge), 0u);
    EXPECT_FALSE(vantor.devices().comNameMap().contains("/dev/ttyUSB0"));
    EXPECT_TRUE(vantor.devices().nodeForComName("COM1").isEmpty());
    EXPECT_EQ(vantor.port(kBridge), "COM1");  // still reserved for the bridge
}

// The kernel sends a device's remove event before its sysfs entry goes,
// children first; a walk may read the event while the device is still there.
TEST_F(UdevSource, ARemoveEventBeforeTheDeviceLeavesSysfsDoesNotKeepTheDeviceListed)
{
    auto tb = machineWith({"cp210x.umockdev"});
    Rig rig;
    rig.devices().beginWalk();
    ASSERT_EQ(rig.devices().nodeForComName("COM1"), "/dev/ttyUSB0");

    for (auto it = kBridgeTree.rbegin(); it != kBridgeTree.rend(); ++it) {
        tb->uevent(*it, "remove");
        rig.devices().beginWalk();
        tb->remove(*it);
    }
    rig.devices().beginWalk();
    EXPECT_EQ(presentValue(rig.host, kBridge), 0u);
    EXPECT_FALSE(rig.devices().comNameMap().contains("/dev/ttyUSB0"));
    // The walks after that are plain ones again and agree.
    for (int i = 0; i < 3; ++i)
        rig.devices().beginWalk();
    EXPECT_TRUE(rig.devices().presentDevices().isEmpty());

    // Only the tty's event came before it went: the port leaves the map.
    tb.reset();
    tb = machineWith({"cp210x.umockdev"});
    Rig again;
    again.devices().beginWalk();
    ASSERT_EQ(again.devices().nodeForComName("COM1"), "/dev/ttyUSB0");
    tb->uevent(kBridgeTree.last(), "remove");
    again.devices().beginWalk();
    tb->remove(kBridgeTree.last());
    again.devices().beginWalk();
    EXPECT_FALSE(again.devices().comNameMap().contains("/dev/ttyUSB0"));
    EXPECT_EQ(presentValue(again.host, kBridge), 1u);  // the bridge itself is still plugged in
}

// A hub with 100 bridges is unplugged: 300 remove events in the kernel's
// order (tty, interface, device of each bridge, each before its entry goes),
// read by walks as they come. umockdev's stand-in for the uevent socket holds
// no more than ten events, so a walk comes every ten (a real monitor's queue
// holds them all, or reports its overflow).
TEST_F(UdevSource, ABurstOfRemoveEventsLeavesNoDeviceListed)
{
    constexpr int bridges = 100;
    const QByteArray hub = "/devices/pci0000:00/0000:00:14.0/usb1/1-1";
    QByteArray tree = "P: " + hub + "\nE: DEVTYPE=usb_device\nE: DRIVER=usb\nE: SUBSYSTEM=usb\n"
                      "A: bDeviceClass=09\nA: bNumInterfaces= 1\nA: idVendor=05e3\nA: idProduct=0610\n\n";
    QList<QList<QByteArray>> removals;  // per bridge: tty, interface, device
    for (int i = 0; i < bridges; ++i) {
        const QByteArray port = "1-1." + QByteArray::number(i + 1);
        const QByteArray dev = hub + "/" + port;
        const QByteArray itf = dev + "/" + port + ":1.0";
        const QByteArray tty = "ttyUSB" + QByteArray::number(i);
        tree += "P: " + dev + "\nE: DEVTYPE=usb_device\nE: DRIVER=usb\nE: SUBSYSTEM=usb\n"
                "A: bDeviceClass=00\nA: bNumInterfaces= 1\nA: bcdDevice=0100\nA: idVendor=10c4\n"
                "A: idProduct=ea60\nA: serial=SN" + QByteArray::number(10000 + i) + "\n\n";
        tree += "P: " + itf + "\nE: DEVTYPE=usb_interface\nE: DRIVER=cp210x\nE: SUBSYSTEM=usb\n"
                "A: bInterfaceClass=ff\nA: bInterfaceNumber=00\n\n";
        tree += "P: " + itf + "/" + tty + "\nE: DRIVER=cp210x\nE: SUBSYSTEM=usb-serial\nA: port_number=0\n\n";
        tree += "P: " + itf + "/" + tty + "/tty/" + tty + "\nN: " + tty + "\nE: DEVNAME=/dev/" + tty +
                "\nE: SUBSYSTEM=tty\n\n";
        removals.append({"/sys" + itf + "/" + tty + "/tty/" + tty, "/sys" + itf, "/sys" + dev});
    }
    Testbed tb;
    ASSERT_TRUE(tb.loadText(tree));
    Rig rig;
    rig.walk();
    ASSERT_EQ(rig.devices().presentDevices().size(), bridges + 1);
    ASSERT_EQ(rig.devices().comNameMap().size(), bridges);

    int events = 0;
    for (const auto& bridge : removals) {
        for (const QByteArray& path : bridge) {
            tb.uevent(path, "remove");
            if (++events % 10 == 0)
                rig.devices().beginWalk();
            tb.remove(path);
        }
    }
    ASSERT_EQ(events, 300);
    rig.devices().beginWalk();
    EXPECT_EQ(rig.devices().presentDevices().size(), 1) << rig.devices().presentDevices().join(" | ").toStdString();
    EXPECT_TRUE(rig.devices().comNameMap().isEmpty());
}

// A same-size rewrite of the hive in place whose modification time is put
// back, as `cp -p` and `rsync -a` leave it.
TEST_F(UdevSource, AHiveRewrittenWithItsModificationTimePutBackIsNoticed)
{
    auto tb = machineWith({"cp210x.umockdev"});
    Rig rig;
    rig.walk();
    rig.devices().beginWalk();  // finds the hive as it wrote it
    ASSERT_EQ(presentValue(rig.host, kBridge), 1u);
    const QString hive = rig.host.registry().hiveFile("HKLM");
    const QByteArray path = QFile::encodeName(hive);
    struct stat before{};
    ASSERT_EQ(::stat(path.constData(), &before), 0);

    // File times move in clock ticks of some milliseconds.
    QThread::msleep(30);
    QFile f(hive);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    const QByteArray on = "\"Present\"=dword:00000001", off = "\"Present\"=dword:00000000";
    ASSERT_EQ(bytes.count(on), 1);
    bytes.replace(on, off);
    ASSERT_TRUE(f.seek(0));
    ASSERT_EQ(f.write(bytes), bytes.size());
    f.close();
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);
    struct stat after{};
    ASSERT_EQ(::stat(path.constData(), &after), 0);
    ASSERT_EQ(after.st_ino, before.st_ino);
    ASSERT_EQ(after.st_size, before.st_size);
    ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    ASSERT_EQ(presentValue(rig.host, kBridge), 0u);

    rig.devices().beginWalk();
    EXPECT_EQ(presentValue(rig.host, kBridge), 1u);
}

namespace {
// The packets the kernel dropped for the uevent sockets of this thread's
// network namespace that listen to a group.
qint64 ueventDrops()
{
    QFile f("/proc/thread-self/net/netlink");
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    qint64 drops = 0;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (const QByteArray& line : lines.mid(1)) {
        // sk Eth Pid Groups Rmem Wmem Dump Locks Drops Inode
        const QList<QByteArray> c = line.simplified().split(' ');
        if (c.size() >= 9 && c[1] == "15" && c[3].toUInt(nullptr, 16) != 0)
            drops += c[8].toLongLong();
    }
    return drops;
}
}  // namespace

// The monitor's socket is a real uevent socket of the kernel, in a network
// namespace of the test's own (so that nothing else hears the flood), made
// while no test bed is set: umockdev stands in for the uevent sockets of a
// process with a test bed with a Unix socket, which never overflows. A flood
// on its group fills the socket's queue until the kernel drops what follows,
// as a burst of events does on a busy machine, and the next receive fails with
// ENOBUFS. Needs root (a network namespace of its own, sending to a uevent
// group).
TEST_F(UdevSource, AMonitorOverflowMakesTheNextWalkLookAtTheMachine)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    const int home = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(home, 0);
    if (::unshare(CLONE_NEWNET) != 0) {
        ::close(home);
        GTEST_SKIP() << "no network namespace of its own: " << strerror(errno);
    }
    const auto back = qScopeGuard([home] {
        ::setns(home, CLONE_NEWNET);
        ::close(home);
    });

    const QByteArray bedDir = qgetenv("UMOCKDEV_DIR");
    qunsetenv("UMOCKDEV_DIR");
    auto rig = std::make_unique<Rig>();
    const int sender = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
    if (!bedDir.isNull())
        qputenv("UMOCKDEV_DIR", bedDir);
    ASSERT_GE(sender, 0) << strerror(errno);
    const auto closeSender = qScopeGuard([sender] { ::close(sender); });

    auto tb = machineWith({"cp210x.umockdev"});
    rig->devices().beginWalk();
    ASSERT_EQ(rig->devices().presentDevices().size(), 1);
    // A receiver is plugged in; its events are among those lost.
    ASSERT_TRUE(tb->load("ublox-acm.umockdev"));
    rig->devices().beginWalk();
    ASSERT_EQ(rig->devices().presentDevices().size(), 1);

    const QByteArray event("change@/devices/virtual/tty/flood\0ACTION=change\0DEVPATH=/devices/virtual/tty/flood\0"
                           "SUBSYSTEM=tty\0SEQNUM=1\0", 100);
    ASSERT_EQ(ueventDrops(), 0);
    for (int sent = 0; sent < 1000000 && ueventDrops() == 0; sent += 200) {
        for (int i = 0; i < 100; ++i) {
            for (quint32 group : {1u, 2u}) {  // the kernel's and udevd's
                sockaddr_nl to{};
                to.nl_family = AF_NETLINK;
                to.nl_groups = group;
                ::sendto(sender, event.constData(), size_t(event.size()), 0, reinterpret_cast<sockaddr*>(&to),
                         sizeof to);
            }
        }
    }
    ASSERT_GT(ueventDrops(), 0);

    rig->devices().beginWalk();
    EXPECT_EQ(rig->devices().presentDevices().size(), 2);
    EXPECT_EQ(rig->devices().nodeForComName("COM2"), "/dev/ttyACM0");
}

// The sync tells whether it changed the hive, so that an unchanged machine
// costs no write.
TEST(DeviceNaming, ASyncSaysWhetherItChangedTheHive)
{
    QSet<QString> used;
    UsbDeviceInfo d;
    d.sysName = "1-1";
    d.vid = 0x10C4;
    d.pid = 0xEA60;
    d.serial = "0001";
    d.product = "Bridge";
    d.interfaces = {{0, 0xFF, 0, "cp210x", {{"/dev/ttyUSB0", 0}}, false}};
    const QList<FoundDevice> found = describeUsbDevice(d, used, [](const QString&) {
        return QPair<QString, QString>{"6.1.0-test", "9-29-2023"};
    });
    RegHive h = RegHive::parse("REGEDIT4\r\n", "HKEY_LOCAL_MACHINE");
    EXPECT_TRUE(syncFoundDevices(h, found, "udev"));
    const QByteArray once = h.serialize();
    EXPECT_FALSE(syncFoundDevices(h, found, "udev"));
    EXPECT_EQ(h.serialize(), once);
    // Unplugged: it stays, not present, and leaves the COM name map.
    EXPECT_TRUE(syncFoundDevices(h, {}, "udev"));
    EXPECT_FALSE(syncFoundDevices(h, {}, "udev"));
    EXPECT_EQ(h.value(R"(HARDWARE\DEVICEMAP\SERIALCOMM)", "/dev/ttyUSB0"), std::nullopt);
}

// Naming rules that need no device tree.
TEST(DeviceNaming, SerialNumbersAndKernelDates)
{
    // Two devices with one serial number: the second is keyed by its port.
    UsbDeviceInfo a;
    a.sysName = "1-1";
    a.vid = 0x10C4;
    a.pid = 0xEA60;
    a.serial = "0001";
    a.interfaces = {{0, 0xFF, 0, "cp210x", {{"/dev/ttyUSB0", 0}}, false}};
    UsbDeviceInfo b = a;
    b.sysName = "1-3.4";
    QSet<QString> used;
    EXPECT_EQ(describeUsbDevice(a, used, {}).first().instanceId, R"(USB\VID_10C4&PID_EA60\0001)");
    const QString second = describeUsbDevice(b, used, {}).first().instanceId;
    EXPECT_TRUE(QRegularExpression(R"(^USB\\VID_10C4&PID_EA60\\5&[0-9A-F]{8}&0&4$)").match(second).hasMatch())
        << second.toStdString();
    // Stable: the same port gives the same id in the next walk.
    QSet<QString> next{R"(USB\VID_10C4&PID_EA60\0001)"};
    EXPECT_EQ(describeUsbDevice(b, next, {}).first().instanceId, second);

    for (const auto& [version, date] : std::vector<std::pair<QString, QString>>{
             {"#1 SMP PREEMPT_DYNAMIC Debian 6.1.55-1 (2023-09-29)", "9-29-2023"},
             {"#36-Ubuntu SMP PREEMPT_DYNAMIC Mon Apr  8 15:52:55 UTC 2024", "4-8-2024"},
             {"#1 SMP Tue Dec 31 23:59:01 2019", "12-31-2019"},
             {"#1 SMP", ""}}) {
        EXPECT_EQ(UdevDeviceSource::kernelDate(version).toStdString(), date.toStdString()) << version.toStdString();
    }
}
