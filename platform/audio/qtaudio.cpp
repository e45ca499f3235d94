#include "platform/audio/qtaudio.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QAudioSource>
#include <QElapsedTimer>
#include <QIODevice>
#include <QMediaDevices>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace qvn {

namespace {

constexpr int kDefaultRate = 48000;
// While the end of a source plays out: how often the played position is
// read, and how long it may stand still before the device counts as stopped.
constexpr int kDrainPollMs = 10;
constexpr int kDrainStallMs = 1000;
// How often a playing output checks that its device is still there.
constexpr int kDeviceWatchMs = 100;

QAudioDevice findDevice(const QList<QAudioDevice>& devices, const QString& description,
                        const QAudioDevice& fallback)
{
    // A device's identity (the sound server's own name of the sink or
    // source, which mixer lines carry) names one device even where
    // descriptions are alike; then its description.
    for (const QAudioDevice& d : devices)
        if (!description.isEmpty() && QString::fromUtf8(d.id()) == description) return d;
    for (const QAudioDevice& d : devices)
        if (d.description() == description) return d;
    // Mixer line names are descriptions cut short: the first device whose
    // description begins with the name.
    if (!description.isEmpty())
        for (const QAudioDevice& d : devices)
            if (d.description().startsWith(description)) return d;
    return fallback;
}

QAudioFormat pcm16(const QAudioDevice& device, int rate, int channels)
{
    QAudioFormat f;
    f.setSampleRate(rate);
    f.setChannelCount(channels);
    f.setSampleFormat(QAudioFormat::Int16);
    if (!device.isNull() && !device.isFormatSupported(f)) {
        f.setSampleRate(device.preferredFormat().sampleRate());
    }
    return f;
}

QStringList descriptions(const QList<QAudioDevice>& devices)
{
    QStringList out;
    for (const QAudioDevice& d : devices) out << d.description();
    return out;
}

class QtAudioCapture final : public AudioCapture {
public:
    explicit QtAudioCapture(int channels) : AudioCapture(channels) {}
    ~QtAudioCapture() override { stop(); }

    QString device() const override { return device_; }
    void setDevice(const QString& description) override { device_ = description; }
    bool isRunning() const override { return source_ != nullptr; }

    bool start() override
    {
        stop();
        const QAudioDevice dev = findDevice(QMediaDevices::audioInputs(), device_,
                                            QMediaDevices::defaultAudioInput());
        if (dev.isNull()) {
            Q_EMIT errorOccurred(QStringLiteral("No capture device"));
            return false;
        }
        const QAudioFormat fmt = pcm16(dev, kDefaultRate, channels());
        source_ = new QAudioSource(dev, fmt, this);
        io_ = source_->start();
        if (!io_ || source_->error() != QAudio::NoError) {
            delete source_;
            source_ = nullptr;
            io_ = nullptr;
            Q_EMIT errorOccurred(QStringLiteral("The capture device cannot be opened"));
            return false;
        }
        setSampleRate(fmt.sampleRate());
        resetPending();
        remainder_.clear();
        connect(io_, &QIODevice::readyRead, this, &QtAudioCapture::readAvailable);
        // A device that fails while it runs (unplugged, sound server gone)
        // stops with an error: the failed stream is let go, so the capture
        // no longer counts as running and a start opens it anew, and that is
        // said once the signal has returned.
        QPointer<QAudioSource> running(source_);
        connect(source_, &QAudioSource::stateChanged, this, [this, running](QAudio::State state) {
            if (state != QAudio::StoppedState || !running || running->error() == QAudio::NoError) return;
            QMetaObject::invokeMethod(this, [this, running] {
                if (!running || running != source_) return;
                stop();
                Q_EMIT errorOccurred(QStringLiteral("The capture device stopped working"));
            }, Qt::QueuedConnection);
        });
        return true;
    }

    void stop() override
    {
        if (!source_) return;
        source_->disconnect(this);
        source_->stop();
        delete source_;
        source_ = nullptr;
        io_ = nullptr;
    }

private:
    void readAvailable()
    {
        if (!io_) return;
        // A read may end inside a frame: the rest waits for the next one.
        remainder_.append(io_->readAll());
        const int frameBytes = 2 * channels();
        const int frames = int(remainder_.size() / frameBytes);
        if (frames <= 0) return;
        const QByteArray data = remainder_.left(qsizetype(frames) * frameBytes);
        remainder_.remove(0, data.size());
        const auto* in = reinterpret_cast<const qint16*>(data.constData());
        buffer_.resize(qsizetype(frames) * channels());
        for (qsizetype i = 0; i < buffer_.size(); ++i) buffer_[i] = float(in[i] / kSampleFullScale);
        deliver(buffer_.constData(), frames);
    }

