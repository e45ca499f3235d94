/*
 * Builds and runs the diagnostic utility's main window: a picture header of system facts, a
 * four-column device grid, a bottom toolbar, a device context menu, a tray icon with its own menu
 * and a warning panel that can be dismissed. Program-wide settings live in namespace globals that
 * FormCreate loads from the settings file and writeSettings saves back on close or exit. A
 * one-second timer drives MainTimerTick, which may call RefreshDeviceList; that refresh refuses to
 * nest and fills the grid through clearGrid, addRow and endGrid, reusing rows in place. Menu and
 * toolbar commands act on the entry that selectedEntry resolves through RowMap into DeviceTable,
 * and many of them hand off to optional callbacks in features_ that are skipped when unset.
 * Closing or minimising hides the window into the tray when a tray icon exists; otherwise closing
 * ends the program.
 */
#include "diagnostics/mainwindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTableWidget>
#include <QTimer>
#include <QHash>
#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include "diagnostics/comrename.h"
#include "diagnostics/devsort.h"
#include "diagnostics/mainwindowlogic.h"
#include "diagnostics/helpfile.h"
#include "diagnostics/report/report.h"
#include "common/devicemanager.h"
#include "common/folders.h"
#include "diagnostics/startup.h"
#include "diagnostics/windows/alertwindow.h"
#include "diagnostics/windows/configuredialog.h"
#include "diagnostics/windows/devicedetaildialog.h"
#include "platform/widgets/tablecells.h"
#include "platform/widgets/textroom.h"
#include "platform/bundle.h"
#include "platform/files/savefile.h"
#include "platform/firstframe.h"

// Registers the caldera resource bundle so ':/caldera/...' paths resolve; the functions that load
// those paths call it first. It sits outside the namespace because Q_INIT_RESOURCE cannot be
// expanded inside one.
static void initCalderaResources()
{
    Q_INIT_RESOURCE(caldera);
}

namespace qvn::caldera {

// Program-wide settings with their defaults; FormCreate overwrites them from the settings file and
// writeSettings saves them back.
bool TraySetting = true;
bool GpsSetting = true;
QString GpsPortSetting;
bool StartupModeSetting = false;
qvn::LocalNames LocalNames;
// Replaceable check for a system tray; TrayInUse treats an empty function as no tray.
std::function<bool()> TrayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };

namespace {
// Tool tip of the tray icon; addTrayIcon cuts it to 127 characters.
const QString kTrayTip = QStringLiteral("Device Diagnostics Program");

// Calls an optional callback with forwarded arguments and does nothing when it is empty, so any
// features_ entry may be left unset.
template <typename F, typename... A>
void callIfSet(const F& f, A&&... a)
{
    if (f)
        f(std::forward<A>(a)...);
}

// Copy of base sized in pixels rather than points, matching the fixed pixel geometry of the
// widgets it is set on.
QFont pixelFont(const QFont& base, int pixels, bool bold)
{
    QFont f = base;
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}
}  // namespace

// True only when the user setting allows a tray, the tray check is set and that check reports a
// tray.
bool TrayInUse()
{
    return TraySetting && TrayAvailable && TrayAvailable();
}

QString SettingsFilePath()
{
    return GetMakerDataFolder() + QLatin1String(kExecutableIniName);
}

QString LocalNamesFilePath()
{
    return GetDriversFolder() + QLatin1String(kLocalNamesName);
}

// Web settings read from the settings file, with the QVN_MAKER_SITE environment variable passed
// along to the loader.
ReportWebSettings WebSettings()
{
    return LoadReportWebSettings(SettingsFilePath(), qEnvironmentVariable("QVN_MAKER_SITE"));
}

QString MakerWebSite()
{
    // One address for the report, the utility window's pages and the
    // firmware page: "makersite" of section [web] in the settings file.
    return WebSettings().makerSite;
}

// Resets the unit's shared state: local names are reloaded from their file, and the GPS-driver
// flag and the timer step, tick and busy values are cleared.
void InitMainUnit()
{
    LocalNames = qvn::LocalNames();
    LocalNames.load(LocalNamesFilePath());
    GpsDriverAsked = false;
    TimerStep = 0;
    TimerTicks = 0;
    TimerBusy = false;
}

// Drops the loaded local names and both GPS port strings.
void FinalizeMainUnit()
{
    LocalNames = qvn::LocalNames();
    GpsPortSetting.clear();
    ActiveGpsPort.clear();
}

// Version string fixed at build time from QVN_FILE_VERSION; AppendVersionToCaption reads its first
// two parts.
QString fileVersion()
{
    return QStringLiteral(QVN_FILE_VERSION);
}

namespace {
// The picture of each number, built once from its SVG: every grid row and
// button shares it and with it the pixmaps it renders.
QHash<int, QIcon>& imageCache()
{
    // Allocated on the first call and never deleted, so no destructor runs after the application
    // is gone; only its contents are dropped, by the post routine.
    static QHash<int, QIcon>* cache = [] {
        auto* c = new QHash<int, QIcon>;
        // Dropped while the application still exists: an icon engine may
        // not outlive it.
        qAddPostRoutine([] { imageCache().clear(); });
        return c;
    }();
    return *cache;
}

// Loads the SVG for one image index; some pairs of indices (8 and 9, 10 and 11, and so on) share a
// picture, and any unlisted index gives a null icon.
QIcon makeImage(int index)
{
    initCalderaResources();
    const char* name = nullptr;
    switch (index) {
    case 0: name = "device"; break;
    case 1: name = "bootloader"; break;
    case 2: name = "serial"; break;
    case 3: name = "sound"; break;
    case 8: case 9: name = "refresh"; break;
    case 10: case 11: name = "showall"; break;
    case 12: name = "showless"; break;
    case 14: case 15: name = "utilities"; break;
    case 16: case 17: name = "information"; break;
    case 20: case 21: name = "portsplit"; break;
    case 22: name = "gps"; break;
    case 24: case 25: name = "help"; break;
    default: return {};
    }
    return QIcon(QStringLiteral(":/caldera/%1.svg").arg(QLatin1String(name)));
}
}  // namespace

