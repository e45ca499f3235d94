#pragma once
// The real audio service over Qt Multimedia (PulseAudio on Linux). Devices
// are named by their PulseAudio description, or by their identity (the
// sink's or source's name, as mixer lines carry it); an empty or unknown name
// stands for the default device. Samples travel as 16-bit PCM.

#include "platform/audio/audiosystem.h"

namespace qvn {

class QtAudioSystem final : public AudioSystem {
public:
    QStringList outputDevices() override;
    QStringList inputDevices() override;
    std::unique_ptr<AudioCapture> makeCapture(int channels) override;
    std::unique_ptr<AudioOutput> makeOutput() override;
};

}  // namespace qvn