    QString device_;
    QAudioSource* source_ = nullptr;
    QIODevice* io_ = nullptr;
    QList<float> buffer_;
    QByteArray remainder_;
};

// The QIODevice an audio sink pulls from: converts a source's float samples
// into 16-bit PCM.
class PullDevice final : public QIODevice {
public:
    explicit PullDevice(PullSource& source, QObject* parent) : QIODevice(parent), source_(source)
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }
    // Bytes handed to the sink so far.
    qint64 given() const { return given_; }
    qint64 bytesAvailable() const override
    {
        return source_.atEnd() ? QIODevice::bytesAvailable() : 1 << 20;
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const int ch = std::max(1, source_.channels());
        const int frames = int(std::min<qint64>(maxSize / (2 * ch), 1 << 16));
        if (frames <= 0) return 0;
        buffer_.resize(qsizetype(frames) * ch);
        const int got = source_.read(buffer_.data(), frames);
        auto* out = reinterpret_cast<qint16*>(data);
        for (qsizetype i = 0; i < qsizetype(got) * ch; ++i) {
            const double v = std::round(double(buffer_[i]) * kSampleFullScale);
            out[i] = qint16(std::clamp(v, -32768.0, 32767.0));
        }
        given_ += qint64(got) * ch * 2;
        return qint64(got) * ch * 2;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    PullSource& source_;
    qint64 given_ = 0;
    QList<float> buffer_;
};

class QtAudioOutput final : public AudioOutput {
public:
    QtAudioOutput()
    {
        drainTimer_.setInterval(kDrainPollMs);
        drainTimer_.callOnTimeout(this, [this] { checkDrained(); });
        // A device that goes away while it plays (unplugged, its sink
        // unloaded) ends the playing with an error; the sound server would
        // otherwise move the stream to another device, or let it stall.
        // The device list is read, as its change is not reliably signalled.
        deviceWatch_.setInterval(kDeviceWatchMs);
        deviceWatch_.callOnTimeout(this, [this] {
            if (!sink_) return;
            for (const QAudioDevice& d : QMediaDevices::audioOutputs())
                if (d.id() == playingId_) return;
            fail(QStringLiteral("The output device was removed"));
        });
    }
    ~QtAudioOutput() override { close(); }

    QString device() const override { return device_; }
    void setDevice(const QString& description) override
    {
        device_ = description;
        if (enabled_) reopen();
    }
    void setSource(PullSource* source) override
    {
        if (source == source_) return;
        source_ = source;
        if (enabled_) reopen();
    }
    PullSource* source() const override { return source_; }
    void setEnabled(bool on) override
    {
        if (on == enabled_) return;
        enabled_ = on;
        if (on) reopen();
        else close();
    }
    bool isEnabled() const override { return enabled_; }

    bool open() override
    {
        if (enabled_ && sink_) return true;
        // A stream opened and let go at once: the server takes it only while
        // it and the device are there.
        const QAudioDevice dev = findDevice(QMediaDevices::audioOutputs(), device_,
                                            QMediaDevices::defaultAudioOutput());
        if (dev.isNull()) return false;
        QAudioFormat fmt;
        fmt.setSampleRate(source_ ? source_->sampleRate() : kDefaultRate);
        fmt.setChannelCount(source_ ? source_->channels() : 1);
        fmt.setSampleFormat(QAudioFormat::Int16);
        QAudioSink probe(dev, fmt);
        probe.start();
        const bool ok = probe.error() == QAudio::NoError && probe.state() != QAudio::StoppedState;
        probe.stop();
        return ok;
    }

private:
    // A device that failed is let go and the output ends (no longer
    // enabled), so the next start opens it anew; then it is said.
    void fail(const QString& text)
    {
        close();
        enabled_ = false;
        Q_EMIT errorOccurred(text);
    }

