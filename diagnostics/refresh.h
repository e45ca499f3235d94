#pragma once
// The device list refresh: system labels, the system report, the device
// table with its categories and names, GPS receivers, power product
// versions, sort order and the grid rows.
//
// The refresh is plain logic: what it shows goes to a RefreshView (the main
// window), what it calls of other features goes through RefreshServices.

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <functional>
#include <vector>

namespace qvn {
class DeviceStore;
}

namespace qvn::caldera {

// Process-wide state the refresh keeps for the main window and the report.
extern QStringList ReportLines;           // the system report of the last refresh
extern std::vector<int> RowMap;           // RowMap[r] = table index of grid row r (r from 1; [0] unused)
extern QString ActiveGpsPort;             // the port of the GPS receiver that passed
extern bool WarningDismissed;             // the firmware warning panel was closed with "X"
extern bool GpsDriverAsked;               // the GPS driver question was asked in this run

// The system information the full refresh shows and reports.
struct SystemInfoSource {
    std::function<double()> cpuSpeedMhz;
    std::function<QString()> pcName;
    std::function<QString()> localIpAddress;
    std::function<QString()> publicIpAddress;
    std::function<QString()> windowsName;
    std::function<QString()> windowsVersionText;
    std::function<QString()> logonUserName;
    std::function<quint64()> totalMemoryMb;
};

// Features of other windows that the refresh calls. Unset ones do nothing
// (and answer as a device that is not there would).
struct RefreshServices {
    SystemInfoSource system;
    std::function<QStringList(QChar kind)> listMixerLines;   // 'O': playback lines
    std::function<bool(const QString& port)> testGpsPort;
    std::function<QString(int comNumber)> probeDeviceVersion;
    std::function<void()> sortDevices;
    std::function<void()> runDriverInstaller;
    std::function<void(bool enable)> setStartOnLogon;
    std::function<void()> installGpsPortDriver;
    // Shows the "Configure" dialog modally; true when closed with OK, with
    // the states of "Run on reboot" and "Install QVN drivers".
    std::function<bool(bool& runOnReboot, bool& installDrivers)> showConfigure;
    // Asks the application to end once the current handler returns.
    std::function<void()> terminate;
};

// One grid row as the refresh fills it.
struct GridRow {
    int image = -1;  // image list index, -1 for none
    QString port;
    QString name;
    QString driver;
};

// What the main window shows of a refresh.
class RefreshView {
public:
    virtual ~RefreshView() = default;
    virtual void clearGrid() = 0;                           // header row only
    virtual void setLabel(int number, const QString& text) = 0;  // Label1..Label8
    virtual QString label(int number) const = 0;
    virtual void addRow(const GridRow& row) = 0;
    // The rows added since clearGrid are all the grid lists.
    virtual void endGrid() = 0;
    virtual void setGpsButtonEnabled(bool enabled) = 0;
    virtual void showWarningPanel() = 0;
    virtual bool showAllMode() const = 0;
    // "Confirm" question; true on Yes.
    virtual bool askYesNo(const QString& caption, const QString& text) = 0;
};

// Settings mirrors and local names the refresh reads.
struct RefreshSettings {
    QString gpsPortSetting;
    // Lines of "localnames.txt": instance id, TAB, name.
    QStringList localNames;
};

// Runs one refresh (full when quiet is false) over the device store.
void RefreshDeviceList(bool quiet, DeviceStore& store, RefreshView& view,
                       const RefreshServices& services, const RefreshSettings& settings);

// True when a placed row (1..rows through RowMap) shows the same device.
bool IsDuplicateRow(quint16 rows, quint16 vid, quint16 pid, const QString& name,
                    const QString& driver);

// Label formats of the header.
QString FormatCpuSpeed(double mhz);
QString FormatMemory(quint64 mb);

// The system's name as a header label of the given width shows it, where
// textWidth measures a text in the label's font: the whole name where it
// fits; else the name without a code name in brackets at its end
// ("Debian GNU/Linux 12 (bookworm)" -> "Debian GNU/Linux 12"); else that,
// cut with an ellipsis. The label shows the whole name as its tool tip
// whenever it shows less.
QString FitSystemName(const QString& name, int width, const std::function<int(const QString&)>& textWidth);

}  // namespace qvn::caldera
