#pragma once
// The sound mixer: the machine's playback and recording lines with their
// volume controls and the default device of each kind. Over PulseAudio a
// playback line is a sink, a recording line a source (monitors left out);
// a line's device name is its description, cut short, and its identity is
// the sink's or source's own name. Names can be alike; identities are not:
// default devices are read and set by identity, and audio is played and
// recorded on a line by its identity.

#include <QList>
#include <QString>
#include <memory>
#include <optional>

namespace qvn {

struct MixerLineInfo {
    QString device;        // the sound device the line belongs to (its shown name)
    bool input = false;    // a recording line
    quint8 mixer = 0;      // the mixer that holds the line's volume control
    quint32 control = 0;   // the volume control's id within that mixer
    QString id;            // the device's identity: the sink's or source's name
};

struct MixerRange {
    qint64 minimum = 0;
    qint64 maximum = 0;
};

class SoundMixer {
public:
    virtual ~SoundMixer() = default;

    // Every line, playback and recording, in the order the machine lists them.
    virtual QList<MixerLineInfo> lines() = 0;
    // The bounds of a volume control; nothing when there is no such control.
    virtual std::optional<MixerRange> range(quint8 mixer, quint32 control) = 0;
    // The control's value (its first channel); nothing when unreadable.
    virtual std::optional<qint64> value(quint8 mixer, quint32 control) = 0;
    // Sets every channel of the control to one value.
    virtual bool setValue(quint8 mixer, quint32 control, qint64 value) = 0;
    // The identity of the default recording (input) or playback device;
    // empty when there is none or it cannot be read.
    virtual QString defaultDevice(bool input) = 0;
    // Makes the line of this identity the default device of its kind; false
    // when there is no such line or the change fails.
    virtual bool setDefaultDevice(bool input, const QString& id) = 0;
    // The text of the last failure (the sound server missing or silent, a
    // call refused); empty when the last call went through.
    virtual QString lastError() const { return {}; }
};

// The longest device name a line carries; longer descriptions are cut.
inline constexpr int kMixerDeviceNameMax = 31;

// The mixer over PulseAudio, through libpulse: one connection to the sound
// server, opened on first use.
std::unique_ptr<SoundMixer> makePulseMixer();

}  // namespace qvn
