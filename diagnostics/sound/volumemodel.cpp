#include "diagnostics/sound/volumemodel.h"

#include <QStringList>

#include "platform/mixer/soundmixer.h"

namespace qvn::caldera {

int LongestPrefixLine(const QStringList& lines, const QString& deviceName)
{
    int best = 0;
    int chosen = -1;
    for (int i = 0; i < lines.size(); ++i) {
        const QString& item = lines[i];
        int common = 0;
        while (common < deviceName.size() && common < item.size() && item[common] == deviceName[common])
            ++common;
        if (common > best) {
            best = common;
            chosen = i;
        }
    }
    return chosen;
}

int PickMixerLine(const QStringList& lines, const QString& deviceName)
{
    const int byPrefix = LongestPrefixLine(lines, deviceName);
    if (byPrefix >= 0)
        return byPrefix;
    // The last of the unbroken run of lines from the top that contain the
    // name's first character.
    int chosen = -1;
    if (!deviceName.isEmpty())
        for (int i = 0; i < lines.size() && lines[i].contains(deviceName[0]); ++i)
            chosen = i;
    if (chosen >= 0)
        return chosen;
    return lines.isEmpty() ? -1 : 0;
}

// -- VolumeModel -------------------------------------------------------------

namespace {
bool isInput(QChar kind)
{
    return kind == QLatin1Char('I');
}
}  // namespace

VolumeModel::VolumeModel(SoundMixer& mixer, QObject* parent) : QObject(parent), mixer_(mixer)
{
    mixer_.watchServer(this, [this] { serverChanged(); });
    mixer_.watchLines(this, [this] { listLines(); });
}

const VolumeModel::Side& VolumeModel::side(QChar kind) const
{
    return isInput(kind) ? in_ : out_;
}

VolumeModel::Side& VolumeModel::sideOf(QChar kind)
{
    return isInput(kind) ? in_ : out_;
}

const MixerLineItem* VolumeModel::selectedLine(QChar kind) const
{
    const Side& s = side(kind);
    return s.selected >= 0 && s.selected < s.lines.size() ? &s.lines[s.selected] : nullptr;
}

void VolumeModel::start(const QString& deviceName)
{
    deviceName_ = deviceName;
    listLines();
}

void VolumeModel::listLines()
{
    const int request = ++listing_;
    mixer_.readLines(this, [this, request](const QList<MixerLineInfo>& lines, const QString& error) {
        if (request == listing_)
            takeLines(lines, error);
    });
}

void VolumeModel::takeLines(const QList<MixerLineInfo>& lines, const QString& error)
{
    if (!error.isEmpty() && (!in_.lines.isEmpty() || !out_.lines.isEmpty())) {
        // Lists shown stay until a server lists its own.
        failed(error);
        return;
    }
    // The output side is picked first, then the input side.
    for (const QChar kind : {QLatin1Char('S'), QLatin1Char('I')}) {
        Side& s = sideOf(kind);
        const QString before = selectedLine(kind) ? selectedLine(kind)->id : QString();
        s.lines = MixerLinesOfKind(lines, kind);
        if (s.wanted.isEmpty() && !s.lines.isEmpty()) {
            // The first list with lines: the device's line.
            QStringList names;
            for (const MixerLineItem& line : std::as_const(s.lines))
                names << line.name;
            s.wanted = s.lines[PickMixerLine(names, deviceName_)].id;
        }
        s.selected = -1;
        for (int i = 0; i < s.lines.size() && s.selected < 0; ++i)
            if (!s.wanted.isEmpty() && s.lines[i].id == s.wanted)
                s.selected = i;
        if (s.selected < 0 || s.lines[s.selected].id != before) {
            // The wanted line is missing, or back: nothing known of it yet.
            s.level = 0;
            s.isDefault = false;
        }
        reading_[isInput(kind)] = false;
        Q_EMIT linesListed(kind);
    }
    listed_ = true;
    if (!error.isEmpty()) {
        failed(error);
        Q_EMIT defaultRead(QLatin1Char('S'));
        Q_EMIT defaultRead(QLatin1Char('I'));
        return;
    }
    polling_ = true;
    setStatus({});
    for (const QChar kind : {QLatin1Char('I'), QLatin1Char('S')}) {
        readLevel(kind);
        readDefault(kind);
    }
}

void VolumeModel::select(QChar kind, int index)
{
    Side& s = sideOf(kind);
    s.selected = index >= 0 && index < s.lines.size() ? index : -1;
    if (s.selected >= 0)
        s.wanted = s.lines[s.selected].id;
    s.level = 0;
    s.isDefault = false;
    reading_[isInput(kind)] = false;  // an answer for the line before no longer counts
    readLevel(kind);
    readDefault(kind);
}

void VolumeModel::readLevel(QChar kind)
{
    const MixerLineItem* line = selectedLine(kind);
    if (!line) {
        sideOf(kind).level = 0;  // a list without lines reads as 0
        Q_EMIT levelRead(kind, 0);
        return;
    }
    const bool input = isInput(kind);
    reading_[input] = true;
    const QString id = line->id;
    const MixerRange range = line->range;
    mixer_.readValue(input, id, this, [this, kind, input, id, range](std::optional<qint64> value, const QString& error) {
        const MixerLineItem* now = selectedLine(kind);
        if (!reading_[input] || !now || now->id != id)
            return;  // another line was picked meanwhile
        reading_[input] = false;
        if (!value) {
            failed(error.isEmpty() ? QStringLiteral("The level cannot be read") : error);
            return;
        }
        answered();
        sideOf(kind).level = MixerPercentOfValue(range, *value);
        Q_EMIT levelRead(kind, sideOf(kind).level);
    });
}

void VolumeModel::readDefault(QChar kind)
{
    const MixerLineItem* line = selectedLine(kind);
    if (!line) {
        // An empty list has no default device to mark, whatever is stored.
        sideOf(kind).isDefault = false;
        Q_EMIT defaultRead(kind);
        return;
    }
    const QString id = line->id;
    mixer_.readDefaultDevice(isInput(kind), this, [this, kind, id](const QString& def, const QString& error) {
        const MixerLineItem* now = selectedLine(kind);
        if (!now || now->id != id)
            return;
        if (!error.isEmpty())
            setStatus(error);
        else
            answered();
        sideOf(kind).isDefault = error.isEmpty() && def == id;
        Q_EMIT defaultRead(kind);
    });
}

void VolumeModel::writeLevel(QChar kind, int percent)
{
    const MixerLineItem* line = selectedLine(kind);
    if (!line)
        return;
    mixer_.writeValue(isInput(kind), line->id, MixerValueOfPercent(line->range, qBound(0, percent, 100)), this,
                      [this](bool done, const QString& error) {
                          if (done)
                              answered();
                          else
                              setStatus(error);
                      });
}

void VolumeModel::poll()
{
    if (!polling_)
        return;
    for (const QChar kind : {QLatin1Char('I'), QLatin1Char('S')})
        if (!reading_[isInput(kind)])
            readLevel(kind);
}

void VolumeModel::makeDefault(QChar kind)
{
    const MixerLineItem* line = selectedLine(kind);
    if (!line)
        return;
    mixer_.writeDefaultDevice(isInput(kind), line->id, this, [this, kind](bool done, const QString& error) {
        if (!done)
            setStatus(error);
        readDefault(kind);
    });
}

// A level could not be read (the server went away or did not answer in
// time): the levels are read no more until the server answers again, which
// the mixer says, or a call of the user's goes through.
void VolumeModel::failed(const QString& error)
{
    polling_ = false;
    setStatus(error);
}

// A call went through: the server answers.
void VolumeModel::answered()
{
    polling_ = true;
    setStatus({});
}

void VolumeModel::serverChanged()
{
    const QString text = mixer_.lastError();
    if (!text.isEmpty()) {
        failed(text);
        return;
    }
    if (!listed_)
        return;
    // The server answers again: the lists when they are empty (it was
    // missing when they were read), else the levels and marks.
    if (in_.lines.isEmpty() && out_.lines.isEmpty()) {
        listLines();
        return;
    }
    polling_ = true;
    setStatus({});
    for (const QChar kind : {QLatin1Char('I'), QLatin1Char('S')}) {
        reading_[isInput(kind)] = false;
        readLevel(kind);
        readDefault(kind);
    }
}

void VolumeModel::setStatus(const QString& text)
{
    if (status_ == text)
        return;
    status_ = text;
    Q_EMIT statusChanged();
}

}  // namespace qvn::caldera
