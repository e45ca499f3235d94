/*
 * Puts off loading the sound services until a device is first needed. AudioOnFirstUse hands out
 * captures and outputs that hold only their settings and a reference to one shared RealAudio. The
 * first start, enable or open asks RealAudio for the system, builds the real object, copies the
 * stored settings into it and forwards its signals. Device lists ask RealAudio too, so they load
 * the services as well. Each wrapper refers to the RealAudio inside its AudioOnFirstUse, so that
 * system must outlive them.
 */
#include "platform/real/realservices.h"
#include "platform/real/soundservices.h"

#include <QPointer>
#include <QTimer>

#include "platform/audio/audiosystem.h"

namespace qvn {

namespace {

// The real audio system of the module, made on the first call that needs it.
class RealAudio {
public:
    AudioSystem* get()
    {
        // With no factory, real_ stays empty and every later call tries again and returns null.
        if (!real_ && soundServices().makeAudioSystem)
            real_.reset(soundServices().makeAudioSystem());
        return real_.get();
    }

private:
    std::unique_ptr<AudioSystem> real_;
};

// A capture whose real one (and with it the module) comes when it is first
// started: a window can be built with its captures before anything loads.
class CaptureOnFirstStart final : public AudioCapture {
public:
    CaptureOnFirstStart(int channels, RealAudio& audio) : AudioCapture(channels), audio_(audio) {}
    QString device() const override { return device_; }
    void setDevice(const QString& description) override
    {
        device_ = description;
        if (real_)
            real_->setDevice(description);
    }
    bool start() override
    {
        if (!real_) {
            AudioSystem* system = audio_.get();
            if (!system) {
                Q_EMIT errorOccurred(soundServices().error);
                return false;
            }
            // The device and buffer size kept while unloaded go to the real capture before it
            // starts. Its signals are passed on as this object's own, so receivers connected to
            // the wrapper keep working.
            real_ = system->makeCapture(channels());
            real_->setDevice(device_);
            real_->setBufferSize(bufferSize());
            connect(real_.get(), &AudioCapture::blockReady, this, &AudioCapture::blockReady);
            connect(real_.get(), &AudioCapture::errorOccurred, this, &AudioCapture::errorOccurred);
        }
        const bool started = real_->start();
        // The rate is known only once the real capture has been started, so it is copied after
        // every start, whether it succeeded or not.
        setSampleRate(real_->sampleRate());
        return started;
    }
    void stop() override
    {
        if (real_)
            real_->stop();
    }
    bool isRunning() const override { return real_ && real_->isRunning(); }

protected:
    void bufferSizeChanged() override
    {
        if (real_)
            real_->setBufferSize(bufferSize());
    }

private:
    RealAudio& audio_;
    QString device_;
    std::unique_ptr<AudioCapture> real_;
};

// An output whose real one comes when it is first enabled.
class OutputOnFirstPlay final : public AudioOutput {
public:
    explicit OutputOnFirstPlay(RealAudio& audio) : audio_(audio) {}
    QString device() const override { return device_; }
    void setDevice(const QString& description) override
    {
        device_ = description;
        if (real_)
            real_->setDevice(description);
    }
    void setSource(PullSource* source) override
    {
        source_ = source;
        if (real_)
            real_->setSource(source);
    }
    PullSource* source() const override { return source_; }
    void setEnabled(bool on) override
    {
        // Disabling an output that was never loaded loads nothing; only enabling loads. A failed
        // load is reported with the services' error.
        if (on && !makeReal()) {
            Q_EMIT errorOccurred(soundServices().error);
            return;
        }
        if (real_)
            real_->setEnabled(on);
    }
    bool isEnabled() const override { return real_ && real_->isEnabled(); }
    // Opening also loads the real output, then opens it.
    bool open() override { return makeReal() && real_->open(); }

private:
    bool makeReal()
    {
        if (real_)
            return true;
        AudioSystem* system = audio_.get();
        if (!system)
            return false;
        real_ = system->makeOutput();
        real_->setDevice(device_);
        real_->setSource(source_);
        connect(real_.get(), &AudioOutput::errorOccurred, this, &AudioOutput::errorOccurred);
        return true;
    }

    RealAudio& audio_;
    QString device_;
    PullSource* source_ = nullptr;
    std::unique_ptr<AudioOutput> real_;
};

// Loads the sound services on the first call that needs a device.
class AudioOnFirstUse final : public AudioSystem {
public:
    // The first listing loads the services through real_.get(). When that gives no system, the
    // list is empty.
    QStringList outputDevices() override { return real_.get() ? real_.get()->outputDevices() : QStringList(); }
    QStringList inputDevices() override { return real_.get() ? real_.get()->inputDevices() : QStringList(); }
    std::unique_ptr<AudioCapture> makeCapture(int channels) override
    {
        return std::make_unique<CaptureOnFirstStart>(channels, real_);
    }
    std::unique_ptr<AudioOutput> makeOutput() override { return std::make_unique<OutputOnFirstPlay>(real_); }

private:
    RealAudio real_;
};

}  // namespace

std::unique_ptr<AudioSystem> makeAudioOnFirstUse()
{
    return std::make_unique<AudioOnFirstUse>();
}

AudioSystem& startRealAudio(Platform& p)
{
    // The system made here loads nothing until a device is first needed.
    return startOnce(p, p.audio, [&] { return makeAudioOnFirstUse(); });
}

}  // namespace qvn
