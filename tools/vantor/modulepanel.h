#pragma once
// The logic behind VANTOR's CalmVoice module panel: the module's version,
// name, status bits and mode switches in an 11-row grid, the three levels
// on track bars written through a 200 ms queue, and the firmware sender.
// The module is reached through the Vantor unit: frames go out on the unit's
// link without a line end, and every module frame that the unit's receive
// demultiplexer cuts out comes back through AppendModuleReply.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <array>
#include <functional>

#include "tools/shared/modulegrid.h"
#include "tools/shared/moduletransact.h"

namespace qvn::vantor {

class VantorLink;

// VANTOR's one module transaction state: sends through the unit's port and
// takes the module frames that the link hands out.
class ModuleChannel : public QObject {
    Q_OBJECT
public:
    explicit ModuleChannel(VantorLink& link, QObject* parent = nullptr);

    ModuleTransactor& transactor() { return transactor_; }
    // Called for each complete module frame the unit's stream carried.
    void AppendModuleReply(const QByteArray& frame);

private:
    ModuleTransactor transactor_;
};

namespace panel {
constexpr int RowCount = 11;
constexpr int PortRow = modulegrid::PortRow, FirmwareRow = modulegrid::FirmwareRow;
constexpr int NameRow = modulegrid::NameRow;
constexpr int FirstModeRow = modulegrid::FirstModeRow, LastModeRow = modulegrid::LastModeRow;
constexpr int PttRow = 10;
// Track bar tags: 1 Filter, 2 Tone, 3 Volume.
constexpr int FilterTag = 1, ToneTag = 2, VolumeTag = 3;
constexpr int TrackMax = 255;
constexpr int MaxNameLength = modulegrid::MaxNameLength;
// The level code of a track bar's tag (0 for no track bar).
quint8 LevelCode(int tag);
}  // namespace panel

using PanelCell = ModuleCell;
using PanelRow = ModuleGridRow;

class ModulePanel : public QObject {
    Q_OBJECT
public:
    explicit ModulePanel(ModuleTransactor& transactor, QObject* parent = nullptr);

    ModuleTransactor& transactor() { return transactor_; }

    // Whether the grid's cell editor is open (set by the window).
    std::function<bool()> EditorOpen;

    bool RebuildFlag = true;
    bool RefreshingFlag = false;
    // By track bar tag 1..3 (index 0 unused).
    std::array<quint8, 4> PendingLevels{};
    quint8 PendingMask = 0;  // bit n: the level of tag n waits to be written
    std::array<int, 4> Positions{};  // the track bars' shown positions
    ModuleGrid Grid{panel::RowCount, panel::PttRow};
    QTimer refreshTimer;  // 1000 ms: refresh while shown
    QTimer levelTimer;    // 200 ms: writes the pending levels

    // The panel is about to be shown: no transaction counts as running, the
    // grid is rebuilt on the first refresh, refreshTimer runs.
    void PanelShown();
    // The panel closed: both timers off, levels not yet written dropped.
    void PanelClosed();

    void refreshTick();
    void RefreshModuleGrid();
    bool CanEditCell(int row) const;
    void EditCellDone(int row, const QString& text);
    void RadioClick(int row, int item);
    // A track bar moved (by the user or by a refresh).
    void tbChange(int tag, int position);
    // The hint of a track bar while it is dragged: its position in percent.
    static QString TrackHint(int position);
    void levelTick();

signals:
    void gridChanged();
    // A refresh moved a track bar.
    void positionChanged(int tag, int position);

private:
    void setPosition(int tag, int position);

    ModuleTransactor& transactor_;
    bool writing_ = false;
    bool shown_ = false;
};

}  // namespace qvn::vantor
