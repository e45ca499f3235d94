#pragma once
// The sequences of the Bluetooth configuration window over the command
// channel: read, write, pairing and factory reset. Each sends its commands in
// order and stops at the first that fails (the channel has reported why). They
// reach the window's controls through BtConfigView, so tests drive them
// with a plain fake.

#include <QString>
#include <array>

#include "diagnostics/bluetooth/btprotocol.h"

namespace qvn::caldera {

class BtChannel;

class BtConfigView {
public:
    virtual ~BtConfigView() = default;
    // The firmware version was read: "Version: " + version for the version
    // label, and whether the discoverability row is shown.
    virtual void setFirmwareVersion(const QString& labelText, bool discoverable) = 0;
    virtual bool discoverableShown() const = 0;
    virtual QString nameText() const = 0;
    virtual void setNameText(const QString& text) = 0;
    // The selected item of a list (-1 for none); selecting an index outside
    // the list leaves it without a selection.
    virtual int listIndex(BtList list) const = 0;
    virtual void setListIndex(BtList list, int index) = 0;
    virtual QString listText(BtList list) const = 0;
    virtual QString deviceText() const = 0;
    virtual void setDeviceText(const QString& text) = 0;
    // The wait window's bar, 0 to 100.
    virtual void setProgress(int percent) = 0;
};

// What was last read from or written to the interface; Write Configuration
// sends only what differs from it.
struct BtRemembered {
    QString name;
    std::array<int, BtListCount> index{-1, -1, -1, -1, -1, -1, -1, -1};
};

// Read Configuration: true when every command succeeded. A value that
// should be a number and is not throws BtConversionError.
bool BtReadConfiguration(BtChannel& channel, BtConfigView& view, BtRemembered& remembered);
// Write Configuration: sends what differs from what is remembered.
bool BtWriteConfiguration(BtChannel& channel, BtConfigView& view, BtRemembered& remembered);
// Pair Headset with the device box's address and name.
bool BtPairHeadset(BtChannel& channel, BtConfigView& view);
// The factory reset's sets (after the user confirmed it).
bool BtFactoryReset(BtChannel& channel, BtConfigView& view, const QString& pin);

}  // namespace qvn::caldera
