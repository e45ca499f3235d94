/*
 * Gives the bundle a sound mixer that forwards its calls to the sound services module's mixer,
 * made on the first call that needs it. Each forwarding method goes through real(), which makes
 * the module's mixer once and relays its server and line change notices as this object's own. When
 * the module cannot be loaded, synchronous calls give empty, null or false results and the
 * asynchronous ones hand their answer the module's error through post().
 */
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
        // Short-circuits to false without the module, so setValue never runs on a null mixer.
        return real() && real()->setValue(mixer, control, value);
    }
    QString defaultDevice(bool input) override { return real() ? real()->defaultDevice(input) : QString(); }
    bool setDefaultDevice(bool input, const QString& id) override
    {
        return real() && real()->setDefaultDevice(input, id);
    }
    // Reads real_ directly rather than through real(), so asking for the error does not create the
    // mixer; until one exists it reports the module's load error.
    QString lastError() const override { return real_ ? real_->lastError() : soundServices().error; }

    void readLines(QObject* receiver, LinesAnswer answer) override
    {
        // Without the module the answer still goes out, through post() to the receiver, with an
        // empty line list and the module's error.
        if (real())
            real()->readLines(receiver, std::move(answer));
        else
            post(receiver, [answer] { answer({}, soundServices().error); });
    }
    void readValue(bool input, const QString& id, QObject* receiver, ValueAnswer answer) override
    {
        if (real())
            real()->readValue(input, id, receiver, std::move(answer));
        else
            post(receiver, [answer] { answer(std::nullopt, soundServices().error); });
    }
    void writeValue(bool input, const QString& id, qint64 value, QObject* receiver, DoneAnswer answer) override
    {
        if (real())
            real()->writeValue(input, id, value, receiver, std::move(answer));
        else
            post(receiver, [answer] { answer(false, soundServices().error); });
    }
    void readDefaultDevice(bool input, QObject* receiver, DeviceAnswer answer) override
    {
        if (real())
            real()->readDefaultDevice(input, receiver, std::move(answer));
        else
            post(receiver, [answer] { answer({}, soundServices().error); });
    }
    void writeDefaultDevice(bool input, const QString& id, QObject* receiver, DoneAnswer answer) override
    {
        if (real())
            real()->writeDefaultDevice(input, id, receiver, std::move(answer));
        else
            post(receiver, [answer] { answer(false, soundServices().error); });
    }

private:
    // Creates the module's mixer on the first call that finds the factory bound; when makeMixer is
    // null it returns null each time, and the module is not retried because soundServices() loads
    // it only once.
    SoundMixer* real()
    {
        if (!real_ && soundServices().makeMixer) {
            real_.reset(soundServices().makeMixer());
            // Relays the real mixer's server and line changes as this wrapper's own, so those
            // watching the wrapper hear them.
            real_->watchServer(this, [this] { tellServerChanged(); });
            real_->watchLines(this, [this] { tellLinesChanged(); });
        }
        return real_.get();
    }
    std::unique_ptr<SoundMixer> real_;
};

}  // namespace

// The bundle keeps the wrapper, not the module's mixer, so starting the mixer never loads the
// module.
SoundMixer& startRealMixer(Platform& p)
{
    return startOnce(p, p.mixer, [&] { return std::make_unique<MixerOnFirstUse>(); });
}

}  // namespace qvn