    // Waits until the server has played everything the source gave (the
    // sink's played-out position reaches it), then tells the source; a
    // position that stops moving meanwhile is a device that stopped.
    void drain()
    {
        if (drainTimer_.isActive() || !sink_ || !pull_) return;
        const QAudioFormat fmt = sink_->format();
        const qint64 frameBytes = qint64(fmt.bytesPerFrame());
        if (frameBytes <= 0 || fmt.sampleRate() <= 0) return;
        drainEndUs_ = pull_->given() / frameBytes * 1000000 / fmt.sampleRate();
        drainLastUs_ = -1;
        drainStill_.start();
        checkDrained();
        if (sink_) drainTimer_.start();
    }

    void checkDrained()
    {
        PullSource* playing = source_;
        const qint64 played = sink_ ? sink_->processedUSecs() : -1;
        if (played >= drainEndUs_) {
            drainTimer_.stop();
            if (playing) playing->playedOut();
            return;
        }
        if (played != drainLastUs_) {
            drainLastUs_ = played;
            drainStill_.restart();
        } else if (drainStill_.elapsed() > kDrainStallMs) {
            fail(QStringLiteral("The output device stopped playing"));
        }
    }

    void close()
    {
        drainTimer_.stop();
        deviceWatch_.stop();
        if (sink_) {
            sink_->disconnect(this);
            sink_->stop();
            delete sink_;
            sink_ = nullptr;
        }
        delete pull_;
        pull_ = nullptr;
    }

    void reopen()
    {
        close();
        if (!source_) return;
        const QAudioDevice dev = findDevice(QMediaDevices::audioOutputs(), device_,
                                            QMediaDevices::defaultAudioOutput());
        if (dev.isNull()) {
            fail(QStringLiteral("No output device"));
            return;
        }
        // A device that cannot be opened now (the sound server gone) is
        // found out before a stream that pulls is made on it: letting go of
        // such a stream after its start failed brings the process down.
        if (!open()) {
            fail(QStringLiteral("The output device cannot be opened"));
            return;
        }
        QAudioFormat fmt;
        fmt.setSampleRate(source_->sampleRate());
        fmt.setChannelCount(source_->channels());
        fmt.setSampleFormat(QAudioFormat::Int16);
        sink_ = new QAudioSink(dev, fmt, this);
        playingId_ = dev.id();
        deviceWatch_.start();
        pull_ = new PullDevice(*source_, this);
        PullSource* playing = source_;
        QPointer<QAudioSink> sink(sink_);
        connect(sink_, &QAudioSink::stateChanged, this, [this, playing, sink](QAudio::State state) {
            // A device that fails while it plays (sound server gone) stops
            // with an error; its source would never be played out.
            if (state == QAudio::StoppedState && sink && sink->error() != QAudio::NoError) {
                QMetaObject::invokeMethod(this, [this, sink] {
                    if (enabled_ && sink && sink == sink_)
                        fail(QStringLiteral("The output device stopped working"));
                }, Qt::QueuedConnection);
                return;
            }
            // The sink runs dry once a source that ended has been handed
            // over; the sound server still holds the end of it. Told later,
            // so that the source's owner may close this output.
            if (state != QAudio::IdleState) return;
            QMetaObject::invokeMethod(this, [this, playing] {
                if (enabled_ && source_ == playing && playing->atEnd()) drain();
            }, Qt::QueuedConnection);
        });
        sink_->start(pull_);
        if (sink_->error() != QAudio::NoError) {
            // Said once: the failed sink is let go.
            fail(QStringLiteral("The output device cannot be opened"));
        }
    }

    QString device_;
    PullSource* source_ = nullptr;
    bool enabled_ = false;
    QAudioSink* sink_ = nullptr;
    PullDevice* pull_ = nullptr;
    QByteArray playingId_;
    QTimer deviceWatch_;
    QTimer drainTimer_;
    QElapsedTimer drainStill_;
    qint64 drainEndUs_ = 0;
    qint64 drainLastUs_ = -1;
};

}  // namespace

QStringList QtAudioSystem::outputDevices()
{
    return descriptions(QMediaDevices::audioOutputs());
}

QStringList QtAudioSystem::inputDevices()
{
    return descriptions(QMediaDevices::audioInputs());
}

std::unique_ptr<AudioCapture> QtAudioSystem::makeCapture(int channels)
{
    return std::make_unique<QtAudioCapture>(channels);
}

std::unique_ptr<AudioOutput> QtAudioSystem::makeOutput()
{
    return std::make_unique<QtAudioOutput>();
}

}  // namespace qvn
