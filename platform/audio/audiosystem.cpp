#include "platform/audio/audiosystem.h"

#include <algorithm>

namespace qvn {

AudioBlock AudioBlock::channel(int index) const
{
    AudioBlock out;
    out.sampleRate = sampleRate;
    out.channels = 1;
    const int n = frames();
    out.samples.resize(n);
    for (int i = 0; i < n; ++i) out.samples[i] = at(i, index);
    return out;
}

AudioCapture::AudioCapture(int channels, QObject* parent)
    : QObject(parent), channels_(std::max(1, channels))
{
    qRegisterMetaType<qvn::AudioBlock>();
}

void AudioCapture::setBufferSize(int frames)
{
    bufferSize_ = std::max(1, frames);
    bufferSizeChanged();
}

void AudioCapture::deliver(const float* interleaved, int frames)
{
    const qsizetype at = pending_.size();
    pending_.resize(at + qsizetype(frames) * channels_);
    std::copy(interleaved, interleaved + qsizetype(frames) * channels_, pending_.begin() + at);
    // A block leaves the pending samples before it is handed out: a handler
    // of blockReady may run events (a message box) in which more samples
    // arrive, the capture restarts or the buffer size changes.
    while (pending_.size() >= qsizetype(bufferSize_) * channels_) {
        const qsizetype take = qsizetype(bufferSize_) * channels_;
        AudioBlock block;
        block.sampleRate = sampleRate_;
        block.channels = channels_;
        block.samples = pending_.first(take);
        pending_.remove(0, take);
        Q_EMIT blockReady(block);
    }
}

}  // namespace qvn
