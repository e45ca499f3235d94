#include "tools/vantor/modulepanel.h"

#include <QScopeGuard>

#include "tools/shared/moduleframe.h"
#include "tools/vantor/vantorlink.h"

namespace qvn::vantor {

namespace m = qvn::module;

namespace {
const QStringList AnalogDigital{QStringLiteral("Analog   "), QStringLiteral("Digital")};
const QStringList AutomaticPtt{QStringLiteral("Automatic   "), QStringLiteral("PTT")};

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
    for (int r = 0; r < panel::RowCount; ++r)
        Grid.append(PanelRow());
    Timer1.setInterval(1000);
    Timer2.setInterval(200);
    connect(&Timer1, &QTimer::timeout, this, &ModulePanel::Timer1Timer);
    connect(&Timer2, &QTimer::timeout, this, &ModulePanel::Timer2Timer);
}

void ModulePanel::PanelShown()
{
    transactor_.Busy = false;
    RebuildFlag = true;
    shown_ = true;
    Timer1.start();
}

void ModulePanel::PanelClosed()
{
    shown_ = false;
    Timer2.stop();
    Timer1.stop();
    RefreshingFlag = false;
    PendingMask = 0;
}

void ModulePanel::Timer1Timer()
{
    if (RefreshingFlag || (EditorOpen && EditorOpen()))
        return;
    RefreshingFlag = true;
    RefreshModuleGrid();
    RefreshingFlag = false;
}

void ModulePanel::clearGrid()
{
    for (PanelRow& r : Grid)
        r = PanelRow();
    radioListsMade_ = false;
}

void ModulePanel::RefreshModuleGrid()
{
    if (RebuildFlag) {
        clearGrid();
        emit gridChanged();
    }

    row(panel::PortRow).caption = QStringLiteral("  Port");
    row(panel::PortRow).text = QStringLiteral("VanTor");

    row(panel::FirmwareRow).caption = QStringLiteral("  Firmware");
    row(panel::FirmwareRow).text =
        m::versionText(transactor_.ModuleTransact(QByteArray(1, char(m::Version))));
    emit gridChanged();

    row(panel::NameRow).caption = QStringLiteral("* Name");
    row(panel::NameRow).text =
        m::nameText(transactor_.ModuleTransact(QByteArray(1, char(m::Name)))).value_or(QString());
    emit gridChanged();

    const QByteArray status = transactor_.ModuleTransact(QByteArray(1, char(m::Status)));
    if (const auto s = m::replyByte(status, 4); m::isReply(status) && s) {
        const struct {
            int row;
            const char* caption;
            quint8 bit;
        } checks[] = {{3, "   Pass-Thru", m::StatusPassThru},
                      {4, "   Paused (transmit)", m::StatusPaused},
                      {5, "   Clip", m::StatusClip},
                      {panel::PttRow, "   PTT Input", m::StatusPttInput}};
        for (const auto& c : checks) {
            PanelRow& r = row(c.row);
            r.caption = QString::fromLatin1(c.caption);
            r.kind = PanelCell::Check;
            r.checked = (*s & c.bit) != 0;
        }
        emit gridChanged();
    }

    const QByteArray mode = transactor_.ModuleTransact(QByteArray(1, char(m::Mode)));
    if (const auto b = m::replyByte(mode, 4); m::isReply(mode) && b) {
        const struct {
            int row;
            const char* caption;
            quint8 bit;
            const QStringList* items;
        } radios[] = {{6, "* Filter", m::ModeFilterDigital, &AnalogDigital},
                      {7, "* Tone", m::ModeToneDigital, &AnalogDigital},
                      {8, "* Volume", m::ModeVolumeDigital, &AnalogDigital},
                      {9, "* Pause Control", m::ModePauseByPtt, &AutomaticPtt}};
        for (const auto& rd : radios) {
            PanelRow& r = row(rd.row);
            if (!radioListsMade_) {
                r.caption = QString::fromLatin1(rd.caption);
                r.kind = PanelCell::Radio;
                r.items = *rd.items;
            }
            r.selected = (*b & rd.bit) ? 1 : 0;
        }
        radioListsMade_ = true;
        emit gridChanged();
    }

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
    return r >= 0 && r < Grid.size() && Grid[r].caption.startsWith(QLatin1Char('*'));
}

void ModulePanel::EditCellDone(int r, const QString& text)
{
    if (r != panel::NameRow)
        return;
    Grid[r].text = text;
    // One byte per character; the length byte holds at most 253 of them.
    const QByteArray name = text.toLatin1().left(panel::MaxNameLength);
    transactor_.ModuleTransact(QByteArray(1, char(m::SetName)) + name);
}

void ModulePanel::RadioClick(int r, int item)
{
    if (r < panel::FirstModeRow || r > panel::LastModeRow)
        return;
    row(r).selected = item;
    auto bit = [this](int rr) { return Grid[rr].selected == 1 ? 1 : 0; };
    const int mode = bit(8) + 2 * bit(6) + 4 * bit(7) + 8 * bit(9);
    transactor_.WriteMode(quint8(mode));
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
    if (!Timer2.isActive())
        Timer2.start();
}

QString ModulePanel::TrackHint(int position)
{
    // round(position x 100 / 255): never an exact half for whole positions.
    return QString::number(m::levelPercent(quint8(qBound(0, position, panel::TrackMax))));
}

void ModulePanel::Timer2Timer()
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
        Timer2.stop();
}

}  // namespace qvn::vantor
