#pragma once
// The sound mixer over PulseAudio through libpulse. One connection to the
// sound server, opened on first use and opened again after the server went
// away; a threaded main loop carries it, and every call waits for its answer
// at most kPulseDeadlineMs, so a missing or silent server is a failure the
// caller sees at once, never a hang.
//
// Mixer 0 holds the playback lines (sinks), mixer 1 the recording lines
// (sources); a control id is the PulseAudio index of the sink or source.
// Volumes run from 0 to 65536, PulseAudio's 100 %. lines() lists sinks and
// sources in one round trip; volumes and the default devices are read from
// the server on every call, so changes made by other programs show at once.

#include <QString>
#include <memory>

#include "platform/mixer/soundmixer.h"

namespace qvn {

inline constexpr quint8 kPlaybackMixer = 0;
inline constexpr quint8 kRecordingMixer = 1;
inline constexpr qint64 kPulseVolumeNorm = 65536;
inline constexpr int kPulseDeadlineMs = 3000;

class PulseMixer final : public SoundMixer {
public:
    // server: a PulseAudio server address ("unix:/path/native"); empty for
    // the one the environment and client.conf name.
    explicit PulseMixer(QString server = {});
    ~PulseMixer() override;
    PulseMixer(const PulseMixer&) = delete;
    PulseMixer& operator=(const PulseMixer&) = delete;

    QList<MixerLineInfo> lines() override;
    std::optional<MixerRange> range(quint8 mixer, quint32 control) override;
    std::optional<qint64> value(quint8 mixer, quint32 control) override;
    bool setValue(quint8 mixer, quint32 control, qint64 value) override;
    QString defaultDevice(bool input) override;
    bool setDefaultDevice(bool input, const QString& id) override;
    QString lastError() const override { return error_; }

    // How many connections to the server were opened: one while the server
    // stays, another after it went away and came back.
    int connectionsOpened() const;

private:
    class Session;
    void fail(const QString& text);

    std::unique_ptr<Session> session_;
    QList<MixerLineInfo> listed_;  // the lines of the last lines(), for range()
    QString error_;
};

}  // namespace qvn
