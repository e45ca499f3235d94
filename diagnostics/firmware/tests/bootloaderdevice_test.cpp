/*
 * Tests BootLoaderDevice against a fake USB bus and a simulated boot loader. Bench wires one
 * simulated device, a BootLoaderDevice taken through connection, and a temporary folder for
 * firmware files. Each case builds a new Bench, so the simulator's recorded commands, memory and
 * counters start empty. The tests cover device selection, pipe classification and policies, the
 * Identify reply rules and cache, upload block by block with padding, resend limits and Finish,
 * refusal of files that cannot be used, and Percent's rounding.
 */
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "diagnostics/firmware/tests/firmwarefixtures.h"
#include "diagnostics/firmware/bootloaderdevice.h"
#include "common/qvnconstants.h"
#include "platform/usb/fakeusb.h"
#include "testing/bootloadersim/bootloadersim.h"

using namespace qvn;
using namespace qvn::caldera;
using qvn::testing::BootLoaderSim;

namespace {

// A boot loader on the fake USB bus and a BootLoaderDevice taken through the
// scan steps up to (not including) identification.
struct Bench {
    // Members are built in declaration order, and each initializer uses the ones above it: the
    // node needs usb, the simulator needs the node, and the device needs usb.
    FakeUsbService usb;
    FakeUsbNode* node = usb.addDevice(QVN_VENDOR_ID, QVN_PID_BOOTLOADER);
    // Hardware id 0x1043 and version 0x0105 are what the "own reply" case expects back.
    BootLoaderSim sim{*node, 0x1043, 0x0105};
    BootLoaderDevice dev{&usb};
    QTemporaryDir dir;

    // Stops at the first failing step, as the window's scan does.
    bool connect()
    {
        return dev.FindDevicePath(QVN_VENDOR_ID, QVN_PID_BOOTLOADER) && dev.OpenDevice() &&
               dev.InitWinUsb();
    }
    QString file(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        // A failed write is reported but the path is still returned, so the test goes on and fails
        // later.
        EXPECT_TRUE(qvn::testing::writeFile(path, bytes));
        return path;
    }
};

// The expected Write block command is 37 bytes: 0x04, the address in four little-endian bytes,
// then 32 data bytes. Address 32 gives bytes 20 00 00 00. Data shorter than 32 bytes leaves the
// zeros after it, which is the padding of a short last block.
QByteArray blockCommand(std::uint32_t address, const QByteArray& data)
{
    QByteArray c(37, '\0');
    c[0] = 0x04;
    for (int i = 0; i < 4; ++i)
        c[1 + i] = char((address >> (8 * i)) & 0xFF);
    c.replace(5, data.size(), data);
    return c;
}

}  // namespace

// Of two matching boot loaders only the one added last is opened. A node with vendor and product
// ids swapped does not match. An unknown product id, a null service and a stopped service all find
// nothing.
TEST(UsbDevice, TheBootLoaderEnumeratedLastIsOpened)
{
    FakeUsbService usb;
    usb.addDevice(QVN_VENDOR_ID, QVN_PID_VANTOR);
    FakeUsbNode* first = usb.addDevice(QVN_VENDOR_ID, QVN_PID_BOOTLOADER);
    FakeUsbNode* second = usb.addDevice(QVN_VENDOR_ID, QVN_PID_BOOTLOADER);
    usb.addDevice(QVN_PID_BOOTLOADER, QVN_VENDOR_ID);  // ids swapped: not ours

    BootLoaderDevice dev(&usb);
    ASSERT_TRUE(dev.FindDevicePath(QVN_VENDOR_ID, QVN_PID_BOOTLOADER));
    EXPECT_EQ(dev.DevicePath, second->path);
    ASSERT_TRUE(dev.OpenDevice());
    EXPECT_EQ(first->openHandles, 0);
    EXPECT_EQ(second->openHandles, 1);
    dev.CloseDevice();
    EXPECT_EQ(second->openHandles, 0);

    BootLoaderDevice none(&usb);
    EXPECT_FALSE(none.FindDevicePath(QVN_VENDOR_ID, 0x0E00));
    EXPECT_FALSE(none.OpenDevice());  // no path found
    BootLoaderDevice withoutUsb(nullptr);
    EXPECT_FALSE(withoutUsb.FindDevicePath(QVN_VENDOR_ID, QVN_PID_BOOTLOADER));
    usb.started = false;
    BootLoaderDevice stopped(&usb);
    EXPECT_FALSE(stopped.FindDevicePath(QVN_VENDOR_ID, QVN_PID_BOOTLOADER));
}

