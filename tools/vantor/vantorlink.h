#pragma once
// VANTOR's link to the Vantor unit: the one-second poll, the command sender,
// the receive handling and the port hand-over with Talkgate. It holds the
// settings the window shows; the window only displays them and reports the
// user's changes.

#include <QByteArray>
#include <QObject>
#include <QString>

class QTimer;

#include "tools/vantor/unitport.h"
#include "tools/vantor/unitprotocol.h"

namespace qvn {
class MessageBus;
}

namespace qvn::vantor {

class VantorLink : public QObject {
    Q_OBJECT
public:
    VantorLink(UnitPort& port, MessageBus& bus, QObject* parent = nullptr);

    UnitPort& port() { return port_; }

    // Link state.
    SettingsImage settingsImage{};
    SettingsControls controls;
    bool SettingsDirty = false;
    bool PortOpen = false;
    bool ReplySeen = false;
    QByteArray LastInputLine;
    int MissCount = 0;

    // What the window shows besides the controls.
    bool acSwitch() const { return acSwitch_; }
    QString firmwareText() const { return firmware_; }
    bool notFoundShown() const { return notFound_; }
    bool saveShown() const { return saveShown_; }
    const UnitReceiver& receiver() const { return receiver_; }

    // Sends one command line (a carriage return is added) once the previous
    // command's reply arrived or a second has passed. False when nothing was
    // sent (no port).
    bool SendUnitCommand(const QByteArray& command);
    // The receive callback of the port.
    void UnitReceive(const QByteArray& chunk);
    // "QVNTALKGATE" to every program.
    void BroadcastInputState(qint32 wParam, qint32 lParam);
    // A "QVNVANTOR" request from the bus: keys or unkeys while the port is
    // held. True once the line is set; the requester is answered with it.
    bool ProcessVANTORmsg(const QString& requester, qint32 wParam, qint32 lParam);
    // The longest the radio stays keyed without a new key request.
    int maxKeyDownMs = DefaultMaxKeyDownMs;
    static constexpr int DefaultMaxKeyDownMs = 3 * 60 * 1000;
    // The program whose request keyed the radio; empty while unkeyed.
    QString keyedBy() const { return keyedBy_; }
    // The one-second poll.
    void pollTick();

    // The user's actions.
    void markDirty() { SettingsDirty = true; }
    void userSetAcSwitch(bool on);
    void save();
    void resetToDefault();  // after the user confirmed
    // Builds the image from the controls (interlocks included) and tells the window.
    void buildSettings();

signals:
    void controlsChanged();              // controls set from the unit or by the interlocks
    void settingsApplied();              // a settings reply was applied to the controls
    void acSwitchChanged(bool on);       // set from a state reply
    void firmwareChanged(const QString& text);
    void notFoundChanged(bool shown);
    void saveShownChanged(bool shown);
    void inputState(const QByteArray& payload);  // every state reply (text after "$IN")
    void moduleFrame(const QByteArray& frame);   // every module frame

private:
    void setNotFound(bool shown);
    void setSaveShown(bool shown);
    void openPort();
    void unkey(const QString& why);

    UnitPort& port_;
    MessageBus& bus_;
    UnitReceiver receiver_;
    bool acSwitch_ = false;
    QString firmware_ = QStringLiteral("Firmware: ?.??");
    bool notFound_ = false;
    bool saveShown_ = false;
    bool tickBusy_ = false;
    QString keyedBy_;
    QTimer* keyLimit_ = nullptr;
};

}  // namespace qvn::vantor