// The program's own icon, used for the window and for the tray icon.
QIcon programIcon()
{
    initCalderaResources();
    return QIcon(QStringLiteral(":/caldera/caldera.svg"));
}

// Returns the shared icon for index, creating and caching it on the first request; a null icon for
// an unknown index is cached as well.
QIcon ImageList1(int index)
{
    QHash<int, QIcon>& cache = imageCache();
    auto it = cache.find(index);
    if (it == cache.end())
        it = cache.insert(index, makeImage(index));
    return *it;
}

namespace {

// A panel whose picture is stretched over the whole of it, drawn from the
// picture's file at the panel's size once per size (a style sheet's border
// image would bring the style sheet machinery into the window's start).
class PicturePanel final : public QFrame {
public:
    PicturePanel(const QString& file, QWidget* parent) : QFrame(parent), file_(file) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Target size in device pixels: a 580x137 panel at ratio 1.5 needs an 870x206 image.
        const QSize size = this->size() * devicePixelRatioF();
        if (picture_.size() != size) {
            QImageReader reader(file_);
            // The reader renders the SVG directly at the target size instead of scaling a finished
            // image; the ratio set below makes it paint at the panel's logical size.
            reader.setScaledSize(size);
            picture_ = reader.read();
            picture_.setDevicePixelRatio(devicePixelRatioF());
        }
        QPainter(this).drawImage(0, 0, picture_);
    }

private:
    QString file_;
    QImage picture_;
};

}  // namespace

// The flags give a title bar with a system menu and minimise and close buttons but no maximise
// button, and a fixed-size frame on Windows.
MainWindow::MainWindow(Platform& platform, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                              Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      platform_(platform)
{
    initCalderaResources();
    setObjectName(QStringLiteral("fkvmain"));
    setWindowTitle(QStringLiteral("QVN Device Diagnostic Utility"));
    // The window system takes the icon as pictures of several sizes, each
    // drawn from the SVG: that waits until the window is on the screen.
    afterFirstFrame(*this, [this] { setWindowIcon(programIcon()); });

    // Header, grid and toolbar stack with no margins or spacing; the grid takes the stretch, so it
    // absorbs any spare height.
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildHeader();
    buildGrid();
    layout->addWidget(headerPanel);
    layout->addWidget(deviceGrid, 1);
    buildToolbar();
    layout->addWidget(toolbar);
    setCentralWidget(central);
    // The menus must exist before FormCreate, which sets Show1. The warning panel is a child of
    // the window that floats over the header at fixed coordinates and is not part of the layout.
    buildMenus();
    buildWarningPanel();
    alertWindow = new AlertWindow(this);

    // At least as wide as the grid's first column widths beside its
    // vertical scroll bar: a long list scrolls down, never sideways for
    // want of the scroll bar's room.
    setFixedSize(std::max(580, gridWidth(deviceGrid, deviceGrid->horizontalHeader()->length())), 383);

    // One-second timer whose ticks run Timer1Timer; it starts only after FormCreate has loaded the
    // settings.
    mainTimer = new QTimer(this);
    mainTimer->setObjectName(QStringLiteral("Timer1"));
    mainTimer->setInterval(1000);
    connect(mainTimer, &QTimer::timeout, this, &MainWindow::Timer1Timer);

    FormCreate();
    mainTimer->start();
}

// Stops the timer and removes the tray icon before the child widgets go, and empties the shared
// report lines.
MainWindow::~MainWindow()
{
    // FormDestroy
    mainTimer->stop();
    removeTrayIcon();
    ReportLines.clear();
}

void MainWindow::buildHeader()
{
    // The header is a fixed 137-pixel strip; the icons and labels below sit at absolute
    // coordinates inside it, not in a layout.
    headerPanel = new PicturePanel(QStringLiteral(":/caldera/header.svg"), this);
    headerPanel->setObjectName(QStringLiteral("RzPanel1"));
    headerPanel->setFixedHeight(137);

    // Places a 48x48 picture rendered from a head_*.svg file.
    auto icon = [this](const char* file, int x, int y) {
        auto* l = new QLabel(headerPanel);
        l->setPixmap(QIcon(QStringLiteral(":/caldera/head_%1.svg").arg(QLatin1String(file))).pixmap(48, 48));
        l->setGeometry(x, y, 48, 48);
    };
    icon("cpu", 12, 14);
    icon("memory", 12, 74);
    icon("windows", 238, 8);
    icon("network", 238, 72);

    const QFont big = pixelFont(font(), 19, true);
    const QFont small = pixelFont(font(), 13, false);
    auto label = [&](const char* name, int x, int y, int w, int h, const QFont& f) {
        auto* l = new QLabel(headerPanel);
        l->setObjectName(QLatin1String(name));
        l->setFont(f);
        l->setGeometry(x, y, w, h);
        // Names and addresses come from outside: never read as markup.
        l->setTextFormat(Qt::PlainText);
        return l;
    };
    // setLabel and label() reach these labels by number through their own arrays, not through
    // these object names.
    cpuSpeedLabel = label("Label1", 66, 24, 168, 26, big);
    memoryLabel = label("Label6", 66, 84, 168, 26, big);
    windowsNameLabel = label("Label4", 292, 4, 284, 24, big);
    windowsVersionLabel = label("Label5", 292, 28, 284, 24, big);
    computerNameLabel = label("Label2", 292, 56, 284, 24, big);
    userNameLabel = label("Label8", 292, 80, 284, 16, small);
    localAddressLabel = label("Label3", 292, 96, 284, 24, big);
    wanAddressLabel = label("Label7", 292, 119, 284, 16, small);
}

void MainWindow::buildGrid()
{
    // Column 0 holds only the device picture; columns 1 to 3 hold port, name and driver text,
    // which cell() reads by 1-based grid row.
    deviceGrid = new QTableWidget(0, 4, this);
    deviceGrid->setObjectName(QStringLiteral("AdvStringGrid1"));
    deviceGrid->setHorizontalHeaderLabels(
        {QString(), QStringLiteral("Port"), QStringLiteral("Name"), QStringLiteral("Driver")});
    // These first widths add up to 573 pixels; the window's fixed width takes the header's length
    // into account.
    setColumnWidths(*deviceGrid, {32, 62, 264, 215});
    deviceGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    deviceGrid->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    deviceGrid->horizontalHeader()->setHighlightSections(false);
    deviceGrid->verticalHeader()->setVisible(false);
    deviceGrid->verticalHeader()->setDefaultSectionSize(24);
    deviceGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    deviceGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    deviceGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    deviceGrid->setIconSize(QSize(20, 20));
    deviceGrid->setFont(pixelFont(font(), 15, false));
    deviceGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(deviceGrid, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // A right click selects the row under the mouse before the menu opens.
        const int row = deviceGrid->rowAt(pos.y());
        // A right click below the last row opens no menu.
        if (row < 0)
            return;
        deviceGrid->selectRow(row);
        // The menu items are enabled for the row just selected before the menu is shown.
        AdvPopupMenu1Popup();
        devicePopup->popup(deviceGrid->viewport()->mapToGlobal(pos));
    });
    // The grid reports 0-based rows, but the handler takes 1-based rows, like cell() and RowMap.
    connect(deviceGrid, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int column) { AdvStringGrid1DblClickCell(row + 1, column); });
}

