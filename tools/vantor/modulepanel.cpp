#include "tools/vantor/modulepanel.h"

#include <QScopeGuard>

#include "tools/shared/moduleframe.h"
#include "tools/vantor/vantorlink.h"

namespace qvn::vantor {

namespace m = qvn::module;

namespace {
ModuleTransactor::Options vantorOptions()
{
    ModuleTransactor::Options o;
    o.traceTimeout = true;
    return o;
}
}  // namespace

ModuleChannel::ModuleChannel(VantorLink& link, QObject* parent)
    : QObject(parent),
      transactor_([&link](const QByteArray& frame) { return link.port().send(frame); },
                  vantorOptions())
{
    connect(&link, &VantorLink::moduleFrame, this, &ModuleChannel::AppendModuleReply);
}

void ModuleChannel::AppendModuleReply(const QByteArray& frame)
{
    transactor_.AppendModuleReply(frame);
}

quint8 panel::LevelCode(int tag)
{
    switch (tag) {
    case FilterTag:
        return m::FilterLevel;
    case ToneTag:
        return m::ToneLevel;
    case VolumeTag:
        return m::VolumeLevel;
    default:
        return 0;
    }
}

ModulePanel::ModulePanel(ModuleTransactor& transactor, QObject* parent)
    : QObject(parent), transactor_(transactor)
{
    refreshTimer.setInterval(1000);
    levelTimer.setInterval(200);
    connect(&refreshTimer, &QTimer::timeout, this, &ModulePanel::refreshTick);
    connect(&levelTimer, &QTimer::timeout, this, &ModulePanel::levelTick);
}

void ModulePanel::PanelShown()
{
    transactor_.Busy = false;
    RebuildFlag = true;
    shown_ = true;
    refreshTimer.start();
}

void ModulePanel::PanelClosed()
{
    shown_ = false;
    levelTimer.stop();
    refreshTimer.stop();
    RefreshingFlag = false;
    PendingMask = 0;
}

void ModulePanel::refreshTick()
{
    if (RefreshingFlag || (EditorOpen && EditorOpen()))
        return;
    RefreshingFlag = true;
    RefreshModuleGrid();
    RefreshingFlag = false;
}

void ModulePanel::RefreshModuleGrid()
{
    if (RebuildFlag) {
        Grid.reset();
        emit gridChanged();
    }

    // The window shows each row as soon as it is read.
    Grid.fill(transactor_, QStringLiteral("VanTor"), [this] { emit gridChanged(); });

    // Levels: Volume, Filter, Tone, each onto its track bar. A bar whose
    // move still waits to be written keeps it: the user's latest position
    // wins over the level read before it reached the module.
    for (const int tag : {panel::VolumeTag, panel::FilterTag, panel::ToneTag}) {
        const QByteArray reply = transactor_.ModuleTransact(QByteArray(1, char(panel::LevelCode(tag))));
        const auto level = m::replyByte(reply, m::LevelBytePos);
        if (m::isReply(reply) && level && !(PendingMask & (1u << tag)))
            setPosition(tag, *level);
    }
    RebuildFlag = false;
}

void ModulePanel::setPosition(int tag, int position)
{
    if (Positions[size_t(tag)] == position)
        return;
    // A moved track bar raises its change handler, so the level read is
    // queued and written back once.
    tbChange(tag, position);
    emit positionChanged(tag, position);
}

bool ModulePanel::CanEditCell(int r) const
{
    return Grid.canEdit(r);
}

void ModulePanel::EditCellDone(int r, const QString& text)
{
    if (r != panel::NameRow)
        return;
    Grid[r].text = text;
    // The panel's editor takes no longer name; one that comes anyway is
    // not sent.
    if (const auto payload = ModuleGrid::namePayload(text))
        transactor_.ModuleTransact(*payload);
}

void ModulePanel::RadioClick(int r, int item)
{
    Grid.clickRadio(transactor_, r, item);
}

void ModulePanel::tbChange(int tag, int position)
{
    if (tag < panel::FilterTag || tag > panel::VolumeTag)
        return;
    position = qBound(0, position, panel::TrackMax);
    Positions[size_t(tag)] = position;
    // A refresh still running after the panel closed writes nothing back.
    if (!shown_)
        return;
    PendingLevels[size_t(tag)] = quint8(position);
    PendingMask |= quint8(1u << tag);
    if (!levelTimer.isActive())
        levelTimer.start();
}

QString ModulePanel::TrackHint(int position)
{
    // round(position x 100 / 255): never an exact half for whole positions.
    return QString::number(m::levelPercent(quint8(qBound(0, position, panel::TrackMax))));
}

void ModulePanel::levelTick()
{
    if (transactor_.Busy || writing_)
        return;
    writing_ = true;
    const auto done = qScopeGuard([this] { writing_ = false; });
    for (int tag = panel::FilterTag; tag <= panel::VolumeTag; ++tag) {
        const quint8 bit = quint8(1u << tag);
        if (!(PendingMask & bit))
            continue;
        // Taken off the queue before the write, so a move made while the
        // write waits for the module is written on a later tick.
        PendingMask &= quint8(~bit);
        transactor_.WriteLevel(panel::LevelCode(tag), PendingLevels[size_t(tag)]);
    }
    if (PendingMask == 0)
        levelTimer.stop();
}

}  // namespace qvn::vantor
