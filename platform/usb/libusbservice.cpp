/*
 * Provides the USB service over libusb. Finding a device builds a fresh libusb device list,
 * matches it by descriptor ids and names it by bus number and address; opening enumerates again,
 * matches that name and wraps the handle in a LibUsbDevice. A device must be initialized first,
 * which claims interface 0 of the active configuration and records the type of every endpoint.
 * Until then claimed_ is -1 and the queries and transfers fail. Transfers use a per-endpoint
 * time-out set by setPipePolicy. On the application's thread they run on a worker thread while
 * this thread waits in waitFor.
 */
#include "platform/usb/libusbservice.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <climits>
#include <libusb.h>
#include <map>
#include <thread>

#include "platform/wait.h"

namespace qvn {

namespace {

// "%03u" pads both numbers: bus 1, address 12 gives "/dev/bus/usb/001/012". This is the text
// findDevices returns and the text open compares against.
QString nodePath(libusb_device* d)
{
    return QString::asprintf("/dev/bus/usb/%03u/%03u", unsigned(libusb_get_bus_number(d)),
                             unsigned(libusb_get_device_address(d)));
}

// The device list of one enumeration, freed on scope exit.
class DeviceList {
public:
    explicit DeviceList(libusb_context* ctx)
    {
        // A negative n is a libusb error code and becomes an empty range.
        const ssize_t n = libusb_get_device_list(ctx, &list_);
        count_ = n > 0 ? n : 0;
    }
    ~DeviceList()
    {
        // Passing 1 drops the list's reference on each device it holds.
        if (list_)
            libusb_free_device_list(list_, 1);
    }
    DeviceList(const DeviceList&) = delete;
    DeviceList& operator=(const DeviceList&) = delete;
    libusb_device** begin() const { return list_; }
    // A list that was never filled yields nullptr for both ends, so a range-for over it runs zero
    // times.
    libusb_device** end() const { return list_ ? list_ + count_ : nullptr; }

private:
    libusb_device** list_ = nullptr;
    ssize_t count_ = 0;
};

// Per-endpoint transfer state: the type comes from the descriptors at initialize, the time-out
// from setPipePolicy.
struct Endpoint {
    UsbPipeType type = UsbPipeType::Control;
    unsigned timeoutMs = 0;  // 0: no time limit, as a new WinUSB pipe
};

class LibUsbDevice final : public UsbDevice {
public:
    explicit LibUsbDevice(libusb_device_handle* h) : handle_(h) {}
    // The interface is released before the handle is closed; releasing needs the open handle.
    ~LibUsbDevice() override
    {
        if (claimed_ >= 0)
            libusb_release_interface(handle_, claimed_);
        if (config_)
            libusb_free_config_descriptor(config_);
        libusb_close(handle_);
    }

    bool initialize() override
    {
        // A device already claimed returns at once, so initialize can be called more than once.
        if (claimed_ >= 0)
            return true;
        // On failure config_ is reset so a later call fetches it again. Once fetched it is kept,
        // even when the claim below fails.
        if (!config_ && libusb_get_active_config_descriptor(libusb_get_device(handle_), &config_) != 0) {
            config_ = nullptr;
            return false;
        }
        if (config_->bNumInterfaces < 1 || config_->interface[0].num_altsetting < 1)
            return false;
        const int number = config_->interface[0].altsetting[0].bInterfaceNumber;
        // Lets the claim succeed while a kernel driver is bound to the interface; libusb detaches
        // that driver for the claim.
        libusb_set_auto_detach_kernel_driver(handle_, 1);
        if (libusb_claim_interface(handle_, number) != 0)
            return false;
        claimed_ = number;
        // The pipes of every alternate setting, for the transfer type.
        const libusb_interface& itf = config_->interface[0];
        // The endpoints of all alternate settings are merged by address. A transfer can then find
        // its type whichever setting the device uses.
        for (int a = 0; a < itf.num_altsetting; ++a)
            for (int e = 0; e < itf.altsetting[a].bNumEndpoints; ++e) {
                const libusb_endpoint_descriptor& ep = itf.altsetting[a].endpoint[e];
                // The low two bits of bmAttributes are the transfer type, numbered as UsbPipeType:
                // 0x02 is Bulk, 0x03 is Interrupt.
                endpoints_[ep.bEndpointAddress].type = UsbPipeType(ep.bmAttributes & 3);
            }
        return true;
    }

