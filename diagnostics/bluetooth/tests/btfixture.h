#pragma once
// Shared pieces of the Bluetooth tests: a channel host that records what
// the channel shows and traces, and a channel on a port of the serial fake
// answered by the simulated interface.

#include <QCoreApplication>
#include <QStringList>
#include <memory>

#include "diagnostics/bluetooth/btchannel.h"
#include "platform/serial/fakeserialport.h"
#include "platform/wait.h"
#include "testing/btsim/btsim.h"

namespace qvn::caldera::bttest {

class RecordingHost : public BtChannelHost {
public:
    QStringList traces;
    QStringList messages;  // "title|instruction"
    QStringList devices;
    QList<int> progress;
    int answer = 1;
    void btTrace(const QString& line) override { traces << line; }
    int btMessage(const QString& title, const QString& instruction, bool, bool) override
    {
        messages << title + QLatin1Char('|') + instruction;
        return answer;
    }
    void btClearDevices() override { devices.clear(); }
    void btAddDevice(const QString& item) override { devices << item; }
    void btInquiryProgress(int position) override { progress << position; }
};

struct ChannelFixture {
    ChannelFixture()
    {
        device = ports.addDevice(QStringLiteral("COM9"));
        sim.attach(*device);
        port = ports.create();
        port->open(QStringLiteral("COM9"));
        channel.setPort(port.get());
    }
    // Wait steps that count and only process events, so a time limit is
    // reached without the clock.
    void useFastSteps()
    {
        channel.waitStep = [this](int, const std::function<bool()>&) {
            ++steps;
            QCoreApplication::processEvents();
        };
    }

    FakeSerialPortFactory ports;
    FakeSerialDevice* device = nullptr;
    sim::BtSim sim;
    RecordingHost host;
    std::unique_ptr<SerialPort> port;
    BtChannel channel{host};
    int steps = 0;
};

}  // namespace qvn::caldera::bttest
