#pragma once
// The real audio service on the PulseAudio server, through libpulse and its
// threaded main loop. Devices are named by their description, or by their
// identity (the sink's or source's name, as mixer lines carry it); an empty
// or unknown name stands for the server's default device. Samples travel as
// 16-bit PCM.
//
// A connection to the server that was lost (the server restarted, killed,
// gone for a while) is made anew by the next call that lists or opens a
// device, however long the server was away.

#include <memory>

#include "platform/audio/audiosystem.h"

namespace qvn {

class PulseAudioConnection;

class PulseAudioSystem final : public AudioSystem {
public:
    PulseAudioSystem();
    ~PulseAudioSystem() override;
    QStringList outputDevices() override;
    QStringList inputDevices() override;
    std::unique_ptr<AudioCapture> makeCapture(int channels) override;
    std::unique_ptr<AudioOutput> makeOutput() override;

private:
    std::shared_ptr<PulseAudioConnection> connection_;
};

}  // namespace qvn
