#pragma once
// The boot loader of the maker's boards on USB: finding and opening it,
// setting up its pipes, and its command protocol (Identify, Write block,
// Finish). One BootLoaderDevice per scan of the firmware loader window.
//
// Calling order: FindDevicePath, OpenDevice, InitWinUsb, GetDeviceIds, then
// any number of UploadFirmware, then CloseDevice. Each step runs only when
// the one before returned true.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

namespace qvn {
class UsbService;
class UsbDevice;
}

namespace qvn::caldera {

struct FirmwareImage;

class BootLoaderDevice {
public:
    // usb may be null (no USB service): nothing is found then.
    explicit BootLoaderDevice(UsbService* usb);
    ~BootLoaderDevice();
    BootLoaderDevice(const BootLoaderDevice&) = delete;
    BootLoaderDevice& operator=(const BootLoaderDevice&) = delete;

    // True when at least one device with these ids is present; the one
    // enumerated last becomes DevicePath.
    bool FindDevicePath(std::uint16_t vendorId, std::uint16_t productId);
    bool OpenDevice();
    // Closes the device and releases its interface.
    void CloseDevice();
    // Claims the interface and classifies its pipes.
    bool InitWinUsb();

    bool WriteBulk(const QByteArray& bytes);
    // Reads one reply of up to 256 bytes; count is 0 unless bytes arrived.
    bool ReadBulk(QByteArray& buffer, int& count);
    bool SetBytePolicy(std::uint8_t pipe, std::uint32_t policy, std::uint8_t value);
    bool SetDwordPolicy(std::uint8_t pipe, std::uint32_t policy, std::uint32_t value);
    static bool PipeIsIn(std::uint8_t pipe) { return (pipe & 0x80) != 0; }
    static bool PipeIsOut(std::uint8_t pipe) { return (pipe & 0x80) == 0; }

    // The board's hardware id and firmware version; asked once, then
    // answered from the cache.
    bool GetDeviceIds(std::uint16_t& hardwareId, std::uint16_t& firmwareVersion);

    // Reads a firmware file whole (nothing is sent when it cannot be read),
    // then UploadImage.
    bool UploadFirmware(const QString& fileName, const std::function<void(int)>& progress);
    // Writes the image block by block, then sends Finish. The exchanges run
    // back to back on one worker thread; the calling thread processes events
    // meanwhile and gets progress (may be empty) with the percentage after
    // each accepted block, in order, before this returns.
    bool UploadImage(const FirmwareImage& firmware, const std::function<void(int)>& progress);

    // A percentage of done/total rounded to the nearest integer, an exact
    // half to the even neighbour.
    static int Percent(std::uint64_t done, std::uint64_t total);

    QString DevicePath;
    std::uint8_t BulkInPipe = 0;
    std::uint8_t BulkOutPipe = 0;
    std::uint8_t InterruptInPipe = 0;
    std::uint8_t InterruptOutPipe = 0;
    std::uint16_t FirmwareVersion = 0;
    std::uint16_t HardwareId = 0;

    static constexpr int ReplySize = 256;
    static constexpr int BlockSize = 32;
    static constexpr std::uint32_t PipeTimeoutMs = 2000;

private:
    bool writeImage(const FirmwareImage& firmware, const std::function<void(int)>& progress);

    UsbService* usb_;
    std::unique_ptr<UsbDevice> device_;  // the open device (FileHandle)
    bool initialized_ = false;           // the interface is claimed (WinUsbHandle)
};

}  // namespace qvn::caldera
