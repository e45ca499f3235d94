#pragma once
// The logic behind HUSHBOX's main window: port slots, the open port, the
// field list and the grid's content, refreshed from the module and edited by
// the user. The window shows GridRows and passes the user's actions here.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>

#include "tools/hushbox/fieldlist.h"
#include "tools/shared/modulegrid.h"
#include "tools/shared/moduletransact.h"

namespace qvn {
class DeviceStore;
class SerialPort;
class SerialPortFactory;
}  // namespace qvn

namespace qvn::hushbox {

// The converter model on which the module hangs.
constexpr quint16 ConverterVendorId = 0x0403;
constexpr quint16 ConverterProductId = 0x6010;
constexpr int PortSlotCount = 10;
constexpr int FirstFieldRow = 14;
constexpr int InitialRowCount = 19;
constexpr int LevelRowFilter = 10, LevelRowTone = 11, LevelRowVolume = 12;
constexpr int NameRow = modulegrid::NameRow;
constexpr int FirstModeRow = modulegrid::FirstModeRow, LastModeRow = modulegrid::LastModeRow;
constexpr int PttRow = 13;

using CellKind = ModuleCell;
using GridRow = ModuleGridRow;

class HushboxLogic : public QObject {
    Q_OBJECT
public:
    HushboxLogic(SerialPortFactory& ports, DeviceStore& devices,
                 ModuleTransactor::Options options = {}, QObject* parent = nullptr);
    ~HushboxLogic() override;

    // Shows a conversion or file error in the application's error box.
    std::function<void(const QString&)> ShowError;

    std::array<QString, PortSlotCount> PortSlots;
    int CurrentSlot = -1;
    QList<CustomField> FieldList;
    bool RebuildFlag = true;
    bool RefreshingFlag = false;
    ModuleGrid Grid{InitialRowCount, PttRow};

    ModuleTransactor& transactor() { return transactor_; }
    SerialPort& port() { return *ComPort; }
    bool portOpen() const;

    // The field list file in the per-user folder.
    static QString FieldListFile();
    void LoadFields();   // at start
    void SaveFields();   // at close

    void FillPortSlots();
    void FillPortTabs();
    bool OpenPortSlot(int index);
    void RefreshModuleGrid();
    // Whether a refresh runs, whoever started it (timer, button, tab change).
    bool refreshRunning() const { return refreshes_ > 0; }
    // A timer tick: refreshes unless a refresh runs or a cell is edited.
    void refreshTick(bool editorOpen);

    bool CanEditCell(int row) const;
    void EditCellDone(int row, const QString& text);
    void RadioClick(int row, int item);

    // The other serial ports, for the add-port chooser.
    QStringList OtherPorts();
    // Stores a chosen port in the first free slot (none free: nothing).
    void AddPort(const QString& choice);
    // Appends the field of a record; false (and nothing added) for a record
    // that makes no field, such as one of a size other than 1, 2 or 4.
    bool AddField(const QByteArray& record);
    // True when a field belonged to the row and was removed.
    bool RemoveFieldAtRow(int row);
    // The module's identification text (without the frame's first 3 bytes).
    QByteArray Identification();
    // Switches off and closes the port with the half-second pauses.
    void ClosePortForExit();
    // The window is closing: the transaction under way ends at once and no
    // frame is sent any more, so a running refresh ends at its next request.
    void StopTalking();

signals:
    void tabsChanged(const QStringList& names);
    void gridChanged();

private:
    void error(const QString& text);
    // Opens a port at the module's line settings; false (and closed) when it
    // cannot be opened.
    bool openCom(const QString& comName);
    void portFailed(const QString& reason);
    // The grid of a lost port: its name and the Firmware "?" of a module
    // that does not answer, every other row empty.
    void showLostPort();
    // Reads text as a signed 32-bit decimal number; shows the conversion error.
    bool readInteger(const QString& text, qint64& value, bool allowUnsigned32);

    SerialPortFactory& ports_;
    DeviceStore& devices_;
    std::unique_ptr<SerialPort> ComPort;
    ModuleTransactor transactor_;
    bool fieldsUnreadable_ = false;
    bool stopped_ = false;
    bool portLost_ = false;
    QString openedCom_;  // the name the current slot's port was opened with
    int refreshes_ = 0;
};

// The conversion error of a text that is no integer.
QString ConversionErrorText(const QString& text);
// Told once when the open port fails; reason is the serial port's text.
QString PortLostText(const QString& reason);

}  // namespace qvn::hushbox
