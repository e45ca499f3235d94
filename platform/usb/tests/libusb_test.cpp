// The libusb service against a hand-written device tree (umockdev): finding
// devices by their ids and opening them by path. Runs under umockdev-run,
// which preloads the library that redirects /sys and /dev.

#pragma push_macro("signals")
#undef signals
#include <umockdev.h>
#pragma pop_macro("signals")

#include <gtest/gtest.h>

#include <QByteArray>

#include "common/qvnconstants.h"
#include "platform/usb/libusbservice.h"

using namespace qvn;

namespace {

bool underUmockdev()
{
    return QByteArray(qgetenv("LD_PRELOAD")).contains("umockdev");
}

// A USB device node with its descriptors: one vendor-class interface with
// bulk and interrupt pipes both ways.
QByteArray usbDevice(int port, int devnum, std::uint16_t vid, std::uint16_t pid)
{
    const unsigned char device[] = {0x12, 0x01, 0x00, 0x02, 0, 0, 0, 0x40,
                                    std::uint8_t(vid), std::uint8_t(vid >> 8),
                                    std::uint8_t(pid), std::uint8_t(pid >> 8),
                                    0x00, 0x01, 1, 2, 0, 1};
    const unsigned char rest[] = {
        0x09, 0x02, 46, 0, 1, 1, 0, 0x80, 0x32,         // configuration
        0x09, 0x04, 0, 0, 4, 0xFF, 0, 0, 0,             // interface
        0x07, 0x05, 0x81, 0x02, 0x40, 0, 0,             // bulk in
        0x07, 0x05, 0x01, 0x02, 0x40, 0, 0,             // bulk out
        0x07, 0x05, 0x82, 0x03, 0x40, 0, 1,             // interrupt in
        0x07, 0x05, 0x02, 0x03, 0x40, 0, 1,             // interrupt out
    };
    const QByteArray descriptors =
        QByteArray(reinterpret_cast<const char*>(device), sizeof device) +
        QByteArray(reinterpret_cast<const char*>(rest), sizeof rest);
    const QByteArray node = QByteArray("bus/usb/001/") + QByteArray::number(devnum).rightJustified(3, '0');
    QByteArray t;
    t += "P: /devices/pci0000:00/0000:00:14.0/usb1/1-" + QByteArray::number(port) + "\n";
    t += "N: " + node + "\n";
    t += "E: DEVNAME=/dev/" + node + "\n";
    t += "E: DEVTYPE=usb_device\nE: DRIVER=usb\nE: SUBSYSTEM=usb\n";
    t += "A: busnum=1\nA: devnum=" + QByteArray::number(devnum) + "\nA: speed=12\n";
    t += "A: bConfigurationValue=1\n";
    t += "A: idVendor=" + QByteArray::number(vid, 16).rightJustified(4, '0') + "\n";
    t += "A: idProduct=" + QByteArray::number(pid, 16).rightJustified(4, '0') + "\n";
    t += "H: descriptors=" + descriptors.toHex() + "\n\n";
    return t;
}

}  // namespace

TEST(LibUsb, FindsDevicesByTheirIdsAndOpensThemByPath)
{
    if (!underUmockdev())
        GTEST_SKIP() << "needs umockdev-run";
    UMockdevTestbed* tb = umockdev_testbed_new();
    const QByteArray tree = usbDevice(3, 5, QVN_VENDOR_ID, QVN_PID_BOOTLOADER) +
                            usbDevice(4, 6, QVN_VENDOR_ID, QVN_PID_VANTOR) +
                            usbDevice(7, 12, QVN_VENDOR_ID, QVN_PID_BOOTLOADER);
    GError* error = nullptr;
    ASSERT_TRUE(umockdev_testbed_add_from_string(tb, tree.constData(), &error))
        << (error ? error->message : "");

    {
        LibUsbService usb;
        ASSERT_TRUE(usb.available());
        QStringList found = usb.findDevices(QVN_VENDOR_ID, QVN_PID_BOOTLOADER);
        found.sort();
        EXPECT_EQ(found, (QStringList{"/dev/bus/usb/001/005", "/dev/bus/usb/001/012"}));
        EXPECT_EQ(usb.findDevices(QVN_VENDOR_ID, QVN_PID_VANTOR), QStringList{"/dev/bus/usb/001/006"});
        EXPECT_TRUE(usb.findDevices(QVN_PID_BOOTLOADER, QVN_VENDOR_ID).isEmpty());

        std::unique_ptr<UsbDevice> dev = usb.open("/dev/bus/usb/001/012");
        ASSERT_TRUE(dev);
        // Nothing answers the kernel's interface calls here: the claim fails,
        // and so does everything that needs it.
        EXPECT_FALSE(dev->initialize());
        UsbInterfaceInfo info;
        EXPECT_FALSE(dev->queryInterfaceSettings(0, info));
        QByteArray reply;
        EXPECT_FALSE(dev->readPipe(0x81, 256, reply));
        EXPECT_FALSE(dev->writePipe(0x01, "x"));

        EXPECT_FALSE(usb.open("/dev/bus/usb/001/099"));
        EXPECT_FALSE(usb.open("../../etc/passwd"));
    }
    g_object_unref(tb);
}
