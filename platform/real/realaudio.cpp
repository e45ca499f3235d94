#include "platform/real/realservices.h"
#include "platform/real/soundservices.h"

#include <QPointer>
#include <QTimer>

#include "platform/audio/audiosystem.h"

namespace qvn {

namespace {

// A capture or an output when the sound services cannot be loaded: it says
// why when it is started, and plays or records nothing.
class UnavailableCapture final : public AudioCapture {
public:
    UnavailableCapture(int channels, QString why) : AudioCapture(channels), why_(std::move(why)) {}
    QString device() const override { return device_; }
    void setDevice(const QString& description) override { device_ = description; }
    bool start() override
    {
        Q_EMIT errorOccurred(why_);
        return false;
    }
    void stop() override {}
    bool isRunning() const override { return false; }

private:
    QString why_;
    QString device_;
};

class UnavailableOutput final : public AudioOutput {
public:
    explicit UnavailableOutput(QString why) : why_(std::move(why)) {}
    QString device() const override { return device_; }
    void setDevice(const QString& description) override { device_ = description; }
    void setSource(PullSource* source) override { source_ = source; }
    PullSource* source() const override { return source_; }
    void setEnabled(bool on) override
    {
        if (on)
            Q_EMIT errorOccurred(why_);
    }
    bool isEnabled() const override { return false; }

private:
    QString why_;
    QString device_;
    PullSource* source_ = nullptr;
};

// Loads the sound services on the first call.
class AudioOnFirstUse final : public AudioSystem {
public:
    QStringList outputDevices() override { return real() ? real()->outputDevices() : QStringList(); }
    QStringList inputDevices() override { return real() ? real()->inputDevices() : QStringList(); }
    std::unique_ptr<AudioCapture> makeCapture(int channels) override
    {
        if (AudioSystem* r = real())
            return r->makeCapture(channels);
        return std::make_unique<UnavailableCapture>(channels, soundServices().error);
    }
    std::unique_ptr<AudioOutput> makeOutput() override
    {
        if (AudioSystem* r = real())
            return r->makeOutput();
        return std::make_unique<UnavailableOutput>(soundServices().error);
    }

private:
    AudioSystem* real()
    {
        if (!real_ && soundServices().makeAudioSystem)
            real_.reset(soundServices().makeAudioSystem());
        return real_.get();
    }
    std::unique_ptr<AudioSystem> real_;
};

}  // namespace

AudioSystem& startRealAudio(Platform& p)
{
    return startOnce(p, p.audio, [&] { return std::make_unique<AudioOnFirstUse>(); });
}

}  // namespace qvn
