#pragma once
// The audio service: capture and output devices chosen by their description
// or their identity (the sound server's own name of the device),
// and the pull interface through which an output takes its samples.
// The real service runs on libpulse (PulseAudio); tests use the fake.

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "platform/audio/audioblock.h"

namespace qvn {

// A source that an output pulls samples from (generator, merger, WAV player).
class PullSource {
public:
    virtual ~PullSource() = default;
    virtual int sampleRate() const = 0;
    virtual int channels() const = 0;
    // Writes up to frames frames of interleaved samples; returns the number
    // written, fewer only when the source has ended.
    virtual int read(float* out, int frames) = 0;
    virtual bool atEnd() const { return false; }
    // Told by the output once everything this source gave has been played.
    virtual void playedOut() {}
};

// A capture device. Delivers its samples in blocks of bufferSize() frames.
// A device that fails while it runs is closed (no longer running) and says
// why on errorOccurred; start() opens it anew.
class AudioCapture : public QObject {
    Q_OBJECT
public:
    explicit AudioCapture(int channels, QObject* parent = nullptr);
    ~AudioCapture() override = default;

    virtual QString device() const = 0;        // empty: the default device
    virtual void setDevice(const QString& description) = 0;
    virtual bool start() = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;

    int channels() const { return channels_; }
    int sampleRate() const { return sampleRate_; }
    // Frames per delivered block (at least 1).
    int bufferSize() const { return bufferSize_; }
    void setBufferSize(int frames);

Q_SIGNALS:
    void blockReady(const qvn::AudioBlock& block);
    void errorOccurred(const QString& text);

protected:
    // Collects captured frames and emits them in blocks of bufferSize().
    void deliver(const float* interleaved, int frames);
    // Called after each setBufferSize(), for a capture that hands the size on.
    virtual void bufferSizeChanged() {}
    void setSampleRate(int rate) { sampleRate_ = rate; }
    void resetPending() { pending_.clear(); }
    // Frames collected towards the next block.
    int pendingFrames() const { return int(pending_.size() / channels_); }

private:
    int channels_;
    int sampleRate_ = 48000;
    int bufferSize_ = 4096;
    QList<float> pending_;
};

// An output device playing what it pulls from its source while enabled.
// A device that fails (sound server gone, device removed, stream stalled)
// ends the playing: the output is no longer enabled and says why on
// errorOccurred; enabling it again opens the device anew.
class AudioOutput : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~AudioOutput() override = default;

    virtual QString device() const = 0;  // empty: the default device
    virtual void setDevice(const QString& description) = 0;
    // The source connected to the output (not owned); nullptr for none.
    virtual void setSource(PullSource* source) = 0;
    virtual PullSource* source() const = 0;
    virtual void setEnabled(bool on) = 0;
    virtual bool isEnabled() const = 0;
    // Whether the device set can be opened now (the sound server and the
    // device are there), without playing anything: checked before something
    // depends on the playing starting, such as a keyed radio.
    virtual bool open() = 0;

Q_SIGNALS:
    void errorOccurred(const QString& text);
};

class AudioSystem {
public:
    virtual ~AudioSystem() = default;
    // Device descriptions, in the system's order.
    virtual QStringList outputDevices() = 0;
    virtual QStringList inputDevices() = 0;
    virtual std::unique_ptr<AudioCapture> makeCapture(int channels) = 0;
    virtual std::unique_ptr<AudioOutput> makeOutput() = 0;
};

}  // namespace qvn
