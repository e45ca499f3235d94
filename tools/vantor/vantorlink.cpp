#include "tools/vantor/vantorlink.h"

#include "common/folders.h"
#include "platform/bus/messagebus.h"
#include "platform/wait.h"

#include <QTimer>
#include <algorithm>

namespace qvn::vantor {

VantorLink::VantorLink(UnitPort& port, MessageBus& bus, QObject* parent)
    : QObject(parent), port_(port), bus_(bus)
{
    bus_.serve(QString::fromLatin1(VantorMessageName),
               [this](const QString& requester, qint32 wParam, qint32 lParam) {
                   return ProcessVANTORmsg(requester, wParam, lParam);
               });
    // The radio is never left keyed by a program that has gone, nor for
    // longer than the longest key-down time without a new request.
    connect(&bus_, &MessageBus::requesterGone, this, [this](const QString& gone) {
        if (!keyedBy_.isEmpty() && gone == keyedBy_)
            unkey(QStringLiteral("Keying program left: unkeyed"));
    });
    keyLimit_ = new QTimer(this);
    keyLimit_->setSingleShot(true);
    connect(keyLimit_, &QTimer::timeout, this,
            [this] { unkey(QStringLiteral("Longest key-down time reached: unkeyed")); });
}

void VantorLink::unkey(const QString& why)
{
    DebugPrint(why);
    keyedBy_.clear();
    keyLimit_->stop();
    if (PortOpen)
        port_.setLine(2, false);
}

bool VantorLink::SendUnitCommand(const QByteArray& command)
{
    if (!PortOpen) {
        DebugPrint(QStringLiteral("Can nt send"));
        return false;
    }
    waitFor(1000, [this] { return ReplySeen; });
    // The wait runs other handlers; the port may have gone meanwhile.
    if (!PortOpen) {
        DebugPrint(QStringLiteral("Can nt send"));
        return false;
    }
    ReplySeen = false;
    return port_.send(command + '\r');
}

void VantorLink::UnitReceive(const QByteArray& chunk)
{
    const QList<UnitReceiver::Event> events = receiver_.receive(chunk);
    for (const UnitReceiver::Event& e : events) {
        if (e.kind == UnitReceiver::Event::Frame) {
            emit moduleFrame(e.data);
            continue;
        }
        ReplySeen = true;
        const QByteArray& line = e.data;
        if (line.startsWith("$IN")) {
            // A state line whose bytes are not all hex is ignored.
            const auto state = UnitIoState::fromPayload(QByteArrayView(line).sliced(3));
            const auto values = InputBroadcastOf(line);
            if (!state || !values)
                continue;
            emit inputState(line.mid(3, 99));
            const bool ac = state->bits(4, 1);
            if (ac != acSwitch_) {
                acSwitch_ = ac;
                emit acSwitchChanged(ac);
            }
            if (line != LastInputLine)
                BroadcastInputState(values->wParam, values->lParam);
            LastInputLine = line;
        } else if (line.startsWith("$ST")) {
            const auto reply = ParseSettingsReply(QByteArrayView(line).sliced(3, std::min<qsizetype>(99, line.size() - 3)));
            if (!reply)
                continue;
            settingsImage = reply->image;
            firmware_ = reply->firmware;
            emit firmwareChanged(firmware_);
            ApplySettingsImage(settingsImage, controls);
            emit settingsApplied();
            emit controlsChanged();
        }
    }
    if (!events.isEmpty())
        pokeWaits();
}

void VantorLink::BroadcastInputState(qint32 wParam, qint32 lParam)
{
    bus_.post(QString::fromLatin1(TalkgateMessageName), wParam, lParam);
}

bool VantorLink::ProcessVANTORmsg(const QString& requester, qint32 wParam, qint32 lParam)
{
    if (!PortOpen)
        return false;
    switch (ClassifyVantorMessage(wParam, lParam)) {
    case KeyRequest::KeyOff:
        keyedBy_.clear();
        keyLimit_->stop();
        port_.setLine(2, false);
        break;
    case KeyRequest::KeyOn:
        port_.setLine(2, true);
        keyedBy_ = requester;
        bus_.watchRequester(requester);
        keyLimit_->start(std::max(1, maxKeyDownMs));
        break;
    case KeyRequest::None:
        return false;
    }
    // Answered as set only while the port is still there.
    return port_.isOpen();
}

void VantorLink::openPort()
{
    DebugPrint(QStringLiteral("Open The Port"));
    ReplySeen = true;
    PortOpen = port_.openUnitPort([this](const QByteArray& chunk) { UnitReceive(chunk); });
    if (PortOpen)
        SendUnitCommand("$ST");
}

void VantorLink::pollTick()
{
    MissCount = ReplySeen ? 0 : MissCount + 1;

    // A tick that comes while an earlier one waits for a reply only updates
    // the status; the earlier tick goes on with its own send.
    if (tickBusy_) {
        setNotFound(!(PortOpen && MissCount < 5));
        return;
    }
    tickBusy_ = true;
    struct Guard {
        bool& f;
        ~Guard() { f = false; }
    } guard{tickBusy_};

    // A unit unplugged while open: close the port and search for it again.
    if (PortOpen && !port_.isOpen()) {
        DebugPrint(QStringLiteral("Port lost"));
        port_.close();
        PortOpen = false;
    }
    if (!PortOpen)
        openPort();

    setNotFound(!(PortOpen && MissCount < 5));

    if (!PortOpen) {
        DebugPrint(QStringLiteral("Report to VK"));
        BroadcastInputState(PortFreeValue, PortFreeValue);
    } else if (SettingsDirty) {
        DebugPrint(QStringLiteral("Update Settings"));
        // Cleared before the controls are read, so a change made while the
        // command waits for its turn is written on the next tick.
        SettingsDirty = false;
        buildSettings();
        const QByteArray hex = SettingsImageHex(controls, settingsImage);
        emit controlsChanged();
        SendUnitCommand("$ST" + hex);
        setSaveShown(true);
    } else {
        DebugPrint(QStringLiteral("Send to unit"));
        SendUnitCommand("$IN");
    }
}

void VantorLink::buildSettings()
{
    BuildSettingsImage(controls, settingsImage);
    emit controlsChanged();
}

void VantorLink::userSetAcSwitch(bool on)
{
    acSwitch_ = on;
    SendUnitCommand(on ? QByteArray("$ACON") : QByteArray("$ACOFF"));
}

void VantorLink::save()
{
    // "Save" stays until the command went out.
    if (SendUnitCommand("$EE"))
        setSaveShown(false);
}

void VantorLink::resetToDefault()
{
    // The unit's settings changed: read them back.
    if (SendUnitCommand("$EEDEF"))
        SendUnitCommand("$ST");
}

void VantorLink::setNotFound(bool shown)
{
    if (shown == notFound_)
        return;
    notFound_ = shown;
    emit notFoundChanged(shown);
}

void VantorLink::setSaveShown(bool shown)
{
    if (shown == saveShown_)
        return;
    saveShown_ = shown;
    emit saveShownChanged(shown);
}

}  // namespace qvn::vantor
