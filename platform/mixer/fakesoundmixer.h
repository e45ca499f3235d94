#pragma once
// A sound mixer fake: lines with settable values and ranges, the default
// device of each kind (by identity), and a record of every value written.
// The calls that do not wait answer on the event loop, as the real mixer
// does; a test takes the server away (every call fails with its text) or
// freezes it (answers are held until thaw()), and stops it and brings its
// lines back one at a time, as a restarted server's device detection does.

#include <QList>
#include <QMap>
#include <QPair>
#include <utility>

#include "platform/mixer/soundmixer.h"

namespace qvn {

class FakeSoundMixer final : public SoundMixer {
public:
    struct Line {
        MixerLineInfo info;
        MixerRange range{0, 65535};
        qint64 value = 0;
        bool hasControl = true;
    };

    // Adds a line with a control id of its own and an identity: id, else
    // "line<control id>". The reference is good until the next add; look
    // lines up with line() after that.
    Line& add(const QString& device, bool input, qint64 value = 0, MixerRange range = {0, 65535},
              const QString& id = {})
    {
        Line l;
        const quint32 control = nextControl_++;
        l.info = {device, input, quint8(input ? 1 : 0), control,
                  id.isEmpty() ? QStringLiteral("line%1").arg(control) : id, std::nullopt};
        l.range = range;
        l.value = value;
        lines_.append(l);
        return lines_.last();
    }
    // Takes the line of this identity away.
    void remove(const QString& id)
    {
        lines_.removeIf([&](const Line& l) { return l.info.id == id; });
    }
    // The first line of a device name, or of an identity.
    Line* line(const QString& device, bool input)
    {
        for (Line& l : lines_)
            if ((l.info.device == device || l.info.id == device) && l.info.input == input)
                return &l;
        return nullptr;
    }

    // The server goes away (text: why, as the mixer says it) or, with an
    // empty text, comes back; users are told.
    void setServerError(const QString& text)
    {
        serverError_ = text;
        tellServerChanged();
        if (text.isEmpty())
            tellLinesChanged();
    }
    // The server stops: every call fails with text and its lines are gone;
    // they are handed back for bringBack().
    QList<Line> stopServer(const QString& text)
    {
        QList<Line> gone = std::exchange(lines_, {});
        setServerError(text);
        return gone;
    }
    // A line comes back (the same device, identity and value) with a new
    // control id, as a server that restarted numbers its devices anew; the
    // first one back brings the server back. Users are told.
    void bringBack(const Line& line)
    {
        Line l = line;
        l.info.control = nextControl_++;
        lines_.append(l);
        if (refused())
            setServerError({});
        else
            tellLinesChanged();
    }
    // Tells the users that lines came or went.
    using SoundMixer::tellLinesChanged;
    // Frozen: answers wait until thaw(), which gives them in order.
    bool frozen = false;
    void thaw()
    {
        frozen = false;
        const auto held = std::exchange(held_, {});
        for (const auto& [receiver, answer] : held)
            if (receiver)
                answer();
    }
    int heldAnswers() const { return int(held_.size()); }

    QList<MixerLineInfo> lines() override
    {
        if (refused())
            return {};
        QList<MixerLineInfo> out;
        for (const Line& l : lines_) {
            out.append(l.info);
            if (l.hasControl)
                out.last().range = l.range;
        }
        return out;
    }
    std::optional<MixerRange> range(quint8 mixer, quint32 control) override
    {
        const Line* l = find(mixer, control);
        return l && !refused() ? std::optional<MixerRange>(l->range) : std::nullopt;
    }
    std::optional<qint64> value(quint8 mixer, quint32 control) override
    {
        const Line* l = find(mixer, control);
        return l && !refused() ? std::optional<qint64>(l->value) : std::nullopt;
    }
    bool setValue(quint8 mixer, quint32 control, qint64 value) override
    {
        Line* l = find(mixer, control);
        if (!l || refused())
            return false;
        l->value = value;
        writes.append({control, value});
        return true;
    }
    QString defaultDevice(bool input) override { return refused() ? QString() : defaults.value(input); }
    // Only the identity of a line of that kind becomes a default.
    bool setDefaultDevice(bool input, const QString& id) override
    {
        if (refused())
            return false;
        for (const Line& l : std::as_const(lines_))
            if (l.info.id == id && l.info.input == input) {
                defaults[input] = id;
                return true;
            }
        return false;
    }
    QString lastError() const override { return serverError_; }

    void readLines(QObject* receiver, LinesAnswer answer) override
    {
        answerLater(receiver, [this, answer] { answer(lines(), serverError_); });
    }
    void readValue(bool input, const QString& id, QObject* receiver, ValueAnswer answer) override
    {
        ++valueReads;
        answerLater(receiver, [this, input, id, answer] {
            const Line* l = byId(input, id);
            answer(l && !refused() ? std::optional<qint64>(l->value) : std::nullopt,
                   !serverError_.isEmpty() ? serverError_ : l ? QString() : QStringLiteral("No such sound device"));
        });
    }
    void writeValue(bool input, const QString& id, qint64 value, QObject* receiver, DoneAnswer answer) override
    {
        answerLater(receiver, [this, input, id, value, answer] {
            Line* l = byId(input, id);
            const bool ok = l && !refused();
            if (ok) {
                l->value = value;
                writes.append({l->info.control, value});
            }
            answer(ok, ok ? QString() : serverError_.isEmpty() ? QStringLiteral("No such sound device") : serverError_);
        });
    }
    void readDefaultDevice(bool input, QObject* receiver, DeviceAnswer answer) override
    {
        answerLater(receiver, [this, input, answer] { answer(defaultDevice(input), serverError_); });
    }
    void writeDefaultDevice(bool input, const QString& id, QObject* receiver, DoneAnswer answer) override
    {
        answerLater(receiver, [this, input, id, answer] {
            const bool ok = setDefaultDevice(input, id);
            answer(ok, ok ? QString() : serverError_.isEmpty() ? QStringLiteral("No such sound device") : serverError_);
        });
    }

    QMap<bool, QString> defaults;  // identities
    QList<QPair<quint32, qint64>> writes;  // control id, value
    int valueReads = 0;            // level reads asked for without waiting

private:
    bool refused() const { return !serverError_.isEmpty(); }
    // The answer is worked out when it is given, as a server does.
    void answerLater(QObject* receiver, std::function<void()> answer)
    {
        const QPointer<QObject> to(receiver);
        post(to, [this, to, answer = std::move(answer)] {
            if (frozen)
                held_.append({to, answer});
            else
                answer();
        });
    }
    Line* find(quint8 mixer, quint32 control)
    {
        for (Line& l : lines_)
            if (l.hasControl && l.info.mixer == mixer && l.info.control == control)
                return &l;
        return nullptr;
    }
    Line* byId(bool input, const QString& id)
    {
        for (Line& l : lines_)
            if (l.hasControl && l.info.id == id && l.info.input == input)
                return &l;
        return nullptr;
    }
    QList<Line> lines_;
    quint32 nextControl_ = 100;
    QString serverError_;
    QList<QPair<QPointer<QObject>, std::function<void()>>> held_;
};

}  // namespace qvn