// The expected ids show the node's own pipes 0x81, 0x01, 0x82 and 0x02. The later bulk IN pipe
// 0x84 takes the place of 0x81, and all five non-isochronous pipes get both policies.
TEST(UsbDevice, PipeSetUpClassifiesPipesAndSetsTheirPolicies)
{
    Bench b;
    // An isochronous pipe is skipped; a later bulk IN pipe replaces the first.
    b.node->pipes.append({UsbPipeType::Isochronous, 0x83, 64, 1});
    b.node->pipes.append({UsbPipeType::Bulk, 0x84, 64, 0});
    ASSERT_TRUE(b.connect());
    EXPECT_EQ(b.dev.BulkInPipe, 0x84);
    EXPECT_EQ(b.dev.BulkOutPipe, 0x01);
    EXPECT_EQ(b.dev.InterruptInPipe, 0x82);
    EXPECT_EQ(b.dev.InterruptOutPipe, 0x02);
    for (std::uint8_t pipe : {0x81, 0x01, 0x82, 0x02, 0x84}) {
        const auto& p = b.node->policies[pipe];
        EXPECT_EQ(p.at(usbpolicy::IgnoreShortPackets), 0u) << int(pipe);
        EXPECT_EQ(p.at(usbpolicy::PipeTransferTimeout), 2000u) << int(pipe);
    }
    EXPECT_EQ(b.node->policies.count(0x83), 0u);
}

TEST(UsbDevice, PipeSetUpFailures)
{
    // Open and init results per failure. When open fails, init fails too. A node with no endpoints
    // still claims its interface, so init succeeds.
    struct Case {
        const char* name;
        std::function<void(FakeUsbNode&)> arrange;
        bool open;
        bool init;
    } cases[] = {
        {"open refused", [](FakeUsbNode& n) { n.openFails = true; }, false, false},
        {"claim refused", [](FakeUsbNode& n) { n.initializeFails = true; }, true, false},
        {"interface query", [](FakeUsbNode& n) { n.interfaceQueryFails = true; }, true, false},
        {"third pipe query", [](FakeUsbNode& n) { n.pipeQueryFailsAt = 2; }, true, false},
        {"no endpoints", [](FakeUsbNode& n) { n.pipes.clear(); }, true, true},
    };
    for (const Case& c : cases) {
        Bench b;
        c.arrange(*b.node);
        ASSERT_TRUE(b.dev.FindDevicePath(QVN_VENDOR_ID, QVN_PID_BOOTLOADER)) << c.name;
        EXPECT_EQ(b.dev.OpenDevice(), c.open) << c.name;
        EXPECT_EQ(b.dev.InitWinUsb(), c.init) << c.name;
    }
}

