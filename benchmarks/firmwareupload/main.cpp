// Firmware upload: the loader's upload of a 64 KiB image against a bare
// loop doing the same block exchanges with the same boot-loader model, and
// against the earlier way of a thread started and waited for per transfer.
//
// The boot loader is the test simulator behind the fake USB service, made
// to take a fixed time per block exchange (default 1000 us, as a full-speed
// bulk write and its reply take on a real board). Usage:
//   bench_firmwareupload [image KiB] [microseconds per exchange]

#include <QCoreApplication>
#include <QElapsedTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "common/qvnconstants.h"
#include "diagnostics/firmware/firmwarefile.h"
#include "diagnostics/firmware/bootloaderdevice.h"
#include "platform/usb/fakeusb.h"
#include "platform/wait.h"
#include "testing/bootloadersim/bootloadersim.h"

using namespace qvn;
using namespace qvn::caldera;

namespace {

struct Board {
    FakeUsbService usb;
    FakeUsbNode* node = usb.addDevice(QVN_VENDOR_ID, QVN_PID_BOOTLOADER);
    testing::BootLoaderSim sim{*node, 0x1043, 0x0105};

    explicit Board(int exchangeUs)
    {
        auto inner = node->onWrite;
        node->onWrite = [inner, exchangeUs](std::uint8_t pipe, const QByteArray& data) {
            if (data.size() == 37)
                std::this_thread::sleep_for(std::chrono::microseconds(exchangeUs));
            return inner(pipe, data);
        };
    }
};

QByteArray blockCommand(std::uint32_t address, const QByteArray& image)
{
    QByteArray c(37, '\0');
    c[0] = 0x04;
    for (int i = 0; i < 4; ++i)
        c[1 + i] = char((address >> (8 * i)) & 0xFF);
    const QByteArray data = image.mid(address, 32);
    std::copy(data.begin(), data.end(), c.begin() + 5);
    return c;
}

// The same exchanges, each transfer called straight on this thread.
double bareLoop(const FirmwareImage& fw, int exchangeUs)
{
    Board b(exchangeUs);
    auto dev = b.usb.open(b.usb.findDevices(QVN_VENDOR_ID, QVN_PID_BOOTLOADER).last());
    dev->initialize();
    QElapsedTimer t;
    t.start();
    QByteArray reply;
    for (std::uint32_t a = 0; a < std::uint32_t(fw.image.size()); a += 32) {
        dev->writePipe(testing::BootLoaderSim::BulkOut, blockCommand(a, fw.image));
        dev->readPipe(testing::BootLoaderSim::BulkIn, 256, reply);
    }
    dev->writePipe(testing::BootLoaderSim::BulkOut, QByteArray::fromHex("050000"));
    dev->readPipe(testing::BootLoaderSim::BulkIn, 256, reply);
    return t.nsecsElapsed() / 1e9;
}

// The earlier transfer path: every transfer on a thread of its own, the
// window's thread waiting for it in its event loop.
double threadPerTransfer(const FirmwareImage& fw, int exchangeUs)
{
    Board b(exchangeUs);
    auto dev = b.usb.open(b.usb.findDevices(QVN_VENDOR_ID, QVN_PID_BOOTLOADER).last());
    dev->initialize();
    const auto onThread = [](const std::function<void()>& call) {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            call();
            done = true;
            QMetaObject::invokeMethod(QCoreApplication::instance(), [] { pokeWaits(); },
                                      Qt::QueuedConnection);
        });
        waitFor(3000, [&] { return done.load(); });
        worker.join();
    };
    QElapsedTimer t;
    t.start();
    QByteArray reply;
    for (std::uint32_t a = 0; a < std::uint32_t(fw.image.size()); a += 32) {
        onThread([&] { dev->writePipe(testing::BootLoaderSim::BulkOut, blockCommand(a, fw.image)); });
        onThread([&] { dev->readPipe(testing::BootLoaderSim::BulkIn, 256, reply); });
        QCoreApplication::processEvents();
    }
    return t.nsecsElapsed() / 1e9;
}

// The loader's own upload.
double loaderUpload(const FirmwareImage& fw, int exchangeUs, int* lastPercent)
{
    Board b(exchangeUs);
    BootLoaderDevice dev(&b.usb);
    std::uint16_t hw = 0;
    std::uint16_t version = 0;
    if (!dev.FindDevicePath(QVN_VENDOR_ID, QVN_PID_BOOTLOADER) || !dev.OpenDevice() ||
        !dev.InitWinUsb() || !dev.GetDeviceIds(hw, version))
        return -1;
    QElapsedTimer t;
    t.start();
    const bool ok = dev.UploadImage(fw, [&](int p) { *lastPercent = p; });
    const double s = t.nsecsElapsed() / 1e9;
    if (!ok || b.sim.memory.left(fw.image.size()) != fw.image)
        return -1;
    return s;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int kib = argc > 1 ? std::atoi(argv[1]) : 64;
    const int exchangeUs = argc > 2 ? std::atoi(argv[2]) : 1000;

    FirmwareImage fw;
    fw.image.resize(kib * 1024);
    for (qsizetype i = 0; i < fw.image.size(); ++i)
        fw.image[i] = char((i * 7 + 1) & 0xFF);
    const int blocks = int((fw.image.size() + 31) / 32);

    std::printf("firmware upload: %d KiB image, %d blocks, %d us per block exchange\n", kib, blocks,
                exchangeUs);
    const double bare = bareLoop(fw, exchangeUs);
    int percent = 0;
    const double upload = loaderUpload(fw, exchangeUs, &percent);
    const double perTransfer = threadPerTransfer(fw, exchangeUs);
    if (upload < 0) {
        std::printf("the upload failed\n");
        return 1;
    }
    std::printf("  bare loop                    %7.3f s  %6.1f us/block\n", bare, bare * 1e6 / blocks);
    std::printf("  loader upload (one worker)   %7.3f s  %6.1f us/block  ratio %.3f  (last progress %d %%)\n",
                upload, upload * 1e6 / blocks, upload / bare, percent);
    std::printf("  thread per transfer (before) %7.3f s  %6.1f us/block  ratio %.3f\n", perTransfer,
                perTransfer * 1e6 / blocks, perTransfer / bare);
    return 0;
}
