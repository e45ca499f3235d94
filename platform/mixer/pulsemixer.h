#pragma once
// The sound mixer over PulseAudio through libpulse. One connection to the
// sound server, opened on first use on a threaded main loop that carries
// every call. The connection is watched: when the server goes away the
// mixer says so, connects again once a second without
// starting a server, and says when it is back (watchServer, watchLines);
// sinks and sources that come and go are told too (watchLines).
//
// A call that waits waits at most kPulseDeadlineMs; a call that does not
// wait is answered with the same failure after that time. Once a call has
// not been answered in time, every further call fails at once until the
// server answers again (a frozen server costs one deadline, not one per
// call), and the mixer says when it does.
//
// Mixer 0 holds the playback lines (sinks), mixer 1 the recording lines
// (sources); a control id is the PulseAudio index of the sink or source, good
// only on the connection whose listing gave it (a server that came back
// numbers its devices anew). The calls that do not wait address a line by
// its identity. Volumes run from 0 to 65536, PulseAudio's 100 %. lines()
// lists sinks and sources in one round trip; volumes and the default devices
// are read from the server on every call, so changes made by other programs
// show at once.

#include <QString>
#include <memory>

#include "platform/mixer/soundmixer.h"

namespace qvn {

inline constexpr quint8 kPlaybackMixer = 0;
inline constexpr quint8 kRecordingMixer = 1;
inline constexpr qint64 kPulseVolumeNorm = 65536;
inline constexpr int kPulseDeadlineMs = 3000;
inline constexpr int kPulseReconnectMs = 1000;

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

    void readLines(QObject* receiver, LinesAnswer answer) override;
    void readValue(bool input, const QString& id, QObject* receiver, ValueAnswer answer) override;
    void writeValue(bool input, const QString& id, qint64 value, QObject* receiver, DoneAnswer answer) override;
    void readDefaultDevice(bool input, QObject* receiver, DeviceAnswer answer) override;
    void writeDefaultDevice(bool input, const QString& id, QObject* receiver, DoneAnswer answer) override;

    // How many connections to the server were opened: one while the server
    // stays, another after it went away and came back.
    int connectionsOpened() const;

    // The connection and its requests (pulsemixer.cpp).
    class Session;
    struct Job;

private:
    void fail(const QString& text);
    // The listed line of a control on the connection now open; nothing (and
    // the failure noted) when it is not one.
    std::optional<MixerLineInfo> listedLine(quint8 mixer, quint32 control);

    std::unique_ptr<Session> session_;
    QList<MixerLineInfo> listed_;  // the lines of the last lines()
    quint64 listedOn_ = 0;         // the connection that listed them
    QString error_;
};

}  // namespace qvn
