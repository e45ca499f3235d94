#pragma once
// The CalmVoice module's grid as HUSHBOX's main window and VANTOR's module
// panel show it: a caption and a cell per row, with the port, firmware
// version, name, status bits and mode switches in the same rows in both.
// The programs differ only in the port's text, the row of the PTT input and
// how often the window is told of a change; each adds its own rows (levels,
// memory fields) after the ones filled here.

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace qvn {

class ModuleTransactor;

enum class ModuleCell { Text, Check, Radio, Progress };

struct ModuleGridRow {
    QString caption;            // column 0
    ModuleCell kind = ModuleCell::Text;
    QString text;               // column 1 (a progress cell's number)
    bool checked = false;       // check cells
    QStringList items;          // radio cells
    int selected = -1;          // radio cells: 0 or 1
};

namespace modulegrid {
constexpr int PortRow = 0, FirmwareRow = 1, NameRow = 2;
constexpr int FirstModeRow = 6, LastModeRow = 9;
// The longest name the frame's length byte can carry ('B' + 253 bytes).
constexpr int MaxNameLength = 253;
}  // namespace modulegrid

class ModuleGrid : public QList<ModuleGridRow> {
public:
    ModuleGrid(int rowCount, int pttRow);

    // The row, adding empty rows up to it when the grid is shorter.
    ModuleGridRow& row(int r);
    // Empties every row (the count stays); the radio rows get their
    // captions and items again on the next mode read.
    void reset();

    // Reads version, name, status and mode into their rows. rowsChanged is
    // called after the firmware and name rows and after the status and mode
    // rows when they were read. Returns the mode byte when it was read.
    std::optional<quint8> fill(ModuleTransactor& transactor, const QString& portText,
                               const std::function<void()>& rowsChanged = {});

    // Rows whose caption starts with '*' can be edited.
    bool canEdit(int r) const;
    // A mode row's item was clicked: selects it and writes the mode byte of
    // all four mode rows. False for a row that is no mode row.
    bool clickRadio(ModuleTransactor& transactor, int r, int item);
    // The set-name request for a text, one byte per character; nullopt for
    // a name longer than MaxNameLength, which is refused rather than cut.
    static std::optional<QByteArray> namePayload(const QString& text);
    // The message for a name that is too long.
    static QString nameTooLongText();

private:
    int pttRow_;
    bool radioListsMade_ = false;
};

}  // namespace qvn