void MainWindow::buildToolbar()
{
    // A bar of flat buttons along the bottom, captions beside the pictures.
    toolbar = new QFrame(this);
    toolbar->setObjectName(QStringLiteral("RzToolbar1"));
    toolbar->setFrameShape(QFrame::StyledPanel);
    toolbar->setFont(pixelFont(font(), 11, false));
    toolbar->setStyleSheet(QStringLiteral("QToolButton { padding: 1px; }"));
    auto* bar = new QHBoxLayout(toolbar);
    bar->setContentsMargins(2, 1, 2, 1);
    bar->setSpacing(0);

    // Makes one flat toolbar button; the last argument picks its picture from ImageList1.
    auto button = [this, bar](const char* name, const QString& caption, const QString& hint, int image) {
        auto* b = new QToolButton(toolbar);
        b->setObjectName(QLatin1String(name));
        b->setText(caption);
        b->setToolTip(hint);
        b->setIcon(ImageList1(image));
        // A button with an empty caption, such as Help, shows only its picture.
        b->setToolButtonStyle(caption.isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
        b->setAutoRaise(true);
        b->setIconSize(QSize(18, 18));
        // The bar's own small font, set on each button: the style sheet's
        // rule for the buttons would otherwise let a desktop theme's button
        // font win. Each button's width then follows its caption in that font.
        b->setFont(toolbar->font());
        bar->addWidget(b);
        return b;
    };
    BtnHelp = button("BtnHelp", QString(), QStringLiteral("Help"), 24);
    BtnInformation = button("BtnInformation", QStringLiteral("R-click item for menu"),
                            QStringLiteral("Information"), 16);
    BtnPortSplit = button("BtnPortSplit", QStringLiteral("Port Split"), QStringLiteral("Bring to Front"), 20);
    BtnGPS = button("BtnGPS", QStringLiteral("GPS"), QString(), 22);
    BtnUtilities = button("BtnUtilities", QStringLiteral("Utilities"), QStringLiteral("Utilities"), 14);
    BtnZoomIn = button("BtnZoomIn", QStringLiteral("Show All"), QStringLiteral("Zoom In"), 10);
    BtnRefresh = button("BtnRefresh", QStringLiteral("Refresh"), QStringLiteral("Refresh"), 8);
    // The stretch after the buttons packs them to the left.
    bar->addStretch();
    // GPS starts disabled unless a GPS port is already active; setGpsButtonEnabled changes it
    // later.
    BtnGPS->setEnabled(!ActiveGpsPort.isEmpty());

    connect(BtnHelp, &QToolButton::clicked, this, &MainWindow::RzToolButton1Click);
    connect(BtnPortSplit, &QToolButton::clicked, this, &MainWindow::BtnPortSplitClick);
    connect(BtnGPS, &QToolButton::clicked, this, &MainWindow::BtnGPSClick);
    connect(BtnUtilities, &QToolButton::clicked, this, &MainWindow::BtnUtilitiesClick);
    connect(BtnZoomIn, &QToolButton::clicked, this, &MainWindow::BtnZoomInClick);
    // Refresh passes its own button as the sender, so BtnRefreshClick also refreshes the splitter
    // frames; a call with any other sender skips that step.
    connect(BtnRefresh, &QToolButton::clicked, this, [this] { BtnRefreshClick(BtnRefresh); });
}

void MainWindow::buildMenus()
{
    // Device context menu; AdvPopupMenu1Popup sets the enabled state of each item before it opens.
    devicePopup = new QMenu(this);
    devicePopup->setObjectName(QStringLiteral("AdvPopupMenu1"));
    // Adds a named action to a menu and connects it to a member handler.
    auto item = [this](QMenu* menu, const char* name, const QString& caption, void (MainWindow::*handler)()) {
        QAction* a = menu->addAction(caption);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    Detail1 = item(devicePopup, "Detail1", QStringLiteral("Detail"), &MainWindow::Detail1Click);
    ReInstallDrivers1 = item(devicePopup, "ReInstallDrivers1", QStringLiteral("Update Driver"),
                             &MainWindow::ReInstallDrivers1Click);
    ChangePort1 = item(devicePopup, "ChangePort1", QStringLiteral("Change Port #"), &MainWindow::ChangePort1Click);
    Rename1 = item(devicePopup, "Rename1", QStringLiteral("Rename"), &MainWindow::Rename1Click);
    MakeGPSport1 = item(devicePopup, "MakeGPSport1", QStringLiteral("Make GPS port"), &MainWindow::MakeGPSport1Click);
    Test = item(devicePopup, "Test", QStringLiteral("Test"), &MainWindow::TestClick);
    Volume1 = item(devicePopup, "Volume1", QStringLiteral("Volume"), &MainWindow::Volume1Click);
    ConfigBluetooth = item(devicePopup, "ConfigBluetooth", QStringLiteral("Configure Linkvaro Airo"),
                           &MainWindow::ConfigBluetoothClick);
    UpdateFirmware1 = item(devicePopup, "UpdateFirmware1", QStringLiteral("Update Firmware"),
                           &MainWindow::UpdateFirmware1Click);

    // Tray menu: Show1 tracks whether the window is visible, and rcstart whether the program runs
    // at logon.
    trayMenu = new QMenu(this);
    trayMenu->setObjectName(QStringLiteral("AdvPopupMenu2"));
    Show1 = item(trayMenu, "Show1", QStringLiteral("Show main form"), &MainWindow::Show1Click);
    Show1->setCheckable(true);
    rcstart = item(trayMenu, "rcstart", QStringLiteral("Run on logon"), &MainWindow::rcstartClick);
    rcstart->setCheckable(true);
    // Checked at first; rcstartClick sets it back to StartupModeSetting after each click.
    rcstart->setChecked(true);
    Close1 = item(trayMenu, "Close1", QStringLiteral("Exit"), &MainWindow::Close1Click);
}

void MainWindow::buildWarningPanel()
{
    warningpan = new QFrame(this);
    warningpan->setObjectName(QStringLiteral("warningpan"));
    // Centred over the 580-pixel minimum width: (580 - 507) / 2 puts it 36 pixels from the left.
    warningpan->setGeometry((580 - 507) / 2, 4, 507, 128);
    warningpan->setStyleSheet(QStringLiteral(
        "QFrame#warningpan { background: #fff7e0; border: 2px solid #c98a12; border-radius: 12px; }"));
    auto* caption = new QLabel(QStringLiteral("Importaint Update Notice"), warningpan);
    caption->setFont(pixelFont(font(), 15, true));
    caption->setAlignment(Qt::AlignHCenter);
    caption->setGeometry(0, 6, 507, 20);
    warningText = new QLabel(QStringList{QStringLiteral("Your Zentra Voltarch has outdated firmware.  We recommend updating "),
                                    QStringLiteral("the firmware with recent updates for improvements and minor fixes.  "),
                                    QStringLiteral("Click here.....")}
                            .join(QLatin1Char('\n')),
                        warningpan);
    warningText->setObjectName(QStringLiteral("Label9"));
    warningText->setFont(pixelFont(font(), 12, false));
    warningText->setGeometry(14, 30, 484, 56);
    // Clickable X; a label has no click signal, so the window's event filter watches it.
    warningCloseLabel = new QLabel(QStringLiteral("X"), warningpan);
    warningCloseLabel->setObjectName(QStringLiteral("Label10"));
    warningCloseLabel->setFont(pixelFont(font(), 15, true));
    warningCloseLabel->setCursor(Qt::PointingHandCursor);
    warningCloseLabel->setGeometry(507 - 24, 6, 16, 20);
    warningCloseLabel->installEventFilter(this);
    downloadButton = new QPushButton(QStringLiteral("Download"), warningpan);
    downloadButton->setObjectName(QStringLiteral("AdvSmoothButton1"));
    downloadButton->setGeometry(400, 90, 92, 28);
    connect(downloadButton, &QPushButton::clicked, this, &MainWindow::AdvSmoothButton1Click);
    // Hidden until showWarningPanel runs; Label10Click hides it again.
    warningpan->hide();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* e)
{
    // A mouse release on the X label dismisses the panel and consumes the event; everything else
    // goes to the default filter.
    if (watched == warningCloseLabel && e->type() == QEvent::MouseButtonRelease) {
        Label10Click();
        return true;
    }
    return QMainWindow::eventFilter(watched, e);
}

void MainWindow::AppendVersionToCaption()
{
    const QStringList parts = fileVersion().split('.');
    // Fewer than two parts, or a part that is not a number, leaves the caption unchanged.
    if (parts.size() < 2)
        return;
    bool okMajor = false, okMinor = false;
    const int major = parts[0].toInt(&okMajor);
    const int minor = parts[1].toInt(&okMinor);
    if (!okMajor || !okMinor)
        return;
    setWindowTitle(windowTitle() + QStringLiteral(" (%1.%2)").arg(major).arg(minor, 2, 10, QLatin1Char('0')));
}

// Runs once from the constructor, before the timer starts: it sets the caption, the position and
// settings, the visibility, the tray icon and the Show1 check mark.
void MainWindow::FormCreate()
{
    AppendVersionToCaption();
    WarningDismissed = false;

    // First placed at the centre of the desktop; the settings may move it.
    if (const QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
    // The centred top and left are passed to the loader, and the left and top it returns are then
    // applied.
    const MainWindowSettings st = loadMainWindowSettings(SettingsFilePath(), y(), x(), DvdFlag);
    move(st.left, st.top);
    TraySetting = st.TraySetting;
    GpsSetting = st.GpsSetting;
    GpsPortSetting = st.GpsPortSetting;
    StartupModeSetting = st.StartupModeSetting;

    // With at least one command-line argument and a usable tray, the window starts hidden;
    // otherwise it is shown in the normal state.
    if (ArgumentCount >= 1 && TrayInUse()) {
        hide();
    } else {
        setWindowState(Qt::WindowNoState);
        show();
    }

    ReportLines.clear();

    if (TrayInUse())
        addTrayIcon();

    // A set ToolTrayFlag asks for a start without the visible window, and it is cleared after one
    // use.
    if (ToolTrayFlag) {
        DebugPrint(QStringLiteral("CL_MINIMIZE"));
        ToolTrayFlag = false;
        if (TrayInUse()) {
            hide();
        } else {
            // Without a tray icon a hidden window could never be shown
            // again: start minimised instead.
            showMinimized();
        }
        // Show1's check mark follows whether the window is visible.
        Show1->setChecked(false);
    } else {
        DebugPrint(QStringLiteral("NOT CL_MINIMIZE"));
        Show1->setChecked(true);
    }
}

void MainWindow::addTrayIcon()
{
    // At most one tray icon exists; later calls do nothing.
    if (TrayIcon)
        return;
    TrayIcon = new QSystemTrayIcon(programIcon(), this);
    TrayIcon->setObjectName(QStringLiteral("TrayIcon"));
    TrayIcon->setToolTip(kTrayTip.left(127));
    TrayIcon->setContextMenu(trayMenu);
    // Only a plain click (Trigger) shows the window; a context click opens trayMenu by itself.
    connect(TrayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::Trigger)
            CMClickIcon(true);
    });
    TrayIcon->show();
}

// Changing the setting adds or removes the icon at once, also taking the tray's availability into
// account.
void MainWindow::setTraySetting(bool on)
{
    TraySetting = on;
    if (TrayInUse())
        addTrayIcon();
    else
        removeTrayIcon();
}

void MainWindow::removeTrayIcon()
{
    // The context menu is detached first; trayMenu is owned by the window and stays after the icon
    // is deleted.
    if (!TrayIcon)
        return;
    TrayIcon->hide();
    TrayIcon->setContextMenu(nullptr);
    delete TrayIcon;
    TrayIcon = nullptr;
}

void MainWindow::writeSettings()
{
    MainWindowSettings st;
    st.top = y();
    st.left = x();
    st.TraySetting = TraySetting;
    // The GPS setting comes from the live GPS monitor when that callback is set, and from the
    // loaded value otherwise.
    st.GpsSetting = features_.gpsMonitoring ? features_.gpsMonitoring() : GpsSetting;
    st.GpsPortSetting = GpsPortSetting;
    st.StartupModeSetting = StartupModeSetting;
    QString error;
    // A failed save is reported with the file path and the error text, and the program goes on.
    if (!saveMainWindowSettings(SettingsFilePath(), st, DvdFlag, &error))
        platform_.dialogs->show(this, cannotCreateFileText(SettingsFilePath(), error), mb::Ok | mb::IconError);
}

void MainWindow::endProgram()
{
    // ending_ makes closeEvent accept at once instead of saving again or hiding into the tray.
    ending_ = true;
    mainTimer->stop();
    QCoreApplication::quit();
}

void MainWindow::closeEvent(QCloseEvent* e)
{
    if (ending_) {
        e->accept();
        return;
    }
    // Settings are saved on every close by the user, whether the window then hides or the program
    // ends.
    writeSettings();
    // Hidden only where the tray icon can show it again.
    if (TrayInUse() && TrayIcon) {
        e->ignore();
        hide();
        Show1->setChecked(false);
        return;
    }
    e->accept();
    endProgram();
}

void MainWindow::changeEvent(QEvent* e)
{
    QMainWindow::changeEvent(e);
    // Only a change into the minimised state is handled.
    if (e->type() != QEvent::WindowStateChange || !(windowState() & Qt::WindowMinimized))
        return;
    // Minimising hides the window in the tray; the state stays normal.
    if (TrayInUse() && TrayIcon) {
        // The minimised bit is cleared before hiding, so a later show() from the tray brings the
        // window back in the normal state.
        setWindowState(windowState() & ~Qt::WindowMinimized);
        hide();
    }
}

// ---- the device list refresh ----------------------------------------------

void MainWindow::RefreshDeviceList(bool quiet)
{
    // The refresh waits inside (version probes, GPS tests, message boxes),
    // where clicks and the tray icon can ask for another refresh. Running
    // that one inside would refill the table under the running one and add
    // its rows twice: it runs once the running one has ended.
    if (refreshing_) {
        // A nested request is recorded, not run. It stays quiet only if every waiting request
        // asked for quiet, because refreshAgainQuiet_ starts true and is ANDed with each one.
        refreshAgain_ = true;
        refreshAgainQuiet_ = refreshAgainQuiet_ && quiet;
        return;
    }
    // The guard resets all three flags on every exit from this call, including an exception thrown
    // out of runRefresh.
    struct Running {
        MainWindow& w;
        explicit Running(MainWindow& window) : w(window) { w.refreshing_ = true; }
        ~Running()
        {
            w.refreshing_ = false;
            w.refreshAgain_ = false;
            w.refreshAgainQuiet_ = true;
        }
    } running(*this);
    // Runs one refresh, then runs again while new requests arrived during it, unless the program
    // has begun ending. For example, a loud and a quiet request during one run give one more run,
    // a loud one.
    for (;;) {
        runRefresh(quiet);
        if (!refreshAgain_ || ending_)
            break;
        quiet = refreshAgainQuiet_;
        refreshAgain_ = false;
        refreshAgainQuiet_ = true;
    }
}

void MainWindow::runRefresh(bool quiet)
{
    // Starts from the configured services and fills in the sorting, configure-dialog,
    // start-on-logon and terminate hooks that this window supplies.
    RefreshServices s = features_.refresh;
    s.sortDevices = [] { SortDevices(); };
    s.showConfigure = [this](bool& runOnReboot, bool& installDrivers) {
        // Without a configure dialog the answer is false.
        return configureDialog_ && configureDialog_->ShowConfigure(runOnReboot, installDrivers);
    };
    // A configured setStartOnLogon is kept; otherwise the features_ callback is used, if it is
    // set.
    if (!s.setStartOnLogon)
        s.setStartOnLogon = [this](bool on) { callIfSet(features_.setStartOnLogon, on); };
    s.terminate = [this] {
        // The process ends once the handler that ran the refresh returns.
        ending_ = true;
        mainTimer->stop();
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                  Qt::QueuedConnection);
    };
    RefreshSettings settings;
    // The refresh gets the chosen GPS port and the local device names as lines.
    settings.gpsPortSetting = GpsPortSetting;
    settings.localNames = LocalNames.lines();
    // *this is handed over so the refresh can reach this window's interface: its labels, grid
    // rows, GPS button, warning panel and questions.
    qvn::caldera::RefreshDeviceList(quiet, platform_.host->devices(), *this, s, settings);
}

