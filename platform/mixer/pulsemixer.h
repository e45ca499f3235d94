#pragma once
// The sound mixer over PulseAudio. Every call runs pactl with an argument
// vector (never a shell) and reads its JSON output; the mixer keeps no state
// between calls, so changes made by other programs show at once.
//
// Mixer 0 holds the playback lines (sinks), mixer 1 the recording lines
// (sources); a control id is the PulseAudio index of the sink or source.
// Volumes run from 0 to 65536, PulseAudio's 100 %.

#include <QByteArray>
#include <QStringList>
#include <functional>

#include "platform/mixer/soundmixer.h"

namespace qvn {

// One sink or source as pactl lists it.
struct PulseLine {
    quint32 index = 0;
    QString name;
    QString description;
    qint64 volume = -1;  // first channel; -1 when not given
    // For a source: the sink it monitors (pactl names that field
    // "monitor_source" in its JSON for sources, "monitor_of_sink" in text);
    // for a sink: its monitor source.
    QString monitorField;
};

// Parses `pactl -f json list sinks|sources`; malformed text gives no lines.
QList<PulseLine> parsePulseLines(const QByteArray& json);

inline constexpr quint8 kPlaybackMixer = 0;
inline constexpr quint8 kRecordingMixer = 1;
inline constexpr qint64 kPulseVolumeNorm = 65536;

class PulseMixer final : public SoundMixer {
public:
    // Runs pactl with the given arguments and returns its standard output;
    // nothing when it cannot start, fails or times out.
    using Runner = std::function<std::optional<QByteArray>(const QStringList& args)>;

    PulseMixer();  // runs the real pactl
    explicit PulseMixer(Runner run) : run_(std::move(run)) {}

    QList<MixerLineInfo> lines() override;
    std::optional<MixerRange> range(quint8 mixer, quint32 control) override;
    std::optional<qint64> value(quint8 mixer, quint32 control) override;
    bool setValue(quint8 mixer, quint32 control, qint64 value) override;
    QString defaultDevice(bool input) override;
    bool setDefaultDevice(bool input, const QString& device) override;

private:
    QList<PulseLine> list(bool input);
    std::optional<PulseLine> find(quint8 mixer, quint32 control);

    Runner run_;
};

}  // namespace qvn
