// The Bluetooth interface's replies: one command sent through the channel
// over a fake port, the input fed back as the interface's answer in chunks
// while the channel waits, then every reply routine over the value read.

#include <QCoreApplication>
#include <QEvent>

#include "diagnostics/bluetooth/btchannel.h"
#include "diagnostics/bluetooth/btprotocol.h"
#include "fuzz/entries/fuzzentries.h"
#include "fuzz/entries/fuzzsupport.h"
#include "platform/serial/fakeserialport.h"

namespace qvn::fuzz {
namespace {

using namespace qvn::caldera;

// What the Bluetooth window does with a device the channel reports: the
// pairing box parses it.
void parseFoundDevice(const QString& item)
{
    if (const auto target = ParsePairMac(item))
        NormaliseBtMac(target->address);
}

// Every routine that reads a reply value.
void readValue(const QString& value)
{
    NormaliseBtMac(value);
    ParsePairMac(value);
    BtSupportsDiscoverable(value);
    BtPortNumber(value);
    BtPickedPortNumber(value);
    try {
        BtStrToInt(value);
    } catch (const BtConversionError&) {
    }
}

// The commands the program reads or sets, by the first input byte.
struct Sent {
    int command;
    bool isSet;
};
constexpr Sent kSent[] = {
    {btcmd::Inquiry, false}, {btcmd::Device, false},  {btcmd::DeviceName, false},
    {btcmd::Version, false}, {btcmd::Label, false},   {btcmd::MGainH, true},
    {btcmd::Baud, true},     {btcmd::ComOpen, false},
};

}  // namespace

int fuzzOneBtReply(const uint8_t* data, size_t size)
{
    constexpr const char* E = "btreply";
    ensureApplication();
    if (size < 2)
        return 0;
    const Sent sent = kSent[data[0] % std::size(kSent)];
    const qsizetype chunk = data[1] % 16 + 1;
    const QByteArray answer = inputBytes(data + 2, size - 2);

    FakeSerialPortFactory ports;
    FakeSerialDevice* device = ports.addDevice(QStringLiteral("COM21"));
    const std::unique_ptr<SerialPort> port = ports.create();
    QVN_FUZZ_EXPECT(E, port->open(QStringLiteral("COM21")));

    BtChannel channel;
    QObject::connect(&channel, &BtChannel::deviceFound, &parseFoundDevice);
    channel.setPort(port.get());
    // Each wait step delivers the next chunk of the answer; once it is all
    // delivered the steps run out the channel's time limit.
    qsizetype at = 0;
    channel.waitStep = [&](int, const std::function<bool()>& done) {
        if (at < answer.size() && !done()) {
            device->feed(answer.mid(at, chunk));
            at += chunk;
            QCoreApplication::sendPostedEvents(device, QEvent::MetaCall);
        }
    };
    channel.SendBtCommand(sent.command, sent.isSet, -1, sent.isSet ? QStringLiteral("13") : QString());
    QVN_FUZZ_EXPECT(E, !channel.busy() && !channel.replyWaiting() && !channel.inquiring());
    readValue(channel.replyValue());

    // The lines of the answer as the raw command window shows them.
    for (const QByteArray& line : answer.split('\n'))
        readValue(BtReplyValue(QString::fromLatin1(line)));
    channel.setPort(nullptr);
    return 0;
}

}  // namespace qvn::fuzz