void MainWindow::clearGrid()
{
    // The rows stay until the refresh lists its own (it waits inside, for
    // probes and tests, and the grid would stand empty meanwhile); they are
    // filled in place, so a row that shows the same device keeps its
    // selection and a click begun on it, and the list keeps its scroll
    // position. selectedEntry() finds no device in the former rows.
    listedRows_ = 0;
}

// Numbers 1 to 8 map to labels in the array's order: 1 CPU speed, 2 computer name, 3 local
// address, 4 system name, 5 system version, 6 memory, 7 WAN address, 8 user name. Any other number
// is ignored.
void MainWindow::setLabel(int number, const QString& text)
{
    QLabel* labels[] = {cpuSpeedLabel, computerNameLabel, localAddressLabel, windowsNameLabel, windowsVersionLabel, memoryLabel, wanAddressLabel, userNameLabel};
    if (number < 1 || number > 8)
        return;
    if (number != 4) {
        labels[number - 1]->setText(text);
        return;
    }
    // The system's name is shortened to fit its label; the report and the
    // tool tip keep it whole.
    systemName_ = text;
    // FitSystemName gets the label's inner width and a way to measure text in the label's font.
    const QFontMetrics metrics = windowsNameLabel->fontMetrics();
    const QString shown = FitSystemName(text, windowsNameLabel->contentsRect().width(),
                                        [&metrics](const QString& t) { return metrics.horizontalAdvance(t); });
    windowsNameLabel->setText(shown);
    // The tool tip shows the full name only when the shown text was shortened.
    windowsNameLabel->setToolTip(shown == text ? QString() : text);
}

