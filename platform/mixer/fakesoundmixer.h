#pragma once
// A sound mixer fake: lines with settable values and ranges, the default
// device of each kind, and a record of every value written.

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

    // Adds a line with a control id of its own. The reference is good until
    // the next add; look lines up with line() after that.
    Line& add(const QString& device, bool input, qint64 value = 0, MixerRange range = {0, 65535})
    {
        Line l;
        l.info = {device, input, quint8(input ? 1 : 0), quint32(lines_.size() + 100)};
        l.range = range;
        l.value = value;
        lines_.append(l);
        return lines_.last();
    }
    Line* line(const QString& device, bool input)
    {
        for (Line& l : lines_)
            if (l.info.device == device && l.info.input == input)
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
    bool setDefaultDevice(bool input, const QString& device) override
    {
        defaults[input] = device;
        return true;
    }

    QMap<bool, QString> defaults;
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
