#pragma once
// The maker's USB boot loader behind the fake USB service: it answers
// Identify with its hardware id and firmware version, stores the 32 data
// bytes of each accepted Write block at its address, and records Finish.
// Tests script refusals and broken replies.
//
//   FakeUsbService usb;
//   BootLoaderSim loader(*usb.addDevice(QVN_VENDOR_ID, QVN_PID_BOOTLOADER), 0x1043, 0x0105);

#include <QByteArray>
#include <QList>
#include <cstdint>
#include <functional>
#include <optional>

namespace qvn {
class FakeUsbNode;
}

namespace qvn::testing {

class BootLoaderSim {
public:
    static constexpr std::uint8_t BulkIn = 0x81;
    static constexpr std::uint8_t BulkOut = 0x01;
    static constexpr std::uint8_t InterruptIn = 0x82;
    static constexpr std::uint8_t InterruptOut = 0x02;

    // Gives the node the boot loader's interface (bulk and interrupt pipes
    // both ways) and answers its commands from now on.
    BootLoaderSim(FakeUsbNode& node, std::uint16_t hardwareId, std::uint16_t firmwareVersion);

    std::uint16_t hardwareId;
    std::uint16_t firmwareVersion;

    // Scripting.
    // Called for each Write block with its address and the how-many-th try
    // at that address this is (1 for the first); true refuses it.
    std::function<bool(std::uint32_t address, int attempt)> refuse;
    // Replaces the Identify reply (a short or wrong one).
    std::optional<QByteArray> identifyReply;
    // No reply at all to any command while set.
    bool silent = false;

    // What arrived.
    QList<QByteArray> commands;        // every command as sent
    QList<std::uint32_t> blockAddresses;  // the address of each Write block, refused ones too
    QByteArray memory;                 // accepted data by address (gaps zero)
    std::optional<QByteArray> finish;  // the last Finish command
    int identifyCount = 0;

private:
    bool handle(const QByteArray& command);
    FakeUsbNode& node_;
    std::uint32_t lastAddress_ = 0xFFFFFFFF;
    int attempt_ = 0;
};

}  // namespace qvn::testing