QString MainWindow::label(int number) const
{
    const QLabel* labels[] = {cpuSpeedLabel, computerNameLabel, localAddressLabel, windowsNameLabel, windowsVersionLabel, memoryLabel, wanAddressLabel, userNameLabel};
    // Label 4 returns the full stored name, not the text on screen, which may be shortened.
    if (number == 4)
        return systemName_;
    return number >= 1 && number <= 8 ? labels[number - 1]->text() : QString();
}

void MainWindow::addRow(const GridRow& row)
{
    // Rows are written in order from 0; listedRows_ counts the rows written since clearGrid.
    const int r = listedRows_++;
    const QString texts[] = {row.port, row.name, row.driver};
    // Past the existing rows a new row is appended; otherwise the old row is compared on its three
    // text cells, read through the 1-based cell() as r + 1.
    if (r >= deviceGrid->rowCount()) {
        deviceGrid->insertRow(r);
    } else {
        bool same = true;
        for (int c = 1; c < 4; ++c)
            same = same && cell(r + 1, c) == texts[c - 1];
        // A row that now shows another device is a new row: neither the
        // selection nor a click begun on the former device carries over.
        if (!same) {
            removeTableRows(*deviceGrid, r, 1);
            deviceGrid->insertRow(r);
        }
    }
    // A negative image leaves column 0 without a picture.
    setItemValue(cellItem(*deviceGrid, r, 0), Qt::DecorationRole,
                 row.image >= 0 ? QVariant(ImageList1(row.image)) : QVariant());
    for (int c = 1; c < 4; ++c) {
        setCellText(*deviceGrid, r, c, texts[c - 1]);
        // The columns' first widths are the least; a longer text widens its
        // column, and the grid scrolls sideways once they pass its width.
        widenColumnFor(deviceGrid, c, texts[c - 1]);
    }
}