    bool queryInterfaceSettings(std::uint8_t alt, UsbInterfaceInfo& info) override
    {
        // altSetting returns null before a claim, so this query needs initialize.
        const libusb_interface_descriptor* d = altSetting(alt);
        if (!d)
            return false;
        info.interfaceNumber = d->bInterfaceNumber;
        info.alternateSetting = d->bAlternateSetting;
        info.numEndpoints = d->bNumEndpoints;
        info.interfaceClass = d->bInterfaceClass;
        info.interfaceSubClass = d->bInterfaceSubClass;
        info.interfaceProtocol = d->bInterfaceProtocol;
        return true;
    }

    bool queryPipe(std::uint8_t alt, std::uint8_t index, UsbPipeInfo& pipe) override
    {
        const libusb_interface_descriptor* d = altSetting(alt);
        // index counts positions in this setting's endpoint array, from 0 to bNumEndpoints - 1.
        if (!d || index >= d->bNumEndpoints)
            return false;
        const libusb_endpoint_descriptor& ep = d->endpoint[index];
        pipe.type = UsbPipeType(ep.bmAttributes & 3);
        pipe.id = ep.bEndpointAddress;
        pipe.maximumPacketSize = ep.wMaxPacketSize;
        pipe.interval = ep.bInterval;
        return true;
    }

    bool setPipePolicy(std::uint8_t pipeId, std::uint32_t policy, std::uint32_t value) override
    {
        // Only endpoints recorded at initialize take policies, so this fails before a claim.
        auto it = endpoints_.find(pipeId);
        if (it == endpoints_.end())
            return false;
        if (policy == usbpolicy::PipeTransferTimeout) {
            // The new time-out applies to the next transfer on this pipe; 0 means no limit.
            it->second.timeoutMs = value;
            return true;
        }
        // libusb always ends a read on a short packet.
        return policy == usbpolicy::IgnoreShortPackets && value == 0;
    }

    bool writePipe(std::uint8_t pipeId, const QByteArray& data, int* written) override
    {
        if (written)
            *written = 0;
        // Bit 7 set marks an IN endpoint, which cannot be written.
        if (pipeId & LIBUSB_ENDPOINT_IN)
            return false;
        // transfer needs a writable buffer, and data is const.
        QByteArray buffer = data;
        int n = 0;
        const bool ok = transfer(pipeId, buffer, &n);
        if (written)
            *written = n;
        // A short write reports its count in written but returns false. For example, 10 of 12
        // bytes gives written 10 and false.
        return ok && n == data.size();
    }

    bool readPipe(std::uint8_t pipeId, int maxLength, QByteArray& data) override
    {
        data.clear();
        // An OUT endpoint or a non-positive length fails before any transfer.
        if (!(pipeId & LIBUSB_ENDPOINT_IN) || maxLength <= 0)
            return false;
        QByteArray buffer(maxLength, '\0');
        int n = 0;
        if (!transfer(pipeId, buffer, &n))
            return false;
        // The buffer holds maxLength bytes; only the received part is kept. For example, maxLength
        // 256 with 10 bytes received gives data of size 10.
        data = buffer.left(n);
        return true;
    }

private:
    const libusb_interface_descriptor* altSetting(std::uint8_t alt) const
    {
        // alt is an array position bounded by num_altsetting, checked against interface 0 only.
        if (claimed_ < 0 || !config_ || alt >= config_->interface[0].num_altsetting)
            return nullptr;
        return &config_->interface[0].altsetting[alt];
    }

