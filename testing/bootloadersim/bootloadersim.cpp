/*
 * Simulates the boot loader on a FakeUsbNode. The constructor sets up the node's interface and
 * pipes and routes bulk-out writes into handle. handle records each command, answers by its first
 * byte and queues one reply on the bulk-in pipe unless silent is set.
 */
#include "testing/bootloadersim/bootloadersim.h"

#include "platform/usb/fakeusb.h"

namespace qvn::testing {

namespace {
// Low byte first: 0x1234 becomes 0x34, then 0x12.
QByteArray le16(std::uint16_t v)
{
    QByteArray b;
    b.append(char(v & 0xFF));
    b.append(char(v >> 8));
    return b;
}
}  // namespace

BootLoaderSim::BootLoaderSim(FakeUsbNode& node, std::uint16_t hw, std::uint16_t version)
    : hardwareId(hw), firmwareVersion(version), node_(node)
{
    node_.interfaceInfo.interfaceClass = 0xFF;
    node_.pipes = {
        {UsbPipeType::Interrupt, InterruptIn, 64, 1},
        {UsbPipeType::Bulk, BulkIn, 64, 0},
        {UsbPipeType::Bulk, BulkOut, 64, 0},
        {UsbPipeType::Interrupt, InterruptOut, 64, 1},
    };
    node_.onWrite = [this](std::uint8_t pipe, const QByteArray& data) {
        if (pipe != BulkOut)
            return true;  // the boot loader does not listen there
        return handle(data);
    };
}

bool BootLoaderSim::handle(const QByteArray& c)
{
    commands.append(c);
    if (c.isEmpty())
        return true;
    QByteArray reply;
    switch (std::uint8_t(c.at(0))) {
    case 0x02:
        ++identifyCount;
        reply = identifyReply ? *identifyReply
                              : QByteArray(1, char(0x03)) + le16(hardwareId) + le16(firmwareVersion);
        break;
    case 0x04: {
        // A Write block is one command byte, four address bytes with the low byte first, and 32
        // data bytes.
        if (c.size() != 37) {
            reply = QByteArray(1, char(0x00));
            break;
        }
        const auto* b = reinterpret_cast<const unsigned char*>(c.constData());
        const std::uint32_t address =
            b[1] | (std::uint32_t(b[2]) << 8) | (std::uint32_t(b[3]) << 16) | (std::uint32_t(b[4]) << 24);
        blockAddresses.append(address);
        // Tries at one address count up from 1, and an accepted block resets the count. With two
        // refusals at one address, refuse sees attempts 1 and 2, and the third try reaches it with
        // 3.
        attempt_ = address == lastAddress_ ? attempt_ + 1 : 1;
        lastAddress_ = address;
        if (refuse && refuse(address, attempt_)) {
            reply = QByteArray(1, char(0x00));
            break;
        }
        attempt_ = 0;
        lastAddress_ = 0xFFFFFFFF;
        // Memory grows with zero bytes up to the block's end, so gaps below it read as zero.
        if (memory.size() < qsizetype(address) + 32)
            memory.resize(qsizetype(address) + 32, '\0');
        memory.replace(qsizetype(address), 32, c.mid(5, 32));
        reply = QByteArray(1, char(0x01));
        break;
    }
    case 0x05:
        finish = c;
        reply = QByteArray(1, char(0x05));
        break;
    default:
        reply = QByteArray(1, char(0xFF));
        break;
    }
    // Under silent the command is still recorded and a Write block is still stored.
    if (!silent)
        node_.queueReply(BulkIn, reply);
    return true;
}

}  // namespace qvn::testing