void MainWindow::endGrid()
{
    // Removes every row left over from the previous listing: with 7 old rows and 5 listed, it
    // removes 2 rows starting at row 5.
    removeTableRows(*deviceGrid, listedRows_, deviceGrid->rowCount() - listedRows_);
}

void MainWindow::setGpsButtonEnabled(bool enabled)
{
    BtnGPS->setEnabled(enabled);
}

void MainWindow::showWarningPanel()
{
    warningpan->show();
    warningpan->raise();
}

bool MainWindow::showAllMode() const
{
    // Show-all mode is the state in which the zoom button shows image 12 and the caption "Show
    // Less".
    return zoomImage_ == 12;
}

bool MainWindow::askYesNo(const QString& caption, const QString& text)
{
    return platform_.dialogs->messageBox(this, text, caption, mb::YesNo | mb::IconQuestion) == id::Yes;
}

// ---- main timer -------------------------------------------------------------

void MainWindow::Timer1Timer()
{
    // The timer hooks are rebuilt from features_ on every tick, so a changed callback takes effect
    // at the next tick.
    MainTimerHooks h;
    h.createGpsWindow = features_.createGpsWindow;
    h.refresh = [this](bool quiet) { RefreshDeviceList(quiet); };
    h.gpsMonitoring = features_.gpsMonitoring;
    h.checkClockAccess = features_.checkClockAccess;
    h.activeGpsPort = [] { return ActiveGpsPort; };
    h.pollGpsPort = features_.pollGpsPort;
    // The window counts as normal when it is neither minimised, maximised nor full screen.
    h.windowStateNormal = [this] {
        return (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) == 0;
    };
    try {
        // An exception stops here and is shown, and the timer, which is not stopped, ticks again.
        MainTimerTick(h);
    } catch (const std::exception& e) {
        // A start-up step failed: say so, as the application's error display would.
        platform_.dialogs->show(this, QString::fromLocal8Bit(e.what()), mb::Ok | mb::IconError);
    }
}

