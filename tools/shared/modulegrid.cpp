/*
 * Fills the module grid's shared rows from a series of transactions, and turns edits of those rows
 * back into requests. fill reads version, name, status and mode in that order, setting captions
 * and cell kinds as it goes. The radio rows get their captions and items only on the first
 * successful mode read; radioListsMade_ tracks this, and reset clears it. clickRadio rebuilds the
 * whole mode byte from the four radio rows' selections.
 */
#include "tools/shared/modulegrid.h"

#include "tools/shared/moduleframe.h"
#include "tools/shared/moduletransact.h"

namespace qvn {

namespace m = qvn::module;

// The SetName code takes one of the 254 payload bytes, so the name limit follows from the frame
// size.
static_assert(modulegrid::MaxNameLength == m::MaxPayload - 1);

namespace {
const QStringList AnalogDigital{QStringLiteral("Analog   "), QStringLiteral("Digital")};
const QStringList AutomaticPtt{QStringLiteral("Automatic   "), QStringLiteral("PTT")};

QByteArray request(quint8 code)
{
    // A request without data: the command code alone.
    return QByteArray(1, char(code));
}
}  // namespace

ModuleGrid::ModuleGrid(int rowCount, int pttRow) : pttRow_(pttRow)
{
    for (int r = 0; r < rowCount; ++r)
        append(ModuleGridRow());
}

ModuleGridRow& ModuleGrid::row(int r)
{
    // The grid grows on demand, so fill can write to pttRow_ or row 9 even when it was built with
    // fewer rows.
    while (size() <= r)
        append(ModuleGridRow());
    return (*this)[r];
}

void ModuleGrid::reset()
{
    for (ModuleGridRow& r : *this)
        r = ModuleGridRow();
    // reset wiped the radio rows, so the next fill must set their caption, kind and items again.
    radioListsMade_ = false;
}

std::optional<quint8> ModuleGrid::fill(ModuleTransactor& transactor, const QString& portText,
                                       const std::function<void()>& rowsChanged)
{
    // rowsChanged is optional; an empty function is skipped.
    const auto changed = [&rowsChanged] {
        if (rowsChanged)
            rowsChanged();
    };

    row(modulegrid::PortRow).caption = QStringLiteral("  Port");
    row(modulegrid::PortRow).text = portText;

    row(modulegrid::FirmwareRow).caption = QStringLiteral("  Firmware");
    // versionText turns a failed read into "?", so this row always gets text.
    row(modulegrid::FirmwareRow).text = m::versionText(transactor.ModuleTransact(request(m::Version)));
    changed();

    row(modulegrid::NameRow).caption = QStringLiteral("* Name");
    // A failed read leaves the name row empty.
    row(modulegrid::NameRow).text =
        m::nameText(transactor.ModuleTransact(request(m::Name))).value_or(QString());
    changed();

    const QByteArray status = transactor.ModuleTransact(request(m::Status));
    // Byte 4 is the first data byte. When the read fails, the check rows keep what they showed and
    // fill goes on to the mode.
    if (const auto s = m::replyByte(status, 4); m::isReply(status) && s) {
        // The PTT input's row comes from the constructor; the other check rows are fixed.
        const struct {
            int row;
            const char* caption;
            quint8 bit;
        } checks[] = {{3, "   Pass-Thru", m::StatusPassThru},
                      {4, "   Paused (transmit)", m::StatusPaused},
                      {5, "   Clip", m::StatusClip},
                      {pttRow_, "   PTT Input", m::StatusPttInput}};
        for (const auto& c : checks) {
            ModuleGridRow& r = row(c.row);
            r.caption = QString::fromLatin1(c.caption);
            r.kind = ModuleCell::Check;
            // Example: status 0x82 checks Paused and PTT Input and clears Pass-Thru and Clip.
            r.checked = (*s & c.bit) != 0;
        }
        changed();
    }

    const QByteArray mode = transactor.ModuleTransact(request(m::Mode));
    const auto b = m::replyByte(mode, 4);
    // A failed mode read returns without touching the radio rows or calling rowsChanged.
    if (!m::isReply(mode) || !b)
        return std::nullopt;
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
        ModuleGridRow& r = row(rd.row);
        // Later fills change only the selection, so the view can keep its radio widgets, whose
        // items are unchanged.
        if (!radioListsMade_) {
            r.caption = QString::fromLatin1(rd.caption);
            r.kind = ModuleCell::Radio;
            r.items = *rd.items;
        }
        // Example: mode 0x05 selects Digital for Volume and Tone, Analog for Filter and Automatic
        // for Pause Control.
        r.selected = (*b & rd.bit) ? 1 : 0;
    }
    radioListsMade_ = true;
    changed();
    return *b;
}

bool ModuleGrid::canEdit(int r) const
{
    return r >= 0 && r < size() && at(r).caption.startsWith(QLatin1Char('*'));
}

bool ModuleGrid::clickRadio(ModuleTransactor& transactor, int r, int item)
{
    if (r < modulegrid::FirstModeRow || r > modulegrid::LastModeRow)
        return false;
    row(r).selected = item;
    auto bit = [this](int rr) { return at(rr).selected == 1 ? 1 : 0; };
    // Inverse of fill's mapping: Volume (row 8) is bit 0, Filter (6) bit 1, Tone (7) bit 2, Pause
    // Control (9) bit 3. Filter and PTT on give 2 + 8 = 10. A row still at -1 counts as 0.
    const int mode = bit(8) + 2 * bit(6) + 4 * bit(7) + 8 * bit(9);
    // The result of WriteMode is dropped: true only says the row was a mode row.
    transactor.WriteMode(quint8(mode));
    return true;
}

std::optional<QByteArray> ModuleGrid::namePayload(const QString& text)
{
    if (text.size() > modulegrid::MaxNameLength)
        return std::nullopt;
    // size counts UTF-16 units, and toLatin1 yields one byte for each, so the check bounds the
    // byte count.
    return request(m::SetName) + text.toLatin1();
}

QString ModuleGrid::nameTooLongText()
{
    return QStringLiteral("The name is too long: a name holds at most %1 characters.")
        .arg(modulegrid::MaxNameLength);
}

}  // namespace qvn
