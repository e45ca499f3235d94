#pragma once
// Helpers of Talkgate's tests: WAV files and a stand-in for the sound
// devices that plays every enabled fake output.

#include <QList>
#include <QString>
#include <QTimer>
#include <functional>

#include "platform/audio/fakeaudio.h"
#include "platform/audio/wavfile.h"

namespace qvn::talkgate::testing {

// A mono WAV file of the given number of frames.
inline bool writeWav(const QString& path, int frames, int rate = 8000)
{
    WaveLogger w;
    if (!w.start(path, rate, 1))
        return false;
    AudioBlock b;
    b.sampleRate = rate;
    b.channels = 1;
    b.samples = QList<float>(frames, 0.25f);
    w.write(b);
    w.stop();
    return true;
}

// Plays every enabled output of a fake audio service a few hundred frames
// at a time while the event loop runs; onPlay sees each output that played.
class DevicePump {
public:
    explicit DevicePump(FakeAudioSystem& audio) : audio_(audio)
    {
        timer_.callOnTimeout([this] {
            for (const auto& o : audio_.outputsMade) {
                if (!o || !o->isEnabled() || !o->source())
                    continue;
                if (onPlay)
                    onPlay(*o);
                played += int(o->pull(400).size());
            }
        });
        timer_.start(2);
    }
    std::function<void(FakeAudioOutput&)> onPlay;
    int played = 0;

private:
    FakeAudioSystem& audio_;
    QTimer timer_;
};

}  // namespace qvn::talkgate::testing
