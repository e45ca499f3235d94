#pragma once
// Caldera's main window: system information, the device list, the toolbar,
// the device commands, the tray icon and the main timer.

#include <QMainWindow>
#include <functional>

#include "diagnostics/refresh.h"
#include "diagnostics/report/report.h"
#include "diagnostics/settings/calsettings.h"

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QSystemTrayIcon;
class QTableWidget;
class QTimer;
class QToolButton;

namespace qvn {
struct Platform;
struct DeviceTableEntry;
}  // namespace qvn

namespace qvn::caldera {

class AlertWindow;
class ConfigureDialog;

// Settings mirrors of this run (read when the main window is created,
// written when it closes) and the user's device names.
extern bool TraySetting;
extern bool GpsSetting;
extern QString GpsPortSetting;
extern bool StartupModeSetting;
extern qvn::LocalNames LocalNames;

// Whether the desktop has a notification area; where it has none, the
// program acts as with the tray setting off. Tests may replace it.
extern std::function<bool()> TrayAvailable;
// The tray icon is in use: the setting is on and the desktop has a tray.
bool TrayInUse();

// The unit's start and end: the device names from "localnames.txt" in the
// Drivers folder, the timer state and the GPS driver question cleared; at
// the end the names are freed and the GPS ports forgotten.
void InitMainUnit();
void FinalizeMainUnit();

// "executable.ini" in the per-user folder and "localnames.txt" in the
// Drivers folder.
QString SettingsFilePath();
QString LocalNamesFilePath();

// The maker's web site (scheme and host, no trailing '/'): "makersite" of
// section [web] in the settings file, else $QVN_MAKER_SITE when set,
// otherwise the maker's address.
QString MakerWebSite();
// Section [web] of the settings file, read afresh, with the maker's web site
// as MakerWebSite() gives it.
ReportWebSettings WebSettings();

// What the main window calls of other windows. Each is filled by the
// feature that owns the window; an unset one does nothing.
struct MainWindowFeatures {
    // GPS window
    std::function<void()> createGpsWindow;
    std::function<void()> showGpsWindow;
    std::function<bool()> gpsMonitoring;  // "Enable GPS monitoring" checked
    std::function<void()> checkClockAccess;
    std::function<void(const QString& port)> pollGpsPort;
    // port splitter
    std::function<bool()> splitterDriverPresent;
    std::function<void()> showSplitter;
    std::function<void()> installSplitterDrivers;
    std::function<void()> refreshSplitterFrames;  // each frame whose "Refresh" is enabled
    // utility window and program starts
    std::function<void()> showUtilityWindow;
    std::function<void(bool enable)> setStartOnLogon;
    std::function<void(const QString& program)> launchCompanion;
    // tests, volume
    std::function<void(int comNumber)> openComTest;
    std::function<void(const QString& name)> runAudioTest;
    std::function<void(const QString& name)> showVolumeForm;
    // Bluetooth configuration
    std::function<bool(const QString& port, bool armRead, bool showMain)> openBtPort;
    std::function<void()> showBtConfig;
    // firmware loader
    std::function<void(bool ask, const QString& product)> openFirmwareLoader;
    // system report and GPS port driver (utility window buttons)
    std::function<void()> saveReport;
    std::function<void()> sendSurveyReport;
    std::function<void()> installGpsPortDriver;
    // What the device list refresh calls (sort, "Configure" and terminate
    // are the main window's own).
    RefreshServices refresh;
};

class MainWindow : public QMainWindow, public RefreshView {
    Q_OBJECT
public:
    explicit MainWindow(Platform& platform, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Appends " (major.minor)" of the program's file version to the caption.
    void AppendVersionToCaption();

    MainWindowFeatures& features() { return features_; }
    void setSetupDialog(ConfigureDialog* setup) { configureDialog_ = setup; }

    // The device list refresh over this window.
    void RefreshDeviceList(bool quiet);

    // RefreshView
    void clearGrid() override;
    void setLabel(int number, const QString& text) override;
    QString label(int number) const override;
    void addRow(const GridRow& row) override;
    void endGrid() override;
    void setGpsButtonEnabled(bool enabled) override;
    void showWarningPanel() override;
    bool showAllMode() const override;
    bool askYesNo(const QString& caption, const QString& text) override;

    // Handlers
    void Timer1Timer();
    void AdvPopupMenu1Popup();
    void Detail1Click();
    void ReInstallDrivers1Click();
    void ChangePort1Click();
    void Rename1Click();
    void MakeGPSport1Click();
    void TestClick();
    void Volume1Click();
    void ConfigBluetoothClick();
    void UpdateFirmware1Click();
    void AdvStringGrid1DblClickCell(int row, int column);
    void BtnRefreshClick(QObject* sender);
    void BtnZoomInClick();
    void BtnPortSplitClick();
    void BtnGPSClick();
    void BtnUtilitiesClick();
    void RzToolButton1Click();
    void Show1Click();
    void rcstartClick();
    void Close1Click();
    void CMClickIcon(bool leftButton);
    void Label10Click();
    void AdvSmoothButton1Click();

    // Controls
    QFrame* headerPanel;
    QLabel* cpuSpeedLabel;
    QLabel* computerNameLabel;
    QLabel* localAddressLabel;
    QLabel* windowsNameLabel;
    QLabel* windowsVersionLabel;
    QLabel* memoryLabel;
    QLabel* wanAddressLabel;
    QLabel* userNameLabel;
    QTableWidget* deviceGrid;
    QFrame* toolbar;
    QToolButton* BtnHelp;
    QToolButton* BtnInformation;
    QToolButton* BtnPortSplit;
    QToolButton* BtnGPS;
    QToolButton* BtnUtilities;
    QToolButton* BtnZoomIn;
    QToolButton* BtnRefresh;
    QMenu* devicePopup;
    QAction* Detail1;
    QAction* ReInstallDrivers1;
    QAction* ChangePort1;
    QAction* Rename1;
    QAction* MakeGPSport1;
    QAction* Test;
    QAction* Volume1;
    QAction* ConfigBluetooth;
    QAction* UpdateFirmware1;
    QMenu* trayMenu;
    QAction* Show1;
    QAction* rcstart;
    QAction* Close1;
    QSystemTrayIcon* TrayIcon = nullptr;
    QTimer* mainTimer;
    QFrame* warningpan;
    QLabel* warningText;
    QLabel* warningCloseLabel;
    QPushButton* downloadButton;
    AlertWindow* alertWindow;

    // Takes the icon out of the notification area.
    void removeTrayIcon();
    // Switches TraySetting; the icon shows or goes at once.
    void setTraySetting(bool on);

    // The image BtnZoomIn shows: 10 ("Show All") or 12 ("Show Less").
    int zoomImage() const { return zoomImage_; }

protected:
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void FormCreate();
    void buildHeader();
    void buildGrid();
    void buildToolbar();
    void buildMenus();
    void buildWarningPanel();
    void addTrayIcon();
    void writeSettings();
    void endProgram();
    void runRefresh(bool quiet);
    // The device of the selected grid row, with its row (1-based); null when
    // no device row is selected.
    DeviceTableEntry* selectedEntry(int* gridRow = nullptr) const;
    QString cell(int gridRow, int column) const;

    Platform& platform_;
    MainWindowFeatures features_;
    ConfigureDialog* configureDialog_ = nullptr;
    int zoomImage_ = 10;
    bool ending_ = false;
    QString systemName_;  // windowsNameLabel's text whole
    // A refresh is running; one asked for meanwhile (quiet only when every
    // request since was quiet) runs when it has ended.
    bool refreshing_ = false;
    // Rows the running refresh has listed; the grid's rows past them are the
    // former list's, shown until the refresh has listed its own.
    int listedRows_ = 0;
    bool refreshAgain_ = false;
    bool refreshAgainQuiet_ = true;
};

// The filter of the report's save dialog.
inline constexpr char kSaveDialogFilter[] = "Text files (*.txt)";

// The program's own icon (window and tray).
QIcon programIcon();
// The picture of ImageList1 with this number (the disabled pictures are the
// same ones greyed).
QIcon ImageList1(int index);

// The program's file version as built ("1.50.0.0").
QString fileVersion();

}  // namespace qvn::caldera
