/*
 * Talks to a USB boot loader over a bulk pipe pair: finds and opens the device, maps its
 * endpoints, reads its identity, and writes a firmware image in fixed-size blocks. The expected
 * order is FindDevicePath, OpenDevice, then InitWinUsb; WriteBulk and ReadBulk do nothing until
 * initialization has succeeded. Each request is one command byte plus data, and the loader answers
 * with one reply packet. UploadImage runs the block loop on a worker thread when called from the
 * application thread and passes its progress back as queued calls.
 */
#include "diagnostics/firmware/bootloaderdevice.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <cstring>
#include <limits>
#include <thread>

#include "diagnostics/firmware/firmwarefile.h"
#include "platform/usb/usbservice.h"
#include "platform/wait.h"

namespace qvn::caldera {

namespace {
// Each command and reply starts with one of these codes as its first byte.
constexpr char CmdIdentify = 0x02;
constexpr char ReplyIdentify = 0x03;
constexpr char CmdWriteBlock = 0x04;
constexpr char ReplyAccepted = 0x01;
constexpr char CmdFinish = 0x05;

// Writes v little-endian into four existing bytes starting at index at. The array must already be
// long enough.
void putLe32(QByteArray& b, int at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}

std::uint16_t le16(const QByteArray& b, int at)
{
    return std::uint16_t(std::uint8_t(b.at(at)) | (std::uint8_t(b.at(at + 1)) << 8));
}
}  // namespace

BootLoaderDevice::BootLoaderDevice(UsbService* usb) : usb_(usb) {}

BootLoaderDevice::~BootLoaderDevice() = default;

bool BootLoaderDevice::FindDevicePath(std::uint16_t vendorId, std::uint16_t productId)
{
    if (!usb_)
        return false;
    const QStringList paths = usb_->findDevices(vendorId, productId);
    if (paths.isEmpty())
        return false;
    // When several devices match, the last path reported is used.
    DevicePath = paths.last();
    return true;
}

bool BootLoaderDevice::OpenDevice()
{
    if (!usb_ || DevicePath.isEmpty())
        return false;
    device_ = usb_->open(DevicePath);
    return device_ != nullptr;
}

void BootLoaderDevice::CloseDevice()
{
    device_.reset();
    initialized_ = false;
}

bool BootLoaderDevice::InitWinUsb()
{
    if (!device_ || !device_->initialize())
        return false;
    initialized_ = true;

    UsbInterfaceInfo info;
    if (!device_->queryInterfaceSettings(0, info))
        return false;
    for (int i = 0; i < info.numEndpoints; ++i) {
        UsbPipeInfo pipe;
        if (!device_->queryPipe(0, std::uint8_t(i), pipe))
            return false;
        std::uint8_t* slot = nullptr;
        // The pipe's direction decides which of the in and out members it fills. Pipes that are
        // neither bulk nor interrupt keep no slot and get no policies.
        if (pipe.type == UsbPipeType::Bulk)
            slot = PipeIsIn(pipe.id) ? &BulkInPipe : &BulkOutPipe;
        else if (pipe.type == UsbPipeType::Interrupt)
            slot = PipeIsIn(pipe.id) ? &InterruptInPipe : &InterruptOutPipe;
        if (!slot)
            continue;
        *slot = pipe.id;
        SetBytePolicy(pipe.id, usbpolicy::IgnoreShortPackets, 0);
        SetDwordPolicy(pipe.id, usbpolicy::PipeTransferTimeout, PipeTimeoutMs);
    }
    return true;
}

bool BootLoaderDevice::WriteBulk(const QByteArray& bytes)
{
    return device_ && initialized_ && device_->writePipe(BulkOutPipe, bytes);
}

bool BootLoaderDevice::ReadBulk(QByteArray& buffer, int& count)
{
    // The outputs are reset first, so a failed read reports a count of 0 and an empty buffer.
    count = 0;
    buffer.clear();
    if (!device_ || !initialized_ || !device_->readPipe(BulkInPipe, ReplySize, buffer))
        return false;
    count = int(buffer.size());
    return true;
}

bool BootLoaderDevice::SetBytePolicy(std::uint8_t pipe, std::uint32_t policy, std::uint8_t value)
{
    return device_ && device_->setPipePolicy(pipe, policy, value);
}

bool BootLoaderDevice::SetDwordPolicy(std::uint8_t pipe, std::uint32_t policy, std::uint32_t value)
{
    return device_ && device_->setPipePolicy(pipe, policy, value);
}

bool BootLoaderDevice::GetDeviceIds(std::uint16_t& hardwareId, std::uint16_t& firmwareVersion)
{
    // The cached identity is used only when both values are nonzero; otherwise the device is asked
    // again.
    if (HardwareId != 0 && FirmwareVersion != 0) {
        hardwareId = HardwareId;
        firmwareVersion = FirmwareVersion;
        return true;
    }
    WriteBulk(QByteArray(1, CmdIdentify));  // the reply decides
    QByteArray reply;
    int count = 0;
    ReadBulk(reply, count);
    // Reply layout: the reply code, then the hardware id at bytes 1 and 2 and the firmware version
    // at bytes 3 and 4, each little-endian.
    if (count < 5 || reply.at(0) != ReplyIdentify)
        return false;
    HardwareId = le16(reply, 1);
    FirmwareVersion = le16(reply, 3);
    hardwareId = HardwareId;
    firmwareVersion = FirmwareVersion;
    return true;
}

int BootLoaderDevice::Percent(std::uint64_t done, std::uint64_t total)
{
    if (total == 0)
        return 0;
    const std::uint64_t scaled = done * 100;
    std::uint64_t q = scaled / total;
    const std::uint64_t twiceRest = (scaled % total) * 2;
    // Rounds half to even. For example, done 1 of total 8 gives 100 / 8 = 12 with twice the rest 8
    // equal to total; 12 is even, so the result stays 12. Done 3 of 8 gives 37 and becomes 38.
    if (twiceRest > total || (twiceRest == total && (q & 1)))
        ++q;
    return int(q);
}

bool BootLoaderDevice::UploadFirmware(const QString& fileName, const std::function<void(int)>& progress)
{
    QString error;
    const std::optional<FirmwareImage> firmware = ReadFirmwareFile(fileName, &error);
    if (!firmware)
        return false;  // nothing is sent
    return UploadImage(*firmware, progress);
}

bool BootLoaderDevice::UploadImage(const FirmwareImage& firmware, const std::function<void(int)>& progress)
{
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object, or off the application thread, the image is written directly
    // and the progress callback runs on the caller's thread.
    if (!app || QThread::currentThread() != app->thread())
        return writeImage(firmware, progress);

    // Progress and the end reach this thread as queued calls on one
    // receiver, so they arrive in the order the worker made them.
    QObject receiver;
    bool ended = false;
    bool result = false;
    std::thread worker([&] {
        const bool ok = writeImage(firmware, [&receiver, &progress](int percent) {
            QMetaObject::invokeMethod(
                &receiver, [&progress, percent] {
                    if (progress)
                        progress(percent);
                },
                Qt::QueuedConnection);
        });
        QMetaObject::invokeMethod(
            &receiver, [&ended, &result, ok] {
                result = ok;
                ended = true;
            },
            Qt::QueuedConnection);
    });
    // Queued calls reach the receiver only while this thread dispatches events, and the lambdas
    // refer to locals here. join must therefore come before this frame, and with it receiver,
    // ends.
    waitFor(std::numeric_limits<int>::max(), [&] { return ended; });
    worker.join();
    // A wait ended early (the program quitting) still hands over the rest.
    QCoreApplication::sendPostedEvents(&receiver, QEvent::MetaCall);
    return result;
}

bool BootLoaderDevice::writeImage(const FirmwareImage& firmware, const std::function<void(int)>& progress)
{
    const QByteArray& image = firmware.image;
    const std::uint64_t total = std::uint64_t(image.size());

    std::uint32_t address = 0;
    int failures = 0;
    for (;;) {
        // A refused block goes again, same bytes under the same address.
        const qsizetype blockBytes = std::min<qsizetype>(BlockSize, image.size() - qsizetype(address));
        // An empty image ends at once with success, so only the finish command is sent.
        if (blockBytes <= 0) {  // end of the image
            failures = 0;
            break;
        }
        QByteArray command(5 + BlockSize, '\0');
        command[0] = CmdWriteBlock;
        putLe32(command, 1, address);
        std::memcpy(command.data() + 5, image.constData() + address, size_t(blockBytes));
        WriteBulk(command);  // always 37 bytes; a short block padded with zeros
        QByteArray reply;
        int count = 0;
        const bool accepted = ReadBulk(reply, count) && count >= 1 && reply.at(0) == ReplyAccepted;
        if (accepted) {
            address += std::uint32_t(blockBytes);
            if (progress)
                progress(Percent(address, total));
            failures = 0;
        } else {
            ++failures;
        }
        // Four refusals in a row of the same block abort the upload with a failed result.
        if (failures == 4)
            break;
        // A refused short block is retried like any other. When the image ends on a full block,
        // the next pass finds no bytes left and ends through the branch above.
        if (blockBytes < BlockSize && failures == 0)
            break;  // an accepted short block was the last
    }
    const bool result = failures == 0;

    // The finish command carries two bytes from the image header and is sent whether or not every
    // block was accepted.
    QByteArray finish(3, '\0');
    finish[0] = CmdFinish;
    finish[1] = char(firmware.header.finish1);
    finish[2] = char(firmware.header.finish2);
    WriteBulk(finish);
    QByteArray reply;
    int count = 0;
    ReadBulk(reply, count);  // not evaluated
    return result;
}

}  // namespace qvn::caldera
