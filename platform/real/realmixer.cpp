#include "platform/mixer/soundmixer.h"
#include "platform/real/realservices.h"
#include "platform/real/soundservices.h"

namespace qvn {

namespace {

// Loads the sound services on the first call. Without them every call
// fails, and lastError() says why.
class MixerOnFirstUse final : public SoundMixer {
public:
    QList<MixerLineInfo> lines() override { return real() ? real()->lines() : QList<MixerLineInfo>(); }
    std::optional<MixerRange> range(quint8 mixer, quint32 control) override
    {
        return real() ? real()->range(mixer, control) : std::nullopt;
    }
    std::optional<qint64> value(quint8 mixer, quint32 control) override
    {
        return real() ? real()->value(mixer, control) : std::nullopt;
    }
    bool setValue(quint8 mixer, quint32 control, qint64 value) override
    {
        return real() && real()->setValue(mixer, control, value);
    }
    QString defaultDevice(bool input) override { return real() ? real()->defaultDevice(input) : QString(); }
    bool setDefaultDevice(bool input, const QString& id) override
    {
        return real() && real()->setDefaultDevice(input, id);
    }
    QString lastError() const override { return real_ ? real_->lastError() : soundServices().error; }

private:
    SoundMixer* real()
    {
        if (!real_ && soundServices().makeMixer)
            real_.reset(soundServices().makeMixer());
        return real_.get();
    }
    std::unique_ptr<SoundMixer> real_;
};

}  // namespace

SoundMixer& startRealMixer(Platform& p)
{
    return startOnce(p, p.mixer, [&] { return std::make_unique<MixerOnFirstUse>(); });
}

}  // namespace qvn
