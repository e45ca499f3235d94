/*
 * Simulates USB devices for tests. FakeUsbService owns FakeUsbNode records, lists the present ones
 * that match a vendor and product, and opens a FakeUsbDevice handle bound to a node by reference,
 * so a node must outlive its handles. Each handle counts itself in openHandles and logs its calls
 * to the node's events, so tests can check the order of calls. A handle must be initialized before
 * any query or pipe call succeeds, and node flags make chosen steps fail.
 */
#include "platform/usb/fakeusb.h"

namespace qvn {

class FakeUsbDevice final : public UsbDevice {
public:
    explicit FakeUsbDevice(FakeUsbNode& node) : node_(node)
    {
        ++node_.openHandles;
        node_.events.append(QStringLiteral("open"));
    }
    ~FakeUsbDevice() override
    {
        --node_.openHandles;
        node_.events.append(QStringLiteral("close"));
    }

    bool initialize() override
    {
        node_.events.append(QStringLiteral("initialize"));
        if (!node_.present || node_.initializeFails)
            return false;
        initialized_ = true;
        return true;
    }

    bool queryInterfaceSettings(std::uint8_t alt, UsbInterfaceInfo& info) override
    {
        if (!ready() || alt != 0 || node_.interfaceQueryFails)
            return false;
        info = node_.interfaceInfo;
        // numEndpoints always follows the configured pipes, whatever interfaceInfo holds.
        info.numEndpoints = std::uint8_t(node_.pipes.size());
        return true;
    }

    bool queryPipe(std::uint8_t alt, std::uint8_t index, UsbPipeInfo& pipe) override
    {
        if (!ready() || alt != 0 || index >= node_.pipes.size() || index == node_.pipeQueryFailsAt)
            return false;
        pipe = node_.pipes.at(index);
        return true;
    }

    bool setPipePolicy(std::uint8_t pipeId, std::uint32_t policy, std::uint32_t value) override
    {
        // The call is logged before any check, so refused calls still appear in events, with the
        // pipe id as two hex digits.
        node_.events.append(QStringLiteral("policy %1 %2 %3")
                                .arg(pipeId, 2, 16, QLatin1Char('0'))
                                .arg(policy)
                                .arg(value));
        if (!ready() || !hasPipe(pipeId))
            return false;
        node_.policies[pipeId][policy] = value;
        return true;
    }

    bool writePipe(std::uint8_t pipeId, const QByteArray& data, int* written) override
    {
        // Zeroed first so that every failure reports nothing written.
        if (written)
            *written = 0;
        node_.events.append(QStringLiteral("write %1 %2")
                                .arg(pipeId, 2, 16, QLatin1Char('0'))
                                .arg(QString::fromLatin1(data.toHex())));
        // Bit 0x80 marks an IN pipe, so writes to one are refused, while readPipe requires the bit
        // to be set.
        if (!ready() || (pipeId & 0x80) || !hasPipe(pipeId))
            return false;
        // onWrite lets a test reject a write after it has been logged.
        if (node_.onWrite && !node_.onWrite(pipeId, data))
            return false;
        if (written)
            *written = int(data.size());
        return true;
    }

    bool readPipe(std::uint8_t pipeId, int maxLength, QByteArray& data) override
    {
        data.clear();
        node_.events.append(
            QStringLiteral("read %1 %2").arg(pipeId, 2, 16, QLatin1Char('0')).arg(maxLength));
        if (!ready() || !(pipeId & 0x80) || !hasPipe(pipeId))
            return false;
        auto& queue = node_.replies_[pipeId];
        if (queue.empty())
            return false;  // nothing came before the time-out
        const QByteArray reply = queue.front();
        queue.pop_front();
        // The oversized reply has already been popped, so the next read gets the following reply.
        if (reply.size() > maxLength)
            return false;  // more than the buffer holds: an overflow
        data = reply;
        return true;
    }

private:
    // Both conditions are needed: a node marked absent after initialize makes later calls fail.
    bool ready() const { return node_.present && initialized_; }
    bool hasPipe(std::uint8_t id) const
    {
        for (const UsbPipeInfo& p : node_.pipes)
            if (p.id == id)
                return true;
        return false;
    }

    FakeUsbNode& node_;
    bool initialized_ = false;
};

FakeUsbNode* FakeUsbService::addDevice(std::uint16_t vendorId, std::uint16_t productId)
{
    auto node = std::make_unique<FakeUsbNode>();
    // Paths are numbered from 002 in insertion order: the first node gets /dev/bus/usb/001/002,
    // the second 003.
    node->path = QString::asprintf("/dev/bus/usb/001/%03d", int(nodes_.size()) + 2);
    node->vendorId = vendorId;
    node->productId = productId;
    nodes_.push_back(std::move(node));
    return nodes_.back().get();
}

QStringList FakeUsbService::findDevices(std::uint16_t vendorId, std::uint16_t productId)
{
    QStringList paths;
    // Until started is set, the service finds and opens nothing.
    if (!started)
        return paths;
    for (const auto& n : nodes_)
        if (n->present && n->vendorId == vendorId && n->productId == productId)
            paths.append(n->path);
    return paths;
}

std::unique_ptr<UsbDevice> FakeUsbService::open(const QString& path)
{
    if (!started)
        return nullptr;
    for (const auto& n : nodes_)
        if (n->path == path) {
            if (!n->present || n->openFails) {
                n->events.append(QStringLiteral("open failed"));
                return nullptr;
            }
            return std::make_unique<FakeUsbDevice>(*n);
        }
    return nullptr;
}

}  // namespace qvn
