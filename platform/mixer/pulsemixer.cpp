#include "platform/mixer/pulsemixer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace qvn {

namespace {

constexpr int kPactlTimeoutMs = 3000;

std::optional<QByteArray> runPactl(const QStringList& args)
{
    QProcess p;
    p.setProgram(QStringLiteral("pactl"));
    p.setArguments(args);
    p.start(QIODevice::ReadOnly);
    if (!p.waitForStarted(kPactlTimeoutMs))
        return std::nullopt;
    if (!p.waitForFinished(kPactlTimeoutMs)) {
        p.kill();
        p.waitForFinished(500);
        return std::nullopt;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return std::nullopt;
    return p.readAllStandardOutput();
}

QString deviceName(const QString& description)
{
    return description.left(kMixerDeviceNameMax);
}

}  // namespace

QList<PulseLine> parsePulseLines(const QByteArray& json)
{
    QList<PulseLine> out;
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isArray())
        return out;
    for (const QJsonValue& v : doc.array()) {
        const QJsonObject o = v.toObject();
        if (!o.value(QLatin1String("index")).isDouble())
            continue;
        PulseLine l;
        l.index = quint32(o.value(QLatin1String("index")).toInteger());
        l.name = o.value(QLatin1String("name")).toString();
        l.description = o.value(QLatin1String("description")).toString();
        if (l.description.isEmpty())
            l.description = l.name;
        const QJsonObject volume = o.value(QLatin1String("volume")).toObject();
        if (!volume.isEmpty()) {
            // Channels come in the order of the channel map; the first one
            // stands for the line, as one uniform value does.
            const QString first = o.value(QLatin1String("channel_map")).toString().section(QLatin1Char(','), 0, 0);
            QJsonValue channel = volume.value(first);
            if (!channel.isObject())
                channel = *volume.begin();
            const QJsonValue raw = channel.toObject().value(QLatin1String("value"));
            if (raw.isDouble())
                l.volume = raw.toInteger();
        }
        l.monitorField = o.value(QLatin1String("monitor_of_sink")).toString();
        if (l.monitorField.isEmpty())
            l.monitorField = o.value(QLatin1String("monitor_source")).toString();
        if (l.monitorField == QLatin1String("n/a"))
            l.monitorField.clear();
        out.append(l);
    }
    return out;
}

PulseMixer::PulseMixer() : run_(runPactl) {}

QList<PulseLine> PulseMixer::list(bool input)
{
    const auto text = run_({QStringLiteral("-f"), QStringLiteral("json"), QStringLiteral("list"),
                            input ? QStringLiteral("sources") : QStringLiteral("sinks")});
    if (!text)
        return {};
    QList<PulseLine> lines = parsePulseLines(*text);
    if (input)
        // A monitor source only listens to a sink: not a recording line.
        lines.removeIf([](const PulseLine& l) {
            return !l.monitorField.isEmpty() || l.name.endsWith(QLatin1String(".monitor"));
        });
    return lines;
}

std::optional<PulseLine> PulseMixer::find(quint8 mixer, quint32 control)
{
    if (mixer != kPlaybackMixer && mixer != kRecordingMixer)
        return std::nullopt;
    for (const PulseLine& l : list(mixer == kRecordingMixer))
        if (l.index == control)
            return l;
    return std::nullopt;
}

QList<MixerLineInfo> PulseMixer::lines()
{
    QList<MixerLineInfo> out;
    for (const bool input : {false, true})
        for (const PulseLine& l : list(input))
            out.append({deviceName(l.description), input, input ? kRecordingMixer : kPlaybackMixer, l.index});
    return out;
}

std::optional<MixerRange> PulseMixer::range(quint8 mixer, quint32 control)
{
    if (!find(mixer, control))
        return std::nullopt;
    return MixerRange{0, kPulseVolumeNorm};
}

std::optional<qint64> PulseMixer::value(quint8 mixer, quint32 control)
{
    const auto l = find(mixer, control);
    if (!l || l->volume < 0)
        return std::nullopt;
    return l->volume;
}

bool PulseMixer::setValue(quint8 mixer, quint32 control, qint64 value)
{
    if (mixer != kPlaybackMixer && mixer != kRecordingMixer)
        return false;
    const QString verb = mixer == kRecordingMixer ? QStringLiteral("set-source-volume")
                                                  : QStringLiteral("set-sink-volume");
    return run_({verb, QString::number(control), QString::number(qMax<qint64>(0, value))}).has_value();
}

QString PulseMixer::defaultDevice(bool input)
{
    const auto name = run_({input ? QStringLiteral("get-default-source") : QStringLiteral("get-default-sink")});
    if (!name)
        return {};
    const QString wanted = QString::fromUtf8(*name).trimmed();
    for (const PulseLine& l : list(input))
        if (l.name == wanted)
            return deviceName(l.description);
    return {};
}

bool PulseMixer::setDefaultDevice(bool input, const QString& device)
{
    for (const PulseLine& l : list(input))
        if (deviceName(l.description) == device)
            return run_({input ? QStringLiteral("set-default-source") : QStringLiteral("set-default-sink"),
                         l.name})
                .has_value();
    return false;
}

std::unique_ptr<SoundMixer> makePulseMixer()
{
    return std::make_unique<PulseMixer>();
}

}  // namespace qvn