TEST(UsbDevice, IdentifyRepliesAndTheCache)
{
    // Identify sends the single byte 0x02. The reply must start with 0x03 and hold at least five
    // bytes; bytes 1 and 2 are the hardware id and bytes 3 and 4 the version, both little-endian.
    // "0301200a02ffff" gives 0x2001 and 0x020A, and extra bytes are ignored. Failures leave both
    // fields at 0.
    struct Case {
        const char* name;
        std::optional<QByteArray> reply;  // nullopt: the simulator's own
        bool silent;
        bool ok;
        std::uint16_t hw, fw;
    } cases[] = {
        {"own reply", std::nullopt, false, true, 0x1043, 0x0105},
        {"longer reply", QByteArray::fromHex("0301200a02ffff"), false, true, 0x2001, 0x020A},
        {"four bytes", QByteArray::fromHex("03012002"), false, false, 0, 0},
        {"wrong first byte", QByteArray::fromHex("020120020a"), false, false, 0, 0},
        {"no reply", std::nullopt, true, false, 0, 0},
    };
    for (const Case& c : cases) {
        Bench b;
        b.sim.identifyReply = c.reply;
        b.sim.silent = c.silent;
        ASSERT_TRUE(b.connect()) << c.name;
        std::uint16_t hw = 0, fw = 0;
        EXPECT_EQ(b.dev.GetDeviceIds(hw, fw), c.ok) << c.name;
        EXPECT_EQ(b.sim.commands, QList<QByteArray>{QByteArray(1, 0x02)}) << c.name;
        EXPECT_EQ(b.dev.HardwareId, c.hw) << c.name;
        EXPECT_EQ(b.dev.FirmwareVersion, c.fw) << c.name;
        if (c.ok) {
            EXPECT_EQ(hw, c.hw);
            EXPECT_EQ(fw, c.fw);
            // Answered from the cache from now on.
            std::uint16_t hw2 = 0, fw2 = 0;
            EXPECT_TRUE(b.dev.GetDeviceIds(hw2, fw2));
            EXPECT_EQ(hw2, c.hw);
            // The second call sent nothing: the simulator counted one Identify.
            EXPECT_EQ(b.sim.identifyCount, 1);
        }
    }
}

TEST(UsbDevice, UploadWritesTheImageBlockByBlockThenFinishes)
{
    // The block count is the image length divided by 32, rounded up: 100005 bytes give 3126
    // blocks. Progress is the share of bytes written: 40 bytes give 32/40 = 80, then 100.
    struct Case {
        int imageLength;
        int blocks;
        QList<int> progress;  // empty: not checked
    } cases[] = {
        {0, 0, {}},             // header only: Finish alone
        {40, 2, {80, 100}},     // a short last block, padded
        {64, 2, {50, 100}},     // a multiple of 32: the next read finds the end
        {31, 1, {100}},
        {100005, 3126, {}},     // large and odd
    };
    for (const Case& c : cases) {
        Bench b;
        ASSERT_TRUE(b.connect());
        const QByteArray image = qvn::testing::firmwareImage(c.imageLength);
        const QString path =
            b.file("fw.bin", qvn::testing::firmwareHeader(0x1043, 1, 6, 0x12, 0x34) + image);
        QList<int> progress;
        EXPECT_TRUE(b.dev.UploadFirmware(path, [&](int p) { progress.append(p); })) << c.imageLength;

        ASSERT_EQ(b.sim.commands.size(), c.blocks + 1) << c.imageLength;
        for (int i = 0; i < c.blocks; ++i)
            ASSERT_EQ(b.sim.commands.at(i), blockCommand(32 * i, image.mid(32 * i, 32)))
                << c.imageLength << " block " << i;
        EXPECT_EQ(b.sim.memory.left(c.imageLength), image);
        // Finish is 0x05 followed by the header's two finish bytes, 0x12 and 0x34.
        EXPECT_EQ(b.sim.finish, QByteArray::fromHex("051234")) << c.imageLength;
        EXPECT_EQ(progress.size(), c.blocks);
        if (!c.progress.isEmpty()) {
            EXPECT_EQ(progress, c.progress) << c.imageLength;
        }
        if (c.blocks > 0) {
            EXPECT_EQ(progress.last(), 100);
        }
    }
}

TEST(UsbDevice, UploadWithoutProgressCallback)
{
    Bench b;
    ASSERT_TRUE(b.connect());
    const QString path = b.file("fw.bin", qvn::testing::firmwareHeader(1, 1, 0) + "abc");
    // An empty callback is allowed; the upload still completes.
    EXPECT_TRUE(b.dev.UploadFirmware(path, {}));
    EXPECT_EQ(b.sim.memory.left(3), "abc");
}