// ---- device commands --------------------------------------------------------

DeviceTableEntry* MainWindow::selectedEntry(int* gridRow) const
{
    const int row = deviceGrid->currentRow();
    // Returns null when no row is current, when the current row lies beyond the rows listed in
    // this refresh, or when nothing is selected.
    if (row < 0 || row >= listedRows_ || deviceGrid->selectedItems().isEmpty())
        return nullptr;
    // RowMap is indexed by 1-based grid row and must hold a DeviceTable index from 1 to
    // MaxDeviceTable; for example, grid row 0 reads RowMap[1].
    const size_t r = size_t(row) + 1;
    if (r >= RowMap.size() || RowMap[r] < 1 || RowMap[r] > MaxDeviceTable)
        return nullptr;
    // gridRow receives the 1-based row, for use with cell() and RowMap.
    if (gridRow)
        *gridRow = int(r);
    return &DeviceTable[size_t(RowMap[r])];
}

QString MainWindow::cell(int gridRow, int column) const
{
    const QTableWidgetItem* item = deviceGrid->item(gridRow - 1, column);
    // A missing item gives an empty string.
    return item ? item->text() : QString();
}

void MainWindow::AdvPopupMenu1Popup()
{
    const DeviceTableEntry* e = selectedEntry();
    PopupEnabling p;
    // Without a selected device, every item is disabled.
    if (e)
        p = PopupEnablingFor(*e);
    else
        p = PopupEnabling{false, false, false, false, false, false, false, false, false};
    Detail1->setEnabled(p.Detail);
    ReInstallDrivers1->setEnabled(p.UpdateDriver);
    ChangePort1->setEnabled(p.ChangePort);
    Rename1->setEnabled(p.Rename);
    MakeGPSport1->setEnabled(p.MakeGpsPort);
    Test->setEnabled(p.Test);
    Volume1->setEnabled(p.Volume);
    ConfigBluetooth->setEnabled(p.ConfigBluetooth);
    UpdateFirmware1->setEnabled(p.UpdateFirmware);
}

void MainWindow::Detail1Click()
{
    int row = 0;
    if (!selectedEntry(&row))
        return;
    // The detail dialog takes the DeviceTable index from RowMap.
    ShowDeviceDetail(quint16(RowMap[size_t(row)]), this);
}

void MainWindow::ReInstallDrivers1Click()
{
    const DeviceTableEntry* e = selectedEntry();
    if (!e)
        return;
    const QString program = QStringLiteral("setwright");
    // Starts the driver program with arguments built from the device's VID and PID; a failure to
    // start it is reported.
    if (!platform_.launcher->startProgram(program, UpdateDriverArguments(e->VID, e->PID), false))
        platform_.dialogs->show(this, QStringLiteral("Unable to start ") + program, mb::Ok | mb::IconError);
}

void MainWindow::ChangePort1Click()
{
    int row = 0;
    const DeviceTableEntry* e = selectedEntry(&row);
    if (!e)
        return;
    // The device id and port cell are copied before the dialog, so the later steps do not read the
    // table entry again.
    const QString deviceId = e->DeviceId;
    const QString portCell = cell(row, 1);
    // The default answer is the port cell after its first three characters: "COM7" gives "7".
    QString answer = portCell.mid(3);
    int number = 0;
    // Asks again, offering the last answer, for as long as ChangePortNumber returns 0.
    while (number == 0) {
        const std::optional<QString> a = platform_.dialogs->inputQuery(
            this, QStringLiteral("Change COM port"), QStringLiteral("New COM port number"), answer);
        if (!a)
            return;  // Cancel: nothing changes
        answer = *a;
        number = ChangePortNumber(answer);
    }
    // The old port is passed as shown in the grid and the new one as "COM" plus the number; the
    // list is refreshed afterwards.
    RenumberComPort(platform_.host->devices(), DeviceChangeUi{*platform_.dialogs, this}, deviceId, portCell,
                    QStringLiteral("COM%1").arg(number));
    RefreshDeviceList(false);
}

void MainWindow::Rename1Click()
{
    const DeviceTableEntry* e = selectedEntry();
    if (!e)
        return;
    const QString instanceId = e->InstanceId;
    const QString port = e->Port;
    QString text = e->Name;
    // A saved local name takes the place of the device's own name as the starting text.
    if (const std::optional<QString> local = LocalNames.lookup(instanceId))
        text = *local;

    const std::optional<QString> input = platform_.dialogs->inputQuery(
        this, QStringLiteral("Device name"), QStringLiteral("New Name"), text, mb::IconInformation);
    // Cancel or an unchanged name renames nothing, but the list is still refreshed.
    if (input && *input != text) {
        // The local name is recorded before the device is renamed and saved to its file
        // afterwards; a failed save is reported.
        LocalNames.setName(instanceId, *input);
        RenameDevice(platform_.host->devices(), DeviceChangeUi{*platform_.dialogs, this}, instanceId, port,
                     *input);
        QString error;
        if (!LocalNames.save(LocalNamesFilePath(), &error))
            platform_.dialogs->show(this, cannotCreateFileText(LocalNamesFilePath(), error), mb::Ok | mb::IconError);
    }
    RefreshDeviceList(false);
}

void MainWindow::MakeGPSport1Click()
{
    const DeviceTableEntry* e = selectedEntry();
    if (!e)
        return;
    // The chosen port becomes the GPS port setting, which the refresh reads and writeSettings
    // saves.
    GpsPortSetting = e->Port;
    RefreshDeviceList(false);
}

void MainWindow::TestClick()
{
    int row = 0;
    const DeviceTableEntry* e = selectedEntry(&row);
    if (!e)
        return;
    const QString portCell = cell(row, 1);
    // A COM port gets the serial test with its number; otherwise a device whose tag is "s" in
    // either case gets the audio test, by name.
    if (portCell.startsWith(QLatin1String("COM")))
        callIfSet(features_.openComTest, PortCellNumber(portCell));
    else if (e->Tag.toLower() == QLatin1Char('s'))
        callIfSet(features_.runAudioTest, e->Name);
}

