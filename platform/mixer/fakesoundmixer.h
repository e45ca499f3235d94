#pragma once
// A sound mixer fake: lines with settable values and ranges, the default
// device of each kind (by identity), and a record of every value written.

#include <QList>
#include <QMap>
#include <QPair>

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
        const quint32 control = quint32(lines_.size() + 100);
        l.info = {device, input, quint8(input ? 1 : 0), control,
                  id.isEmpty() ? QStringLiteral("line%1").arg(control) : id};
        l.range = range;
        l.value = value;
        lines_.append(l);
        return lines_.last();
    }
    // The first line of a device name, or of an identity.
    Line* line(const QString& device, bool input)
    {
        for (Line& l : lines_)
            if ((l.info.device == device || l.info.id == device) && l.info.input == input)
                return &l;
        return nullptr;
    }

    QList<MixerLineInfo> lines() override
    {
        QList<MixerLineInfo> out;
        for (const Line& l : lines_)
            out.append(l.info);
        return out;
    }
    std::optional<MixerRange> range(quint8 mixer, quint32 control) override
    {
        const Line* l = find(mixer, control);
        return l ? std::optional<MixerRange>(l->range) : std::nullopt;
    }
    std::optional<qint64> value(quint8 mixer, quint32 control) override
    {
        const Line* l = find(mixer, control);
        return l ? std::optional<qint64>(l->value) : std::nullopt;
    }
    bool setValue(quint8 mixer, quint32 control, qint64 value) override
    {
        Line* l = find(mixer, control);
        if (!l)
            return false;
        l->value = value;
        writes.append({control, value});
        return true;
    }
    QString defaultDevice(bool input) override { return defaults.value(input); }
    // Only the identity of a line of that kind becomes a default.
    bool setDefaultDevice(bool input, const QString& id) override
    {
        for (const Line& l : std::as_const(lines_))
            if (l.info.id == id && l.info.input == input) {
                defaults[input] = id;
                return true;
            }
        return false;
    }

    QMap<bool, QString> defaults;  // identities
    QList<QPair<quint32, qint64>> writes;  // control id, value

private:
    Line* find(quint8 mixer, quint32 control)
    {
        for (Line& l : lines_)
            if (l.hasControl && l.info.mixer == mixer && l.info.control == control)
                return &l;
        return nullptr;
    }
    QList<Line> lines_;
};

}  // namespace qvn
