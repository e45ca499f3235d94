#pragma once
// A USB fake for tests and device simulators. The service holds the fake
// machine's USB devices; each FakeUsbNode is the far end of one device: its
// interface and pipes, switches that make a step fail, what programs write,
// and the replies they read.
//
//   FakeUsbService usb;
//   FakeUsbNode* node = usb.addDevice(vid, pid);
//   node->pipes = {{UsbPipeType::Bulk, 0x81, 64, 0}, {UsbPipeType::Bulk, 0x01, 64, 0}};
//   node->onWrite = [&](std::uint8_t pipe, const QByteArray& b) { node->queueReply(0x81, "..."); return true; };

#include <QList>
#include <QStringList>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/usb/usbservice.h"

namespace qvn {

class FakeUsbNode {
public:
    QString path;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    bool present = true;

    // Descriptors of the first interface, alternate setting 0.
    UsbInterfaceInfo interfaceInfo;
    QList<UsbPipeInfo> pipes;

    // Failure switches.
    bool openFails = false;
    bool initializeFails = false;
    bool interfaceQueryFails = false;
    int pipeQueryFailsAt = -1;  // index of the endpoint whose query fails

    // Called on every successful write to an OUT pipe; false makes the
    // write fail. Replies go through queueReply().
    std::function<bool(std::uint8_t pipe, const QByteArray& data)> onWrite;
    // A reply for the next read of an IN pipe; a read with none queued
    // fails as a time-out would.
    void queueReply(std::uint8_t pipe, const QByteArray& data) { replies_[pipe].push_back(data); }
    void clearReplies() { replies_.clear(); }

    // Every call in order: "open", "initialize", "policy 81 3 2000",
    // "write 01 <hex>", "read 81 256", "close".
    QStringList events;
    int openHandles = 0;
    // The policies set per pipe (policy -> value).
    std::map<std::uint8_t, std::map<std::uint32_t, std::uint32_t>> policies;

private:
    friend class FakeUsbDevice;
    std::map<std::uint8_t, std::deque<QByteArray>> replies_;
};

class FakeUsbService final : public UsbService {
public:
    // False pretends the USB library could not be started.
    bool started = true;

    // A device at the next path ("/dev/bus/usb/001/002", "...003", ...),
    // owned by the service; enumeration follows the order of adding.
    FakeUsbNode* addDevice(std::uint16_t vendorId, std::uint16_t productId);

    bool available() const override { return started; }
    QStringList findDevices(std::uint16_t vendorId, std::uint16_t productId) override;
    std::unique_ptr<UsbDevice> open(const QString& path) override;

private:
    std::vector<std::unique_ptr<FakeUsbNode>> nodes_;
};

}  // namespace qvn
