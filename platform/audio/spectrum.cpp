/*
 * Turns one channel's samples into spectrum lines in dB. setInput subscribes to one channel of a
 * splitter, and process buffers incoming samples. Each full frame of 2 x bins samples is
 * Hann-windowed, run through the FFTW plan built in the constructor, and emitted as one line;
 * leftover samples wait for the next block.
 */
#include "platform/audio/spectrum.h"

#include <fftw3.h>

#include <cmath>
#include <numbers>

#include "platform/audio/components.h"

namespace qvn {

Spectrum::Spectrum(int bins, QObject* parent)
    : QObject(parent), bins_(std::max(1, bins)), size_(2 * bins_)
{
    in_ = fftwf_alloc_real(size_);
    // A real transform of size_ samples gives size_/2 + 1 = bins + 1 complex outputs; only the
    // first bins are emitted.
    out_ = fftwf_alloc_complex(bins_ + 1);
    plan_ = fftwf_plan_dft_r2c_1d(size_, in_, static_cast<fftwf_complex*>(out_), FFTW_ESTIMATE);
    window_.resize(size_);
    for (int i = 0; i < size_; ++i)
        window_[i] = float(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / (size_ - 1)));
}

Spectrum::~Spectrum()
{
    fftwf_destroy_plan(plan_);
    fftwf_free(in_);
    fftwf_free(out_);
}

void Spectrum::setInput(ChannelSplitter* splitter, int output)
{
    // Dropping the old connection first lets a new splitter replace it; a null splitter leaves no
    // input.
    disconnect(connection_);
    if (!splitter) return;
    connection_ = connect(splitter, &ChannelSplitter::blockReady, this,
                          [this, output](int channel, const AudioBlock& block) {
                              if (channel == output) process(block);
                          });
}

void Spectrum::process(const AudioBlock& block)
{
    if (block.channels != 1) return;
    pending_.append(block.samples);
    qsizetype offset = 0;
    // A Hann window halves the amplitude of a sine: the scale brings a
    // full-scale sine back to 0 dB.
    const float scale = 4.0f / float(size_);
    // For example, 3000 pending samples with size_ 2048 give one line, leave offset at 2048, and
    // keep 952 samples.
    while (pending_.size() - offset >= size_) {
        for (int i = 0; i < size_; ++i) in_[i] = pending_[offset + i] * window_[i];
        offset += size_;
        fftwf_execute(plan_);
        const auto* out = static_cast<const fftwf_complex*>(out_);
        QList<float> line(bins_);
        for (int k = 0; k < bins_; ++k) {
            const float mag = std::hypot(out[k][0], out[k][1]) * scale;
            // A zero magnitude has no logarithm, so it is given the floor directly.
            line[k] = mag > 0 ? std::max(kFloorDb, 20.0f * std::log10(mag)) : kFloorDb;
        }
        Q_EMIT lineReady(line);
    }
    pending_.remove(0, offset);
}

}  // namespace qvn

// Its own object file: a program that never makes a spectrum does not link FFTW.
#include "moc_spectrum.cpp"