void MainWindow::Volume1Click()
{
    if (const DeviceTableEntry* e = selectedEntry())
        callIfSet(features_.showVolumeForm, e->Name);
}

void MainWindow::ConfigBluetoothClick()
{
    const DeviceTableEntry* e = selectedEntry();
    if (!e || !features_.openBtPort)
        return;
    // Bluetooth configuration is shown only if opening the port succeeded.
    if (features_.openBtPort(e->Port, true, true))
        callIfSet(features_.showBtConfig);
}

void MainWindow::UpdateFirmware1Click()
{
    int row = 0;
    if (!selectedEntry(&row))
        return;
    const QString nameCell = cell(row, 2);
    // A name containing "ootloader" opens the loader without a name; any other name is passed on
    // to it.
    if (nameCell.contains(QLatin1String("ootloader")))
        callIfSet(features_.openFirmwareLoader, false, QString());
    else
        callIfSet(features_.openFirmwareLoader, true, nameCell);
}

void MainWindow::AdvStringGrid1DblClickCell(int row, int /*column*/)
{
    // The grid passes a 1-based row, so a row below 1 means none.
    if (row < 1)
        return;
    int selected = 0;
    const DeviceTableEntry* e = selectedEntry(&selected);
    if (!e)
        return;
    const QString nameCell = cell(selected, 2);
    const QString portCell = cell(selected, 1);
    // DoubleClickAction chooses from the name cell, the port cell and the entry; each choice runs
    // its callback only if that callback is set.
    switch (DoubleClickAction(nameCell, portCell, *e)) {
    case DoubleClick::Hushbox:
        callIfSet(features_.launchCompanion, QStringLiteral("hushbox"));
        break;
    case DoubleClick::Ampscope:
        callIfSet(features_.launchCompanion, QStringLiteral("ampscope"));
        break;
    case DoubleClick::Vantor:
        callIfSet(features_.launchCompanion, QStringLiteral("vantor"));
        break;
    case DoubleClick::ComTest:
        callIfSet(features_.openComTest, PortCellNumber(portCell));
        break;
    case DoubleClick::AudioTest:
        callIfSet(features_.runAudioTest, e->Name);
        break;
    case DoubleClick::FirmwareLoader:
        callIfSet(features_.openFirmwareLoader, false, QString());
        break;
    case DoubleClick::Nothing:
        break;
    }
}

// ---- toolbar ------------------------------------------------------------------

void MainWindow::BtnRefreshClick(QObject* sender)
{
    RefreshDeviceList(false);
    // The splitter frames are refreshed only for a click on the Refresh button itself.
    if (sender == BtnRefresh)
        callIfSet(features_.refreshSplitterFrames);
}

void MainWindow::BtnZoomInClick()
{
    // Toggles between image 10 ("Show All") and image 12 ("Show Less"); showAllMode reads this,
    // and the list is refreshed to follow it.
    if (zoomImage_ == 10) {
        zoomImage_ = 12;
        BtnZoomIn->setText(QStringLiteral("Show Less"));
    } else {
        zoomImage_ = 10;
        BtnZoomIn->setText(QStringLiteral("Show All"));
    }
    BtnZoomIn->setIcon(ImageList1(zoomImage_));
    RefreshDeviceList(false);
}

void MainWindow::BtnPortSplitClick()
{
    // The splitter window is shown when its driver is present; otherwise the driver-install
    // callback runs.
    if (features_.splitterDriverPresent && features_.splitterDriverPresent())
        callIfSet(features_.showSplitter);
    else
        callIfSet(features_.installSplitterDrivers);
}

void MainWindow::BtnGPSClick()
{
    callIfSet(features_.showGpsWindow);
}

void MainWindow::BtnUtilitiesClick()
{
    callIfSet(features_.showUtilityWindow);
}

void MainWindow::RzToolButton1Click()
{
    ShowHelpContents(*platform_.launcher, *platform_.dialogs, this);
}

// ---- tray ---------------------------------------------------------------------

void MainWindow::CMClickIcon(bool leftButton)
{
    if (!leftButton)
        return;  // the tray menu opens by itself
    // The list is refreshed before the window is shown from the tray.
    RefreshDeviceList(false);
    show();
    Show1->setChecked(true);
}

void MainWindow::Show1Click()
{
    // The click has already toggled Show1, so its new check state says whether to show or hide.
    if (Show1->isChecked()) {
        show();
        raise();
        activateWindow();
    } else {
        hide();
    }
}

void MainWindow::rcstartClick()
{
    if (!features_.setStartOnLogon)
        return;
    // The callback is expected to update StartupModeSetting, which the next line reads back.
    features_.setStartOnLogon(rcstart->isChecked());
    // The item clicked itself over; it shows what was really recorded.
    rcstart->setChecked(StartupModeSetting);
}

void MainWindow::Close1Click()
{
    // Exit from the tray saves the settings and removes the tray icon before ending.
    writeSettings();
    removeTrayIcon();
    endProgram();
}

// ---- warning panel ----------------------------------------------------------

void MainWindow::Label10Click()
{
    warningpan->hide();
    // The dismissal is kept in WarningDismissed, which FormCreate resets to false.
    WarningDismissed = true;
}

void MainWindow::AdvSmoothButton1Click()
{
    // The download address is the maker site from the settings file plus a fixed path; a failure
    // to open it is reported.
    const QString url = MakerWebSite() + QStringLiteral("/exe/setup_zentra_firmware.exe");
    if (!platform_.launcher->openUrl(url))
        platform_.dialogs->show(this, QStringLiteral("Unable to open ") + url, mb::Ok | mb::IconError);
}

}  // namespace qvn::caldera
