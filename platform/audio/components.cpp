/*
 * Audio graph parts of two kinds. ToneGenerator and ChannelMerger are pulled: an output calls read
 * and they fill its buffer, the merger pulling from its own inputs in turn. ChannelSplitter and
 * LevelMeter are pushed: each connects to a capture's blockReady and acts on every block as it
 * comes, emitting per-channel results.
 */
#include "platform/audio/components.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qvn {

int ToneGenerator::read(float* out, int frames)
{
    // A silent generator still reports every frame read, so an output never takes it as ended.
    if (!enabled_ || amplitude_ == 0 || rate_ <= 0) {
        std::fill(out, out + frames, 0.0f);
        return frames;
    }
    // Phase step in cycles per sample: 1000 Hz at 48000 Hz gives about 0.0208.
    const double step = frequency_ / rate_;
    // Amplitude 16384 gives scale 0.5; negative or oversized amplitudes are clamped to 0..1.
    const double scale = std::clamp(amplitude_ / kSampleFullScale, 0.0, 1.0);
    for (int i = 0; i < frames; ++i) {
        out[i] = float(scale * std::sin(2.0 * std::numbers::pi * phase_));
        phase_ += step;
        phase_ -= std::floor(phase_);
    }
    return frames;
}

int ChannelMerger::sampleRate() const
{
    if (inputs_[0]) return inputs_[0]->sampleRate();
    if (inputs_[1]) return inputs_[1]->sampleRate();
    return 48000;
}

int ChannelMerger::read(float* out, int frames)
{
    scratch_.resize(frames);
    for (int ch = 0; ch < 2; ++ch) {
        // One source on both channels is read once and played on both.
        if (ch == 1 && inputs_[1] && inputs_[1] == inputs_[0]) {
            for (int i = 0; i < frames; ++i) out[i * 2 + 1] = out[i * 2];
            break;
        }
        int got = 0;
        if (inputs_[ch]) got = inputs_[ch]->read(scratch_.data(), frames);
        // Frames an input did not supply are filled with silence; the merger always reports all
        // frames.
        for (int i = 0; i < frames; ++i) out[i * 2 + ch] = i < got ? scratch_[i] : 0.0f;
    }
    return frames;
}

void ChannelSplitter::setInput(AudioCapture* capture, int channel)
{
    channel_ = channel;
    // For the same capture only the channel changes, and the existing connection is kept.
    if (capture == input_) return;
    disconnect(connection_);
    input_ = capture;
    if (capture)
        connection_ = connect(capture, &AudioCapture::blockReady, this, &ChannelSplitter::process);
}

void ChannelSplitter::process(const AudioBlock& block)
{
    if (channel_ >= 0) {
        if (channel_ < block.channels) Q_EMIT blockReady(channel_, block.channel(channel_));
        return;
    }
    for (int ch = 0; ch < block.channels; ++ch) Q_EMIT blockReady(ch, block.channel(ch));
}

void LevelMeter::setInput(AudioCapture* capture)
{
    disconnect(connection_);
    if (capture) connection_ = connect(capture, &AudioCapture::blockReady, this, &LevelMeter::process);
}

double LevelMeter::peak(const AudioBlock& block, int channel)
{
    float p = 0.0f;
    for (int i = 0, n = block.frames(); i < n; ++i) p = std::max(p, std::fabs(block.at(i, channel)));
    // Peaks above full scale are capped: a peak of 0.5 gives 16384, and 1.5 gives 32768.
    return std::min(double(p), 1.0) * kSampleFullScale;
}

void LevelMeter::process(const AudioBlock& block)
{
    values_.resize(block.channels);
    for (int ch = 0; ch < block.channels; ++ch) {
        values_[ch] = peak(block, ch);
        Q_EMIT valueChanged(ch, values_[ch]);
    }
}

}  // namespace qvn
