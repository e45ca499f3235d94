/*
 * Keeps the state behind the main window: port slots filled from the converter's enumerated ports,
 * the one open serial port, the field list read from and written to the data folder, and the
 * ModuleGrid content. Every module exchange goes through transactor_, whose write function refuses
 * frames once StopTalking ran or the port is closed, and whose reply buffer is fed by the port's
 * dataReceived signal. RefreshModuleGrid asks the grid, the three levels and each field in turn,
 * then emits gridChanged; edits and radio clicks become frames the same way. A port failure marks
 * the port lost, and later refreshes try to reopen it by the name it was opened with.
 */
#include "tools/hushbox/hushboxlogic.h"

#include <QScopeGuard>
#include <QTimer>

#include "common/folders.h"
#include "platform/hoststore/devicestore.h"
#include "platform/serial/serialport.h"
#include "platform/wait.h"
#include "tools/hushbox/comports.h"
#include "tools/hushbox/fieldlist.h"
#include "tools/shared/moduleframe.h"

namespace qvn::hushbox {

namespace m = qvn::module;

namespace {
// Joined to the data folder by FieldListFile, so loading and saving use the same path.
const QString FieldFileName = QStringLiteral("hushboxw.ini");
// 115200 baud, 8 data bits, no parity, one stop bit; openCom applies these around the open.
const LineSettings ModuleLine{115200, 8, Parity::None, StopBits::One};
}  // namespace

QString ConversionErrorText(const QString& text)
{
    return QStringLiteral("'%1' is not a valid integer value").arg(text);
}

QString PortLostText(const QString& reason)
{
    return QStringLiteral("The module's port was lost: %1").arg(reason);
}

HushboxLogic::HushboxLogic(SerialPortFactory& ports, DeviceStore& devices,
                           ModuleTransactor::Options options, QObject* parent)
    : QObject(parent),
      ports_(ports),
      devices_(devices),
      ComPort(ports.create()),
      transactor_([this](const QByteArray& frame) {
          // The transactor's only way out: a frame counts as sent only while talking is allowed,
          // the port is open and the write succeeds, so after StopTalking or a lost port every
          // request fails at once.
          return !stopped_ && ComPort->isOpen() && ComPort->write(frame);
      }, options)
{
    // The bytes-available event: everything that arrived goes to the buffer.
    connect(ComPort.get(), &SerialPort::dataReceived, this,
            [this] { transactor_.AppendModuleReply(ComPort->readAll()); });
    connect(ComPort.get(), &SerialPort::failed, this, &HushboxLogic::portFailed);
}

HushboxLogic::~HushboxLogic() = default;

bool HushboxLogic::portOpen() const
{
    // A slot index alone is not enough: a lost port keeps CurrentSlot but is closed, and so reads
    // as not open.
    return CurrentSlot != -1 && ComPort->isOpen();
}

QString HushboxLogic::FieldListFile()
{
    return GetDataFolder() + FieldFileName;
}

void HushboxLogic::LoadFields()
{
    QString why;
    // The flag keeps SaveFields from writing over a file that exists but could not be read; a
    // missing file is not a failure here.
    if (!LoadFieldList(FieldListFile(), FieldList, &why)) {
        // Never replace a list that could not be read.
        fieldsUnreadable_ = true;
        error(why);
    }
    // The next refresh resets the grid, so rows left from an earlier list do not linger.
    RebuildFlag = true;
}

void HushboxLogic::SaveFields()
{
    if (fieldsUnreadable_)
        return;
    QString why;
    if (!SaveFieldList(FieldListFile(), FieldList, &why))
        error(why);
}

void HushboxLogic::error(const QString& text)
{
    if (ShowError)
        ShowError(text);
}

void HushboxLogic::FillPortSlots()
{
    // Slots are refilled from the front without gaps, and AddPort fills the first empty one, so
    // tab i names slot i.
    for (QString& s : PortSlots)
        s.clear();
    QStringList matching, other;
    EnumerateComPorts(devices_, ConverterVendorId, ConverterProductId, matching, other);
    int next = 0;
    for (const QString& name : matching) {
        if (name.isEmpty())
            continue;
        DebugPrint(QStringLiteral("Found:  ") + name);
        // Matching ports beyond the tenth are traced but get no slot; non-matching ports are left
        // for the add-port chooser.
        if (next < PortSlotCount)
            PortSlots[size_t(next++)] = name;
    }
    FillPortTabs();
}

void HushboxLogic::FillPortTabs()
{
    QStringList names;
    for (const QString& s : PortSlots)
        if (!s.isEmpty())
            names.append(s);
    emit tabsChanged(names);
    // With no named slot no port is opened; otherwise opening the first slot also refreshes the
    // grid.
    if (!names.isEmpty())
        OpenPortSlot(0);
}

bool HushboxLogic::OpenPortSlot(int index)
{
    // The previous port is closed first, so a failed open leaves no port open and CurrentSlot at
    // -1.
    if (CurrentSlot != -1)
        ComPort->close();
    CurrentSlot = -1;
    portLost_ = false;
    const QString name = index >= 0 && index < PortSlotCount ? PortSlots[size_t(index)] : QString();
    // A name not starting with COM, in any letter case, is rejected without an error message.
    if (name.left(3).toUpper() != QLatin1String("COM"))
        return false;

    // The first character after "COM" and the digits right after it.
    const QString rest = name.mid(3);
    QString kept = rest.left(1);
    // Only ASCII digits continue the number. Example: "COM12 (USB)" keeps "12" and opens COM12;
    // "COMx" keeps "x" and fails the conversion.
    for (int i = 1; i < rest.size() && rest[i].isDigit() && rest[i].unicode() < 128; ++i)
        kept += rest[i];
    bool ok = false;
    const int number = kept.toInt(&ok, 10);
    if (!ok) {
        error(ConversionErrorText(kept));
        return false;
    }

    // Rebuilt from the number, so "com007" opens COM7; the same name is kept for reopening a lost
    // port.
    const QString com = QStringLiteral("COM%1").arg(number);
    if (openCom(com)) {
        CurrentSlot = index;
        openedCom_ = com;
    }
    // Refreshed even when the open failed, so the grid reflects the new choice.
    RefreshModuleGrid();
    return portOpen();
}

bool HushboxLogic::openCom(const QString& comName)
{
    ComPort->setLineSettings(ModuleLine);
    // A failed open is followed by close, leaving the port closed for the next attempt.
    if (!ComPort->open(comName)) {
        ComPort->close();
        return false;
    }
    ComPort->setLineSettings(ModuleLine);
    return true;
}

void HushboxLogic::portFailed(const QString& reason)
{
    // Only the first failure of an open port counts: a repeat, or one after StopTalking, is
    // dropped, so the message appears once per loss.
    if (CurrentSlot == -1 || portLost_ || stopped_)
        return;
    // The port is closed already. A transaction waiting for a reply gives
    // up at once, and nothing read before stays on show as if it were
    // current. The message comes from the event loop, out of the serial
    // port's own handler (a refresh inside the box may open the port again),
    // and once no wait runs.
    portLost_ = true;
    DebugPrint(QStringLiteral("Port lost"));
    transactor_.CancelRunning();
    RebuildFlag = true;
    showLostPort();
    emit gridChanged();
    const QString text = PortLostText(reason);
    QTimer::singleShot(0, this, [this, text] { afterWaits(this, [this, text] { error(text); }); });
}

void HushboxLogic::showLostPort()
{
    Grid.reset();
    ModuleGridRow& port = Grid.row(modulegrid::PortRow);
    port.caption = QStringLiteral("  Port");
    port.text = PortSlots[size_t(CurrentSlot)];
    ModuleGridRow& firmware = Grid.row(modulegrid::FirmwareRow);
    firmware.caption = QStringLiteral("  Firmware");
    firmware.text = QStringLiteral("?");
}

void HushboxLogic::RefreshModuleGrid()
{
    // Rows are cleared only when the list or port changed; otherwise values are overwritten in
    // place, so a row whose request gets no reply keeps its last value.
    if (RebuildFlag)
        Grid.reset();
    // A lost port is opened again by the name it had (its device may be
    // back, also at another node); it stays lost, quietly, while it is not.
    if (portLost_ && CurrentSlot != -1 && openCom(openedCom_))
        portLost_ = false;
    if (!portOpen()) {
        if (portLost_)
            showLostPort();
        emit gridChanged();
        return;
    }

    ++refreshes_;
    // The counter drops again on every return from here, so refreshRunning stays accurate.
    const auto ended = qScopeGuard([this] { --refreshes_; });
    // fill yields the mode byte, or nothing when it could not be read; without it no level is
    // marked editable.
    const std::optional<quint8> mode = Grid.fill(transactor_, PortSlots[size_t(CurrentSlot)]);

    // A level can be edited when its mode bit is digital.
    const struct {
        quint8 code;
        int row;
        const char* name;
        quint8 digitalBit;
    } levels[] = {{m::VolumeLevel, LevelRowVolume, " Volume", m::ModeVolumeDigital},
                  {m::FilterLevel, LevelRowFilter, " Filter", m::ModeFilterDigital},
                  {m::ToneLevel, LevelRowTone, " Tone", m::ModeToneDigital}};
    for (const auto& l : levels) {
        // Each level is asked with a one-byte frame holding its code; a missing reply or level
        // byte leaves the row as it was.
        const QByteArray reply = transactor_.ModuleTransact(QByteArray(1, char(l.code)));
        const auto level = m::replyByte(reply, m::LevelBytePos);
        if (!m::isReply(reply) || !level)
            continue;
        GridRow& r = Grid.row(l.row);
        const bool editable = mode && (*mode & l.digitalBit);
        // A "*" marks an editable level; two spaces keep the others aligned with it.
        r.caption = QString::fromLatin1(editable ? "*" : "  ") + QString::fromLatin1(l.name);
        r.kind = CellKind::Progress;
        // The level byte is shown as a percentage, which the window's delegate draws as a bar.
        r.text = QString::number(m::levelPercent(*level));
    }

    for (int i = 0; i < FieldList.size(); ++i) {
        const CustomField& field = FieldList[i];
        const QByteArray reply = transactor_.ModuleTransact(field.readPayload());
        if (!m::isReply(reply))
            continue;
        // Field i sits at row FirstFieldRow + i, the same mapping EditCellDone and
        // RemoveFieldAtRow use.
        GridRow& r = Grid.row(FirstFieldRow + i);
        r.caption = QStringLiteral("* ") + field.caption();
        r.kind = CellKind::Text;
        // A reply too short for the field holds no value of it.
        const std::optional<quint32> value = m::memoryValue(reply, field.size);
        r.text = value ? QString::number(*value) : QStringLiteral("?");
    }
    // A port lost on the way leaves nothing of this refresh on show.
    if (portLost_)
        showLostPort();
    else
        RebuildFlag = false;
    emit gridChanged();
}

void HushboxLogic::refreshTick(bool editorOpen)
{
    // A tick arriving during a refresh, or while the user types in a cell, is skipped, not queued.
    if (RefreshingFlag || editorOpen)
        return;
    RefreshingFlag = true;
    RefreshModuleGrid();
    RefreshingFlag = false;
}

bool HushboxLogic::CanEditCell(int r) const
{
    return Grid.canEdit(r);
}

bool HushboxLogic::readInteger(const QString& text, qint64& value, bool allowUnsigned32)
{
    bool ok = false;
    value = text.trimmed().toLongLong(&ok, 10);
    // Levels accept up to 2147483647, fields up to 4294967295; both go down to -2147483648.
    // Example: "4000000000" passes for a field but fails for a level.
    const qint64 high = allowUnsigned32 ? 0xFFFFFFFFLL : 0x7FFFFFFFLL;
    if (!ok || value < -0x80000000LL || value > high) {
        error(ConversionErrorText(text));
        return false;
    }
    return true;
}

void HushboxLogic::EditCellDone(int r, const QString& text)
{
    // The typed text is stored first, so it stays on show until the next refresh, even when it is
    // rejected below.
    if (r >= 0 && r < Grid.size())
        Grid[r].text = text;
    if (r == NameRow) {
        // A name that yields no payload is not sent; the user gets the too-long message instead.
        if (const auto payload = ModuleGrid::namePayload(text))
            transactor_.ModuleTransact(*payload);
        else
            error(ModuleGrid::nameTooLongText());
        return;
    }
    if (r == LevelRowFilter || r == LevelRowTone || r == LevelRowVolume) {
        qint64 p = 0;
        if (!readInteger(text, p, false))
            return;
        const quint8 code = r == LevelRowFilter ? m::FilterLevel
                            : r == LevelRowTone ? m::ToneLevel
                                                : m::VolumeLevel;
        // The percentage is turned back into the module's level scale before writing.
        transactor_.WriteLevel(code, m::percentToLevel(p));
        return;
    }
    const int field = r - FirstFieldRow;
    if (field >= 0 && field < FieldList.size()) {
        // Written only after a read that holds the whole field.
        const CustomField f = FieldList[field];
        // The read comes before the text is parsed, so even an invalid text costs one read.
        if (!m::memoryValue(transactor_.ModuleTransact(f.readPayload()), f.size))
            return;
        qint64 value = 0;
        if (!readInteger(text, value, true))
            return;
        // Only the low size bytes are sent: a 1-byte field given 300 (0x12C) writes 0x2C, that is
        // 44, and -1 writes 0xFF.
        transactor_.ModuleTransact(f.writePayload(value));
    }
}

void HushboxLogic::RadioClick(int r, int item)
{
    Grid.clickRadio(transactor_, r, item);
}

QStringList HushboxLogic::OtherPorts()
{
    QStringList matching, other;
    EnumerateComPorts(devices_, ConverterVendorId, ConverterProductId, matching, other);
    // Only the non-matching ports are offered; the converter's own ones are in slots already.
    return other;
}

void HushboxLogic::AddPort(const QString& choice)
{
    if (choice.isEmpty())
        return;
    for (QString& s : PortSlots) {
        if (s.isEmpty()) {
            s = choice;
            break;
        }
    }
    // Runs even when every slot was taken, which re-emits the tabs and reopens slot 0.
    FillPortTabs();
}

bool HushboxLogic::AddField(const QByteArray& record)
{
    const std::optional<CustomField> field = ParseFieldRecord(record);
    if (!field)
        return false;
    FieldList.append(*field);
    // The new field appears with the next refresh, which resets the grid.
    RebuildFlag = true;
    return true;
}

bool HushboxLogic::RemoveFieldAtRow(int r)
{
    // Rows above the first field or past the last, including -1 for no current row, remove
    // nothing.
    const int field = r - FirstFieldRow;
    if (field < 0 || field >= FieldList.size())
        return false;
    FieldList.removeAt(field);
    RebuildFlag = true;
    return true;
}

QByteArray HushboxLogic::Identification()
{
    // An empty or short reply yields an empty text.
    return transactor_.ModuleTransact(QByteArray(1, char(m::Identify))).mid(3);
}

void HushboxLogic::StopTalking()
{
    stopped_ = true;
    // The transaction under way ends now; later ones fail because the write function checks
    // stopped_.
    transactor_.CancelRunning();
}

void HushboxLogic::ClosePortForExit()
{
    // A lost port is closed already: nothing to wait for.
    if (!portOpen()) {
        CurrentSlot = -1;
        return;
    }
    // Half a second before and after the close; CurrentSlot is cleared so portOpen reads false
    // afterwards.
    WaitSeconds(0.5);
    ComPort->close();
    CurrentSlot = -1;
    WaitSeconds(0.5);
}

}  // namespace qvn::hushbox