TEST(UsbDevice, RefusedBlocksAreSentAgainUpToFourTimes)
{
    const QByteArray image = qvn::testing::firmwareImage(96);
    // A block is sent at most four times. Four refusals of address 32 stop the upload before 64.
    // The last progress is then 32/96, about 33.3, rounded to 33. Finish is still sent.
    struct Case {
        int refusals;  // of the block at address 32
        bool ok;
        QList<std::uint32_t> addresses;
    } cases[] = {
        {1, true, {0, 32, 32, 64}},
        {3, true, {0, 32, 32, 32, 32, 64}},
        {4, false, {0, 32, 32, 32, 32}},
    };
    for (const Case& c : cases) {
        Bench b;
        ASSERT_TRUE(b.connect());
        b.sim.refuse = [&](std::uint32_t address, int attempt) {
            return address == 32 && attempt <= c.refusals;
        };
        const QString path = b.file("fw.bin", qvn::testing::firmwareHeader(1, 1, 0, 7, 8) + image);
        QList<int> progress;
        EXPECT_EQ(b.dev.UploadFirmware(path, [&](int p) { progress.append(p); }), c.ok) << c.refusals;
        EXPECT_EQ(b.sim.blockAddresses, c.addresses) << c.refusals;
        // Each resend carries the same bytes.
        for (int i = 1; i < b.sim.commands.size() - 1; ++i)
            if (b.sim.blockAddresses.at(i) == 32) {
                EXPECT_EQ(b.sim.commands.at(i), blockCommand(32, image.mid(32, 32)));
            }
        EXPECT_EQ(b.sim.finish, QByteArray::fromHex("050708")) << c.refusals;
        EXPECT_EQ(progress.last(), c.ok ? 100 : 33) << c.refusals;
    }
}

TEST(UsbDevice, UploadOfAFileThatCannotBeUsedSendsNothing)
{
    Bench b;
    ASSERT_TRUE(b.connect());
    // An empty file, a 15-byte file, a missing file and a folder are all refused before any
    // command reaches the simulator.
    const QString cases[] = {
        b.file("empty.bin", {}),
        b.file("short.bin", qvn::testing::firmwareHeader(0x1043, 1, 0).left(15)),
        b.dir.filePath("missing.bin"),
        b.dir.path(),  // a folder
    };
    for (const QString& path : cases) {
        EXPECT_FALSE(b.dev.UploadFirmware(path, {})) << path.toStdString();
        EXPECT_TRUE(b.sim.commands.isEmpty()) << path.toStdString();
    }
}

TEST(UsbDevice, UploadWithoutReplyFailsAfterFourTries)
{
    Bench b;
    ASSERT_TRUE(b.connect());
    b.sim.silent = true;
    const QString path = b.file("fw.bin", qvn::testing::firmwareHeader(1, 1, 0) + "x");
    EXPECT_FALSE(b.dev.UploadFirmware(path, {}));
    // With no reply, block 0 is sent four times and the upload fails; Finish is still sent.
    EXPECT_EQ(b.sim.blockAddresses, (QList<std::uint32_t>{0, 0, 0, 0}));
    ASSERT_TRUE(b.sim.finish.has_value());
}

TEST(UsbDevice, PercentRoundsHalvesToEven)
{
    // Exact halves round to the even neighbour: 1/8 = 12.5 gives 12, 3/8 = 37.5 gives 38, 1/200 =
    // 0.5 gives 0, 3/200 = 1.5 gives 2 and 5/200 = 2.5 gives 2. Totals above 32 bits round to 100
    // without overflow, and 0/0 gives 0.
    struct Case {
        std::uint64_t done, total;
        int want;
    } cases[] = {
        {0, 40, 0}, {32, 40, 80}, {40, 40, 100}, {1, 8, 12},  {3, 8, 38},
        {1, 200, 0}, {3, 200, 2}, {5, 200, 2},   {2, 3, 67},  {1, 3, 33},
        {4294967295u, 4294967296u, 100}, {0, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BootLoaderDevice::Percent(c.done, c.total), c.want) << c.done << "/" << c.total;
}
