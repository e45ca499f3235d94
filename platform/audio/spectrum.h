#pragma once
// Spectrum of one channel through FFTW: each full frame of 2 x bins samples
// (Hann window) gives one line of bins levels in dB below full scale.

#include <QList>
#include <QMetaObject>
#include <QObject>

#include "platform/audio/audioblock.h"

struct fftwf_plan_s;

namespace qvn {

class ChannelSplitter;

class Spectrum final : public QObject {
    Q_OBJECT
public:
    explicit Spectrum(int bins = 1024, QObject* parent = nullptr);
    ~Spectrum() override;

    int bins() const { return bins_; }
    // Takes the blocks of channel `output` of the splitter.
    void setInput(ChannelSplitter* splitter, int output);
    // Adds the samples of a one-channel block; emits a line per full frame.
    void process(const qvn::AudioBlock& block);
    // The level of a bin for a full-scale sine is about 0 dB; silence gives
    // the floor of -120 dB.
    static constexpr float kFloorDb = -120.0f;

Q_SIGNALS:
    void lineReady(const QList<float>& levelsDb);

private:
    int bins_;
    int size_;
    float* in_ = nullptr;
    void* out_ = nullptr;  // fftwf_complex[bins + 1]
    fftwf_plan_s* plan_ = nullptr;
    QList<float> window_;
    QList<float> pending_;
    QMetaObject::Connection connection_;
};

}  // namespace qvn
