#pragma once
// The sound mixer: the machine's playback and recording lines with their
// volume controls and the default device of each kind. Over PulseAudio a
// playback line is a sink, a recording line a source (monitors left out);
// a line's device name is its description, cut short, and its identity is
// the sink's or source's own name. Names can be alike; identities are not:
// default devices are read and set by identity, and audio is played and
// recorded on a line by its identity.
//
// Two ways to ask: the plain calls wait for the answer (at most the mixer's
// deadline); the read.../write... calls return at once and hand the answer
// to a function later, on the mixer's thread, so that a window that polls
// never waits on a sound server that is slow, frozen or gone.

#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace qvn {

struct MixerRange {
    qint64 minimum = 0;
    qint64 maximum = 0;
};

struct MixerLineInfo {
    QString device;        // the sound device the line belongs to (its shown name)
    bool input = false;    // a recording line
    quint8 mixer = 0;      // the mixer that holds the line's volume control
    quint32 control = 0;   // the volume control's id within that mixer
    QString id;            // the device's identity: the sink's or source's name
    std::optional<MixerRange> range;  // the control's bounds; nothing without a control
};

// A QObject (the mixer's thread is its thread) without a meta-object of its
// own: the sound services module that implements it needs nothing of the
// program that loads it, whether or not the program links the mixer.
class SoundMixer : public QObject {
public:
    ~SoundMixer() override = default;

    // Every line, playback and recording, in the order the machine lists them.
    virtual QList<MixerLineInfo> lines() = 0;
    // The bounds of a volume control; nothing when there is no such control.
    // A control id is good only while the connection that listed it lasts:
    // after the sound server went away and came back, the ids of the old
    // listing are refused, since the new server numbers its devices anew.
    virtual std::optional<MixerRange> range(quint8 mixer, quint32 control) = 0;
    // The control's value (its first channel); nothing when unreadable.
    virtual std::optional<qint64> value(quint8 mixer, quint32 control) = 0;
    // Sets every channel of the control to one value.
    virtual bool setValue(quint8 mixer, quint32 control, qint64 value) = 0;
    // The identity of the default recording (input) or playback device;
    // empty when there is none or it cannot be read.
    virtual QString defaultDevice(bool input) = 0;
    // Makes the line of this identity the default device of its kind; false
    // when there is no such line or the change fails.
    virtual bool setDefaultDevice(bool input, const QString& id) = 0;
    // The text of the last failure (the sound server missing, gone or
    // silent, a call refused); empty when the last call went through and
    // the server answers.
    virtual QString lastError() const { return {}; }

    // Answers of the calls that do not wait: the error is empty when the
    // call went through. Each comes on the mixer's thread, never inside the
    // call that asked, and not at all once receiver is gone.
    using LinesAnswer = std::function<void(const QList<MixerLineInfo>& lines, const QString& error)>;
    using ValueAnswer = std::function<void(std::optional<qint64> value, const QString& error)>;
    using DoneAnswer = std::function<void(bool done, const QString& error)>;
    using DeviceAnswer = std::function<void(const QString& id, const QString& error)>;

    virtual void readLines(QObject* receiver, LinesAnswer answer) = 0;
    // A line's level and its change, by the line's identity (never by a
    // control id, which another connection may give to another device).
    virtual void readValue(bool input, const QString& id, QObject* receiver, ValueAnswer answer) = 0;
    virtual void writeValue(bool input, const QString& id, qint64 value, QObject* receiver, DoneAnswer answer) = 0;
    virtual void readDefaultDevice(bool input, QObject* receiver, DeviceAnswer answer) = 0;
    virtual void writeDefaultDevice(bool input, const QString& id, QObject* receiver, DoneAnswer answer) = 0;

    // Calls call, on the mixer's thread, each time the sound server went
    // away, stopped answering, answers again or came back (lastError() says
    // why it cannot be used, empty when it can); until receiver is gone.
    void watchServer(QObject* receiver, std::function<void()> call)
    {
        serverWatchers_.append({receiver, std::move(call)});
    }
    // The same each time lines came or went: a device plugged in or out, a
    // sink loaded or unloaded, a new connection to a server that came back.
    void watchLines(QObject* receiver, std::function<void()> call)
    {
        linesWatchers_.append({receiver, std::move(call)});
    }

protected:
    // Tell the watchers; on the mixer's thread.
    void tellServerChanged() { tell(serverWatchers_); }
    void tellLinesChanged() { tell(linesWatchers_); }

    // Calls call on the mixer's thread when receiver (taken on that thread,
    // at the request) still exists then; from any thread.
    void post(const QPointer<QObject>& receiver, std::function<void()> call)
    {
        QMetaObject::invokeMethod(
            this,
            [receiver, call = std::move(call)] {
                if (receiver)
                    call();
            },
            Qt::QueuedConnection);
    }

private:
    using Watchers = QList<QPair<QPointer<QObject>, std::function<void()>>>;
    static void tell(Watchers& watchers)
    {
        watchers.removeIf([](const auto& w) { return !w.first; });
        const Watchers now = watchers;  // a call may add watchers
        for (const auto& [receiver, call] : now)
            if (receiver)
                call();
    }
    Watchers serverWatchers_;
    Watchers linesWatchers_;
};

// The longest device name a line carries; longer descriptions are cut.
inline constexpr int kMixerDeviceNameMax = 31;

// The mixer over PulseAudio, through libpulse: one connection to the sound
// server, opened on first use.
std::unique_ptr<SoundMixer> makePulseMixer();

}  // namespace qvn