    // One synchronous libusb transfer on a worker thread; this thread waits
    // for it in its event loop.
    bool transfer(std::uint8_t pipeId, QByteArray& buffer, int* actual)
    {
        auto it = endpoints_.find(pipeId);
        if (claimed_ < 0 || it == endpoints_.end())
            return false;
        const UsbPipeType type = it->second.type;
        // Control and isochronous endpoints have no transfer here.
        if (type != UsbPipeType::Bulk && type != UsbPipeType::Interrupt)
            return false;
        const unsigned timeout = it->second.timeoutMs;

        int result = LIBUSB_ERROR_OTHER;
        int count = 0;
        libusb_device_handle* h = handle_;
        auto* bytes = reinterpret_cast<unsigned char*>(buffer.data());
        const int length = int(buffer.size());
        // The lambda captures locals by reference, so it must finish before transfer returns.
        const auto run = [&] {
            result = type == UsbPipeType::Bulk
                         ? libusb_bulk_transfer(h, pipeId, bytes, length, &count, timeout)
                         : libusb_interrupt_transfer(h, pipeId, bytes, length, &count, timeout);
        };
        // A worker thread (a whole upload) transfers directly: nothing of it
        // waits on an event loop.
        QCoreApplication* app = QCoreApplication::instance();
        // Without an application, or off its thread, there is no event loop to keep running, so
        // the call blocks this thread.
        if (!app || QThread::currentThread() != app->thread()) {
            run();
            *actual = count;
            return result == LIBUSB_SUCCESS;
        }

        // Atomic, because the worker sets it and this thread reads it.
        std::atomic<bool> done{false};
        std::thread worker([&] {
            run();
            done = true;
            // Posted to the application object after done is set, so that pokeWaits runs in the
            // waiting thread's event loop.
            if (QCoreApplication* app = QCoreApplication::instance())
                QMetaObject::invokeMethod(app, [] { pokeWaits(); }, Qt::QueuedConnection);
        });
        // libusb ends the transfer at its time-out; the wait only needs to
        // outlast it.
        const int limit =
            timeout == 0 || timeout > unsigned(INT_MAX - 1000) ? INT_MAX : int(timeout) + 1000;
        // For example, a 2000 ms time-out waits up to 3000 ms. A time-out of 0, or one so large
        // that adding 1000 would overflow int, waits up to INT_MAX.
        waitFor(limit, [&] { return done.load(); });
        // The join happens even when the wait gives up, because run still uses this frame's
        // locals.
        worker.join();
        *actual = count;
        return result == LIBUSB_SUCCESS;
    }

    libusb_device_handle* handle_;
    libusb_config_descriptor* config_ = nullptr;
    int claimed_ = -1;
    std::map<std::uint8_t, Endpoint> endpoints_;
};

}  // namespace

LibUsbService::LibUsbService()
{
    // A null context is what available() reports as false.
    if (libusb_init(&ctx_) != 0)
        ctx_ = nullptr;
}

LibUsbService::~LibUsbService()
{
    if (ctx_)
        libusb_exit(ctx_);
}

QStringList LibUsbService::findDevices(std::uint16_t vendorId, std::uint16_t productId)
{
    QStringList paths;
    if (!ctx_)
        return paths;
    // Each call takes a fresh list, so devices added or removed since the last call are seen. The
    // order is libusb's enumeration order.
    DeviceList list(ctx_);
    for (libusb_device* d : list) {
        libusb_device_descriptor desc{};
        // A device whose descriptor cannot be read is skipped.
        if (libusb_get_device_descriptor(d, &desc) == 0 && desc.idVendor == vendorId &&
            desc.idProduct == productId)
            paths.append(nodePath(d));
    }
    return paths;
}

std::unique_ptr<UsbDevice> LibUsbService::open(const QString& path)
{
    if (!ctx_)
        return nullptr;
    DeviceList list(ctx_);
    for (libusb_device* d : list) {
        // Paths are matched by exact text against this list, so any string that is not a current
        // node, such as "../../etc/passwd", yields null.
        if (nodePath(d) != path)
            continue;
        libusb_device_handle* h = nullptr;
        if (libusb_open(d, &h) != 0 || !h)
            return nullptr;
        // The LibUsbDevice owns the handle from here and closes it in its destructor.
        return std::make_unique<LibUsbDevice>(h);
    }
    return nullptr;
}

}  // namespace qvn
