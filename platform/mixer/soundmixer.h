#pragma once
// The sound mixer: the machine's playback and recording lines with their
// volume controls and the default device of each kind. Over PulseAudio a
// playback line is a sink, a recording line a source (monitors left out);
// a line's device name is its description.

#include <QList>
#include <QString>
#include <memory>
#include <optional>

namespace qvn {

struct MixerLineInfo {
    QString device;        // the sound device the line belongs to
    bool input = false;    // a recording line
    quint8 mixer = 0;      // the mixer that holds the line's volume control
    quint32 control = 0;   // the volume control's id within that mixer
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
    // The device name of the default recording (input) or playback line;
    // empty when there is none.
    virtual QString defaultDevice(bool input) = 0;
    virtual bool setDefaultDevice(bool input, const QString& device) = 0;
};

// The longest device name a line carries; longer descriptions are cut.
inline constexpr int kMixerDeviceNameMax = 31;

// The mixer over PulseAudio, through the pactl tool.
std::unique_ptr<SoundMixer> makePulseMixer();

}  // namespace qvn
