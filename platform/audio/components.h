#pragma once
// The parts of an audio graph that sit between capture and output:
// tone generator, channel merger and splitter, level meter.

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <array>

#include "platform/audio/audiosystem.h"

namespace qvn {

// A sine tone of one channel. Amplitude in 16-bit sample units; a disabled
// generator gives silence. The phase runs on across changes so a new
// frequency or amplitude makes no click.
class ToneGenerator final : public PullSource {
public:
    explicit ToneGenerator(int sampleRate = 48000) : rate_(sampleRate) {}
    int sampleRate() const override { return rate_; }
    int channels() const override { return 1; }
    int read(float* out, int frames) override;

    void setFrequency(double hz) { frequency_ = hz; }
    double frequency() const { return frequency_; }
    void setAmplitude(int units) { amplitude_ = units; }
    int amplitude() const { return amplitude_; }
    void setEnabled(bool on) { enabled_ = on; }
    bool isEnabled() const { return enabled_; }

private:
    int rate_;
    double frequency_ = 1000.0;
    int amplitude_ = 0;
    bool enabled_ = false;
    double phase_ = 0.0;  // in cycles, 0..1
};

// Two one-channel sources into one two-channel stream (input 0 left,
// input 1 right). A missing input gives silence. Takes the rate of input 0.
class ChannelMerger final : public PullSource {
public:
    void setInput(int index, PullSource* source) { inputs_.at(index) = source; }
    PullSource* input(int index) const { return inputs_.at(index); }
    int sampleRate() const override;
    int channels() const override { return 2; }
    int read(float* out, int frames) override;

private:
    std::array<PullSource*, 2> inputs_{};
    QList<float> scratch_;
};

// Splits the blocks of a capture into its channels; each channel comes out
// as a one-channel block on blockReady with its channel number.
class ChannelSplitter final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Connects the splitter to a capture, replacing the previous one. With a
    // channel, only that one comes out, for a consumer that takes one: the
    // others are not copied out at all.
    void setInput(AudioCapture* capture, int channel = -1);
    AudioCapture* input() const { return input_; }
    void process(const qvn::AudioBlock& block);

Q_SIGNALS:
    void blockReady(int channel, const qvn::AudioBlock& block);

private:
    AudioCapture* input_ = nullptr;
    QMetaObject::Connection connection_;
    int channel_ = -1;
};

// Level meter: the peak of each channel over each block, in 16-bit sample
// units (0 to 32768), reported per channel.
class LevelMeter final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void setInput(AudioCapture* capture);
    void process(const qvn::AudioBlock& block);
    double value(int channel) const { return channel < values_.size() ? values_[channel] : 0.0; }

    // The peak of one channel of a block in 16-bit sample units.
    static double peak(const AudioBlock& block, int channel);

Q_SIGNALS:
    void valueChanged(int channel, double value);

private:
    QMetaObject::Connection connection_;
    QList<double> values_;
};

}  // namespace qvn
