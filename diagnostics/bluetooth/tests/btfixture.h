#pragma once
// Shared pieces of the Bluetooth tests: a recorder of what a channel reports
// (traces, failures, an inquiry's devices and progress), and a channel on a
// port of the serial fake answered by the simulated interface.

#include <QCoreApplication>
#include <QStringList>
#include <memory>

#include "diagnostics/bluetooth/btchannel.h"
#include "platform/serial/fakeserialport.h"
#include "platform/wait.h"
#include "testing/btsim/btsim.h"

namespace qvn::caldera::bttest {

class ChannelRecorder {
public:
    explicit ChannelRecorder(BtChannel& channel)
    {
        QObject::connect(&channel, &BtChannel::traced, &life_,
                         [this](const QString& line) { traces << line; });
        QObject::connect(&channel, &BtChannel::failed, &life_,
                         [this](const QString& title, const QString& text) {
                             messages << title + QLatin1Char('|') + text;
                         });
        QObject::connect(&channel, &BtChannel::inquiryStarted, &life_, [this] { devices.clear(); });
        QObject::connect(&channel, &BtChannel::deviceFound, &life_,
                         [this](const QString& item) { devices << item; });
        QObject::connect(&channel, &BtChannel::inquiryProgress, &life_,
                         [this](int position) { progress << position; });
    }
    QStringList traces;
    QStringList messages;  // "title|instruction"
    QStringList devices;
    QList<int> progress;

private:
    QObject life_;  // ends the connections with the recorder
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
    std::unique_ptr<SerialPort> port;
    BtChannel channel;
    ChannelRecorder reports{channel};
    int steps = 0;
};

}  // namespace qvn::caldera::bttest
