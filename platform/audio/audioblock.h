#pragma once
// Audio data as it travels between the parts of an audio graph: blocks of
// interleaved float samples, full scale -1..1, with their rate and channels.

#include <QList>
#include <QMetaType>

namespace qvn {

// Levels and amplitudes are given in 16-bit sample units (full scale 32768),
// the scale the programs' level bars and generators work in.
constexpr double kSampleFullScale = 32768.0;

struct AudioBlock {
    int sampleRate = 0;
    int channels = 0;
    QList<float> samples;  // interleaved: frame 0 channel 0, frame 0 channel 1, ...

    int frames() const { return channels > 0 ? int(samples.size()) / channels : 0; }
    float at(int frame, int channel) const { return samples[frame * channels + channel]; }
    // One channel of this block as a block of its own.
    AudioBlock channel(int index) const;
};

}  // namespace qvn

Q_DECLARE_METATYPE(qvn::AudioBlock)
