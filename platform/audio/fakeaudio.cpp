/*
 * A test double for the audio service. The capture delivers fed samples only while started, logs
 * device changes and starts, and can be made to fail. The output hands pulled source samples to
 * the test. The system records every capture and output it makes.
 */
#include "platform/audio/fakeaudio.h"

namespace qvn {

void FakeAudioCapture::setDevice(const QString& description)
{
    device_ = description;
    history << QStringLiteral("device:") + description;
}

bool FakeAudioCapture::start()
{
    history << QStringLiteral("start");
    running_ = !failStart;
    // Pending samples are cleared on each successful start, so frames fed before a restart never
    // join a new block.
    if (running_) resetPending();
    return running_;
}

void FakeAudioCapture::feed(const QList<float>& interleaved)
{
    // The frame count is the sample count divided by channels; a trailing partial frame is not
    // delivered.
    if (running_) deliver(interleaved.constData(), int(interleaved.size() / channels()));
}

void FakeAudioCapture::fail(const QString& text)
{
    running_ = false;
    Q_EMIT errorOccurred(text);
}

void FakeAudioOutput::fail(const QString& text)
{
    enabled_ = false;
    Q_EMIT errorOccurred(text);
}

QList<float> FakeAudioOutput::pull(int frames)
{
    QList<float> out;
    if (!enabled_ || !source_) return out;
    out.resize(qsizetype(frames) * source_->channels());
    const int got = source_->read(out.data(), frames);
    out.resize(qsizetype(got) * source_->channels());
    // playedOut is called only on a short read from a source that reports atEnd, as the real
    // output does once the end is reached.
    if (got < frames && source_->atEnd()) source_->playedOut();
    return out;
}

std::unique_ptr<AudioCapture> FakeAudioSystem::makeCapture(int channels)
{
    auto c = std::make_unique<FakeAudioCapture>(channels);
    captures << c.get();
    return c;
}

std::unique_ptr<AudioOutput> FakeAudioSystem::makeOutput()
{
    auto o = std::make_unique<FakeAudioOutput>();
    outputsMade << o.get();
    return o;
}

}  // namespace qvn
