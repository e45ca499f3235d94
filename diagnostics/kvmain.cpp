/*
 * Main window of the device diagnostics utility, together with the unit-level settings it shares.
 * The constructor builds a picture header with system labels, a four-column device grid, a bottom
 * toolbar, two popup menus and a hidden firmware notice, then runs FormCreate, which loads the
 * saved position and settings and sets up the tray icon, and starts a one-second timer that drives
 * MainTimerTick. Device commands map the selected grid row through RowMap to a DeviceTable entry
 * and act on it, mostly through optional callbacks in features_ that callIfSet skips when unset.
 * Refreshes are kept from nesting, and closing or minimising hides into the tray when one is in
 * use, otherwise the program ends.
 */
#include "diagnostics/kvmain.h"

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
#include "diagnostics/kvcommands.h"
#include "diagnostics/qvnhelp.h"
#include "diagnostics/report/report.h"
#include "common/devicemanager.h"
#include "common/zrfiles.h"
#include "diagnostics/startup.h"
#include "diagnostics/windows/alertwindow.h"
#include "diagnostics/windows/kvsetup.h"
#include "diagnostics/windows/qvnfdetail.h"
#include "platform/bundle.h"
#include "platform/files/savefile.h"
#include "platform/firstframe.h"

// Q_INIT_RESOURCE may not be used inside a namespace, so it is wrapped here at file scope; the
// functions that load a ":/caldera/" path call this first.
static void initCalderaResources()
{
    Q_INIT_RESOURCE(caldera);
}

namespace qvn::caldera {

// FormCreate overwrites these from the settings file and writeSettings saves them back;
// TraySetting feeds TrayInUse.
bool TraySetting = true;
bool GpsSetting = true;
QString GpsPortSetting;
bool StartupModeSetting = false;
qvn::LocalNames LocalNames;
// A replaceable tray check; TrayInUse treats an emptied function as no tray.
std::function<bool()> TrayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };

namespace {
const QString kTrayTip = QStringLiteral("Device Diagnostics Program");

// Runs an optional callback only when it is set, forwarding the arguments, so a feature that was
// never wired makes its command do nothing.
template <typename F, typename... A>
void callIfSet(const F& f, A&&... a)
{
    if (f)
        f(std::forward<A>(a)...);
}

// Sizes are set in pixels, not points, so text fits the window's fixed pixel layout at any screen
// DPI.
QFont pixelFont(const QFont& base, int pixels, bool bold)
{
    QFont f = base;
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}
}  // namespace

// Needs both the user's choice and a tray the system offers; the hide-to-tray paths in FormCreate,
// closeEvent and changeEvent check it so they do not hide the window with no icon to bring it
// back.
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

// The settings file is read again on each call, with the QVN_MAKER_SITE environment value handed
// to LoadReportWebSettings alongside it.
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

// LocalNames is reset before loading so a repeated start keeps no names from an earlier one; the
// GPS prompt flag and the main-timer counters start over.
void InitMainUnit()
{
    LocalNames = qvn::LocalNames();
    LocalNames.load(LocalNamesFilePath());
    GpsDriverAsked = false;
    TimerStep = 0;
    TimerTicks = 0;
    TimerBusy = false;
}

// Drops the loaded names and the GPS port choices so nothing carries into a later start.
void FinalizeMainUnit()
{
    LocalNames = qvn::LocalNames();
    GpsPortSetting.clear();
    ActiveGpsPort.clear();
}

// Taken from the build's version macro; AppendVersionToCaption reads its first two dot-separated
// parts.
QString fileVersion()
{
    return QStringLiteral(QVN_FILE_VERSION);
}

namespace {
// The picture of each number, built once from its SVG: every grid row and
// button shares it and with it the pixmaps it renders.
QHash<int, QIcon>& imageCache()
{
    // Built once on first use; the hash itself stays allocated, and only its icons are released by
    // the post routine.
    static QHash<int, QIcon>* cache = [] {
        auto* c = new QHash<int, QIcon>;
        // Dropped while the application still exists: an icon engine may
        // not outlive it.
        qAddPostRoutine([] { imageCache().clear(); });
        return c;
    }();
    return *cache;
}

// Maps an ImageList1 index to its SVG; paired indexes share one picture (8 and 9 both give
// "refresh"), and any unlisted index gives a null icon.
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

QIcon programIcon()
{
    initCalderaResources();
    return QIcon(QStringLiteral(":/caldera/caldera.svg"));
}

// The icon is built only on a miss; null icons for unlisted indexes are cached as well, so they
// are not rebuilt on each call.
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
    // The file is read at paint time, not here, so nothing is decoded before the panel is first
    // shown.
    PicturePanel(const QString& file, QWidget* parent) : QFrame(parent), file_(file) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Measured in device pixels so the SVG is rasterised sharp: a 580×137 panel at ratio 2
        // reads a 1160×274 image. Equal sizes skip the read, so it runs again only when the
        // panel's size or the screen's ratio changes.
        const QSize size = this->size() * devicePixelRatioF();
        if (picture_.size() != size) {
            QImageReader reader(file_);
            reader.setScaledSize(size);
            picture_ = reader.read();
            // Without the ratio the image would be drawn at its pixel size, twice as large on a
            // ratio-2 screen.
            picture_.setDevicePixelRatio(devicePixelRatioF());
        }
        QPainter(this).drawImage(0, 0, picture_);
    }

private:
    QString file_;
    // The last rendering; its size is also what decides whether a new one is needed.
    QImage picture_;
};

}  // namespace

// A fixed-size window with minimise and close buttons but no maximise.
Tfkvmain::Tfkvmain(Platform& platform, QWidget* parent)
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

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The build steps run before the layout adds their widgets; buildMenus must come before
    // FormCreate, which checks Show1 and, through addTrayIcon, attaches AdvPopupMenu2.
    buildHeader();
    buildGrid();
    layout->addWidget(RzPanel1);
    // Stretch 1: the grid takes whatever height the header and toolbar leave.
    layout->addWidget(AdvStringGrid1, 1);
    buildToolbar();
    layout->addWidget(RzToolbar1);
    setCentralWidget(central);
    buildMenus();
    buildWarningPanel();
    AdvAlertWindow1 = new AlertWindow(this);

    // The width 580 is also assumed by buildWarningPanel when it centres the notice.
    setFixedSize(580, 383);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &Tfkvmain::Timer1Timer);

    FormCreate();
    // Started only after FormCreate, so the first tick already sees the loaded settings and the
    // tray icon.
    Timer1->start();
}

Tfkvmain::~Tfkvmain()
{
    // FormDestroy
    Timer1->stop();
    // The timer stops first so no tick runs while the window is torn down.
    removeTrayIcon();
    ReportLines.clear();
}

void Tfkvmain::buildHeader()
{
    // The header is a picture panel 137 pixels high; icons and labels are placed at fixed
    // coordinates over the picture rather than in a layout.
    RzPanel1 = new PicturePanel(QStringLiteral(":/caldera/header.svg"), this);
    RzPanel1->setObjectName(QStringLiteral("RzPanel1"));
    RzPanel1->setFixedHeight(137);

    // Each icon is a 48×48 pixmap shown in a label, rendered from its SVG at once.
    auto icon = [this](const char* file, int x, int y) {
        auto* l = new QLabel(RzPanel1);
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
        auto* l = new QLabel(RzPanel1);
        l->setObjectName(QLatin1String(name));
        l->setFont(f);
        l->setGeometry(x, y, w, h);
        // Names and addresses come from outside: never read as markup.
        l->setTextFormat(Qt::PlainText);
        return l;
    };
    // Label1 and Label6 sit beside the cpu and memory icons; Label4, 5, 2, 8, 3 and 7 run down the
    // right beside the windows and network icons. setLabel addresses them by their number.
    Label1 = label("Label1", 66, 24, 168, 26, big);
    Label6 = label("Label6", 66, 84, 168, 26, big);
    Label4 = label("Label4", 292, 4, 284, 24, big);
    Label5 = label("Label5", 292, 28, 284, 24, big);
    Label2 = label("Label2", 292, 56, 284, 24, big);
    Label8 = label("Label8", 292, 80, 284, 16, small);
    Label3 = label("Label3", 292, 96, 284, 24, big);
    Label7 = label("Label7", 292, 119, 284, 16, small);
}

void Tfkvmain::buildGrid()
{
    // Columns: picture, port, name, driver; the widths 32 + 62 + 264 + 215 = 573 fit the 580-wide
    // window.
    AdvStringGrid1 = new QTableWidget(0, 4, this);
    AdvStringGrid1->setObjectName(QStringLiteral("AdvStringGrid1"));
    AdvStringGrid1->setHorizontalHeaderLabels(
        {QString(), QStringLiteral("Port"), QStringLiteral("Name"), QStringLiteral("Driver")});
    const int widths[] = {32, 62, 264, 215};
    for (int c = 0; c < 4; ++c)
        AdvStringGrid1->setColumnWidth(c, widths[c]);
    AdvStringGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    AdvStringGrid1->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    AdvStringGrid1->horizontalHeader()->setHighlightSections(false);
    AdvStringGrid1->verticalHeader()->setVisible(false);
    AdvStringGrid1->verticalHeader()->setDefaultSectionSize(24);
    AdvStringGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    AdvStringGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    AdvStringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    AdvStringGrid1->setIconSize(QSize(20, 20));
    AdvStringGrid1->setFont(pixelFont(font(), 15, false));
    AdvStringGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(AdvStringGrid1, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // A right click selects the row under the mouse before the menu opens.
        const int row = AdvStringGrid1->rowAt(pos.y());
        // A right click below the last row opens no menu.
        if (row < 0)
            return;
        AdvStringGrid1->selectRow(row);
        // The items' enabling is set for the row just selected before the menu shows.
        AdvPopupMenu1Popup();
        AdvPopupMenu1->popup(AdvStringGrid1->viewport()->mapToGlobal(pos));
    });
    connect(AdvStringGrid1, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int column) { AdvStringGrid1DblClickCell(row + 1, column); });
}

void Tfkvmain::buildToolbar()
{
    // A bar of flat buttons along the bottom, captions beside the pictures.
    RzToolbar1 = new QFrame(this);
    RzToolbar1->setObjectName(QStringLiteral("RzToolbar1"));
    RzToolbar1->setFrameShape(QFrame::StyledPanel);
    RzToolbar1->setFont(pixelFont(font(), 11, false));
    RzToolbar1->setStyleSheet(QStringLiteral("QToolButton { padding: 1px; }"));
    auto* bar = new QHBoxLayout(RzToolbar1);
    bar->setContentsMargins(2, 1, 2, 1);
    bar->setSpacing(0);

    auto button = [this, bar](const char* name, const QString& caption, const QString& hint, int image) {
        auto* b = new QToolButton(RzToolbar1);
        b->setObjectName(QLatin1String(name));
        b->setText(caption);
        b->setToolTip(hint);
        b->setIcon(ImageList1(image));
        // An empty caption makes an icon-only button, as for Help.
        b->setToolButtonStyle(caption.isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
        b->setAutoRaise(true);
        b->setIconSize(QSize(18, 18));
        if (!caption.isEmpty())
            b->setMinimumWidth(18 + b->fontMetrics().horizontalAdvance(caption) + 14);
        bar->addWidget(b);
        return b;
    };
    // The last argument is an ImageList1 index.
    BtnHelp = button("BtnHelp", QString(), QStringLiteral("Help"), 24);
    BtnInformation = button("BtnInformation", QStringLiteral("R-click item for menu"),
                            QStringLiteral("Information"), 16);
    BtnPortSplit = button("BtnPortSplit", QStringLiteral("Port Split"), QStringLiteral("Bring to Front"), 20);
    BtnGPS = button("BtnGPS", QStringLiteral("GPS"), QString(), 22);
    BtnUtilities = button("BtnUtilities", QStringLiteral("Utilities"), QStringLiteral("Utilities"), 14);
    BtnZoomIn = button("BtnZoomIn", QStringLiteral("Show All"), QStringLiteral("Zoom In"), 10);
    BtnRefresh = button("BtnRefresh", QStringLiteral("Refresh"), QStringLiteral("Refresh"), 8);
    bar->addStretch();
    // Enabled only once a GPS port is active; setGpsButtonEnabled changes it later.
    BtnGPS->setEnabled(!ActiveGpsPort.isEmpty());

    connect(BtnHelp, &QToolButton::clicked, this, &Tfkvmain::RzToolButton1Click);
    connect(BtnPortSplit, &QToolButton::clicked, this, &Tfkvmain::BtnPortSplitClick);
    connect(BtnGPS, &QToolButton::clicked, this, &Tfkvmain::BtnGPSClick);
    connect(BtnUtilities, &QToolButton::clicked, this, &Tfkvmain::BtnUtilitiesClick);
    connect(BtnZoomIn, &QToolButton::clicked, this, &Tfkvmain::BtnZoomInClick);
    // Passes the button itself, since BtnRefreshClick refreshes the splitter frames only for that
    // sender.
    connect(BtnRefresh, &QToolButton::clicked, this, [this] { BtnRefreshClick(BtnRefresh); });
}

void Tfkvmain::buildMenus()
{
    // AdvPopupMenu1 is the per-device menu, enabled item by item in AdvPopupMenu1Popup;
    // AdvPopupMenu2 becomes the tray icon's menu.
    AdvPopupMenu1 = new QMenu(this);
    AdvPopupMenu1->setObjectName(QStringLiteral("AdvPopupMenu1"));
    // Adds an action, names it and connects its trigger to the given member.
    auto item = [this](QMenu* menu, const char* name, const QString& caption, void (Tfkvmain::*handler)()) {
        QAction* a = menu->addAction(caption);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    Detail1 = item(AdvPopupMenu1, "Detail1", QStringLiteral("Detail"), &Tfkvmain::Detail1Click);
    ReInstallDrivers1 = item(AdvPopupMenu1, "ReInstallDrivers1", QStringLiteral("Update Driver"),
                             &Tfkvmain::ReInstallDrivers1Click);
    ChangePort1 = item(AdvPopupMenu1, "ChangePort1", QStringLiteral("Change Port #"), &Tfkvmain::ChangePort1Click);
    Rename1 = item(AdvPopupMenu1, "Rename1", QStringLiteral("Rename"), &Tfkvmain::Rename1Click);
    MakeGPSport1 = item(AdvPopupMenu1, "MakeGPSport1", QStringLiteral("Make GPS port"), &Tfkvmain::MakeGPSport1Click);
    Test = item(AdvPopupMenu1, "Test", QStringLiteral("Test"), &Tfkvmain::TestClick);
    Volume1 = item(AdvPopupMenu1, "Volume1", QStringLiteral("Volume"), &Tfkvmain::Volume1Click);
    ConfigBluetooth = item(AdvPopupMenu1, "ConfigBluetooth", QStringLiteral("Configure Linkvaro Airo"),
                           &Tfkvmain::ConfigBluetoothClick);
    UpdateFirmware1 = item(AdvPopupMenu1, "UpdateFirmware1", QStringLiteral("Update Firmware"),
                           &Tfkvmain::UpdateFirmware1Click);

    AdvPopupMenu2 = new QMenu(this);
    AdvPopupMenu2->setObjectName(QStringLiteral("AdvPopupMenu2"));
    Show1 = item(AdvPopupMenu2, "Show1", QStringLiteral("Show main form"), &Tfkvmain::Show1Click);
    // Checkable: Show1Click reads the check that the click has just toggled.
    Show1->setCheckable(true);
    rcstart = item(AdvPopupMenu2, "rcstart", QStringLiteral("Run on logon"), &Tfkvmain::rcstartClick);
    rcstart->setCheckable(true);
    // Starts checked; rcstartClick then resets it to what was really recorded.
    rcstart->setChecked(true);
    Close1 = item(AdvPopupMenu2, "Close1", QStringLiteral("Exit"), &Tfkvmain::Close1Click);
}

void Tfkvmain::buildWarningPanel()
{
    warningpan = new QFrame(this);
    warningpan->setObjectName(QStringLiteral("warningpan"));
    // Centred in the 580-wide window, (580 − 507) / 2 = 36 from the left, lying over the header.
    warningpan->setGeometry((580 - 507) / 2, 4, 507, 128);
    warningpan->setStyleSheet(QStringLiteral(
        "QFrame#warningpan { background: #fff7e0; border: 2px solid #c98a12; border-radius: 12px; }"));
    auto* caption = new QLabel(QStringLiteral("Importaint Update Notice"), warningpan);
    caption->setFont(pixelFont(font(), 15, true));
    caption->setAlignment(Qt::AlignHCenter);
    caption->setGeometry(0, 6, 507, 20);
    Label9 = new QLabel(QStringList{QStringLiteral("Your Zentra Voltarch has outdated firmware.  We recommend updating "),
                                    QStringLiteral("the firmware with recent updates for improvements and minor fixes.  "),
                                    QStringLiteral("Click here.....")}
                            .join(QLatin1Char('\n')),
                        warningpan);
    Label9->setObjectName(QStringLiteral("Label9"));
    Label9->setFont(pixelFont(font(), 12, false));
    Label9->setGeometry(14, 30, 484, 56);
    Label10 = new QLabel(QStringLiteral("X"), warningpan);
    Label10->setObjectName(QStringLiteral("Label10"));
    Label10->setFont(pixelFont(font(), 15, true));
    Label10->setCursor(Qt::PointingHandCursor);
    // The X sits 24 pixels in from the panel's right edge; being a label, its clicks come through
    // eventFilter.
    Label10->setGeometry(507 - 24, 6, 16, 20);
    Label10->installEventFilter(this);
    AdvSmoothButton1 = new QPushButton(QStringLiteral("Download"), warningpan);
    AdvSmoothButton1->setObjectName(QStringLiteral("AdvSmoothButton1"));
    AdvSmoothButton1->setGeometry(400, 90, 92, 28);
    connect(AdvSmoothButton1, &QPushButton::clicked, this, &Tfkvmain::AdvSmoothButton1Click);
    // Stays hidden until showWarningPanel.
    warningpan->hide();
}

bool Tfkvmain::eventFilter(QObject* watched, QEvent* e)
{
    // Only a mouse release on the X is consumed and runs Label10Click; every other event goes on
    // as usual.
    if (watched == Label10 && e->type() == QEvent::MouseButtonRelease) {
        Label10Click();
        return true;
    }
    return QMainWindow::eventFilter(watched, e);
}

void Tfkvmain::AppendVersionToCaption()
{
    const QStringList parts = fileVersion().split('.');
    if (parts.size() < 2)
        return;
    bool okMajor = false, okMinor = false;
    const int major = parts[0].toInt(&okMajor);
    const int minor = parts[1].toInt(&okMinor);
    if (!okMajor || !okMinor)
        return;
    setWindowTitle(windowTitle() + QStringLiteral(" (%1.%2)").arg(major).arg(minor, 2, 10, QLatin1Char('0')));
}

void Tfkvmain::FormCreate()
{
    AppendVersionToCaption();
    WarningDismissed = false;

    // First placed at the centre of the desktop; the settings may move it.
    if (const QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
    const MainWindowSettings st = loadMainWindowSettings(SettingsFilePath(), y(), x(), DvdFlag);
    move(st.left, st.top);
    TraySetting = st.TraySetting;
    GpsSetting = st.GpsSetting;
    GpsPortSetting = st.GpsPortSetting;
    StartupModeSetting = st.StartupModeSetting;

    // With a command-line argument and a usable tray the window starts hidden; otherwise it is
    // shown in normal state.
    if (ArgumentCount >= 1 && TrayInUse()) {
        hide();
    } else {
        setWindowState(Qt::WindowNoState);
        show();
    }

    ReportLines.clear();

    if (TrayInUse())
        addTrayIcon();

    if (ToolTrayFlag) {
        DebugPrint(QStringLiteral("CL_MINIMIZE"));
        // Cleared here so the request acts once only.
        ToolTrayFlag = false;
        if (TrayInUse()) {
            hide();
        } else {
            // Without a tray icon a hidden window could never be shown
            // again: start minimised instead.
            showMinimized();
        }
        // Show1's check follows whether the window is showing.
        Show1->setChecked(false);
    } else {
        DebugPrint(QStringLiteral("NOT CL_MINIMIZE"));
        Show1->setChecked(true);
    }
}

void Tfkvmain::addTrayIcon()
{
    // Calling it again while an icon exists keeps that one icon.
    if (TrayIcon)
        return;
    TrayIcon = new QSystemTrayIcon(programIcon(), this);
    TrayIcon->setObjectName(QStringLiteral("TrayIcon"));
    // The tip is cut to at most 127 characters.
    TrayIcon->setToolTip(kTrayTip.left(127));
    TrayIcon->setContextMenu(AdvPopupMenu2);
    connect(TrayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        // Only a plain click shows the window; the context menu opens on its own.
        if (r == QSystemTrayIcon::Trigger)
            CMClickIcon(true);
    });
    TrayIcon->show();
}

void Tfkvmain::setTraySetting(bool on)
{
    // Adds or removes the icon at once to match the new setting and the tray's availability.
    TraySetting = on;
    if (TrayInUse())
        addTrayIcon();
    else
        removeTrayIcon();
}

void Tfkvmain::removeTrayIcon()
{
    if (!TrayIcon)
        return;
    TrayIcon->hide();
    // The menu is owned by the window, not the icon; detaching it lets a later addTrayIcon attach
    // it again.
    TrayIcon->setContextMenu(nullptr);
    delete TrayIcon;
    TrayIcon = nullptr;
}

void Tfkvmain::writeSettings()
{
    MainWindowSettings st;
    st.top = y();
    st.left = x();
    st.TraySetting = TraySetting;
    // A live GPS monitoring state, when the feature supplies one, wins over the stored value.
    st.GpsSetting = features_.gpsMonitoring ? features_.gpsMonitoring() : GpsSetting;
    st.GpsPortSetting = GpsPortSetting;
    st.StartupModeSetting = StartupModeSetting;
    QString error;
    // A failed save is only reported; the program carries on.
    if (!saveMainWindowSettings(SettingsFilePath(), st, DvdFlag, &error))
        platform_.dialogs->show(this, cannotCreateFileText(SettingsFilePath(), error), mb::Ok | mb::IconError);
}

void Tfkvmain::endProgram()
{
    // Set first so closeEvent accepts any later close without saving again or hiding to the tray,
    // and RefreshDeviceList runs no further refresh.
    ending_ = true;
    Timer1->stop();
    QCoreApplication::quit();
}

void Tfkvmain::closeEvent(QCloseEvent* e)
{
    if (ending_) {
        e->accept();
        return;
    }
    // Settings are written on every user close, whether the window then hides or the program ends.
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

void Tfkvmain::changeEvent(QEvent* e)
{
    QMainWindow::changeEvent(e);
    // Only a change into the minimised state is handled.
    if (e->type() != QEvent::WindowStateChange || !(windowState() & Qt::WindowMinimized))
        return;
    // Minimising hides the window in the tray; the state stays normal.
    if (TrayInUse() && TrayIcon) {
        setWindowState(windowState() & ~Qt::WindowMinimized);
        hide();
    }
}

// ---- the device list refresh ----------------------------------------------

void Tfkvmain::RefreshDeviceList(bool quiet)
{
    // The refresh waits inside (version probes, GPS tests, message boxes),
    // where clicks and the tray icon can ask for another refresh. Running
    // that one inside would refill the table under the running one and add
    // its rows twice: it runs once the running one has ended.
    if (refreshing_) {
        // Requests that arrive during a refresh merge into one rerun: refreshAgainQuiet_ starts
        // true and stays so only while every merged request is quiet; a single non-quiet request
        // makes the rerun non-quiet.
        refreshAgain_ = true;
        refreshAgainQuiet_ = refreshAgainQuiet_ && quiet;
        return;
    }
    // Running sets refreshing_ on entry and clears all three flags on leaving, also when
    // runRefresh throws, so a failure never leaves refreshes blocked.
    struct Running {
        Tfkvmain& w;
        explicit Running(Tfkvmain& window) : w(window) { w.refreshing_ = true; }
        ~Running()
        {
            w.refreshing_ = false;
            w.refreshAgain_ = false;
            w.refreshAgainQuiet_ = true;
        }
    } running(*this);
    for (;;) {
        runRefresh(quiet);
        // One rerun covers any number of requests merged meanwhile; once the program has started
        // ending none runs.
        if (!refreshAgain_ || ending_)
            break;
        quiet = refreshAgainQuiet_;
        refreshAgain_ = false;
        refreshAgainQuiet_ = true;
    }
}

void Tfkvmain::runRefresh(bool quiet)
{
    // Starts from the features' services and fills in what the window itself provides;
    // setStartOnLogon is only defaulted when the features left it unset.
    RefreshServices s = features_.refresh;
    s.sortDevices = [] { SortDevices(); };
    s.showConfigure = [this](bool& runOnReboot, bool& installDrivers) {
        // Without a setup window the configure step reports false.
        return fsetup_ && fsetup_->ShowConfigure(runOnReboot, installDrivers);
    };
    if (!s.setStartOnLogon)
        s.setStartOnLogon = [this](bool on) { callIfSet(features_.setStartOnLogon, on); };
    s.terminate = [this] {
        // The process ends once the handler that ran the refresh returns.
        ending_ = true;
        Timer1->stop();
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                  Qt::QueuedConnection);
    };
    RefreshSettings settings;
    // Taken fresh at each run, so a port chosen by MakeGPSport1Click counts in the next refresh.
    settings.gpsPortSetting = GpsPortSetting;
    settings.localNames = LocalNames.lines();
    qvn::caldera::RefreshDeviceList(quiet, platform_.host->devices(), *this, s, settings);
}

void Tfkvmain::clearGrid()
{
    AdvStringGrid1->setRowCount(0);
}

void Tfkvmain::setLabel(int number, const QString& text)
{
    QLabel* labels[] = {Label1, Label2, Label3, Label4, Label5, Label6, Label7, Label8};
    // Numbers outside 1 to 8 are ignored; label 4 is handled below.
    if (number < 1 || number > 8)
        return;
    if (number != 4) {
        labels[number - 1]->setText(text);
        return;
    }
    // The system's name is shortened to fit its label; the report and the
    // tool tip keep it whole.
    systemName_ = text;
    const QFontMetrics metrics = Label4->fontMetrics();
    const QString shown = FitSystemName(text, Label4->contentsRect().width(),
                                        [&metrics](const QString& t) { return metrics.horizontalAdvance(t); });
    Label4->setText(shown);
    // The tool tip carries the full name only when the label had to shorten it.
    Label4->setToolTip(shown == text ? QString() : text);
}

QString Tfkvmain::label(int number) const
{
    const QLabel* labels[] = {Label1, Label2, Label3, Label4, Label5, Label6, Label7, Label8};
    // Label 4 answers with the full name, not the shortened text on screen.
    if (number == 4)
        return systemName_;
    return number >= 1 && number <= 8 ? labels[number - 1]->text() : QString();
}

void Tfkvmain::addRow(const GridRow& row)
{
    const int r = AdvStringGrid1->rowCount();
    AdvStringGrid1->insertRow(r);
    auto* image = new QTableWidgetItem;
    // A negative image leaves the picture cell empty.
    if (row.image >= 0)
        image->setIcon(ImageList1(row.image));
    AdvStringGrid1->setItem(r, 0, image);
    AdvStringGrid1->setItem(r, 1, new QTableWidgetItem(row.port));
    AdvStringGrid1->setItem(r, 2, new QTableWidgetItem(row.name));
    AdvStringGrid1->setItem(r, 3, new QTableWidgetItem(row.driver));
}

void Tfkvmain::setGpsButtonEnabled(bool enabled)
{
    BtnGPS->setEnabled(enabled);
}

void Tfkvmain::showWarningPanel()
{
    warningpan->show();
    warningpan->raise();
}

bool Tfkvmain::showAllMode() const
{
    // 12 is the "Show Less" picture, set while all devices are being shown.
    return zoomImage_ == 12;
}

bool Tfkvmain::askYesNo(const QString& caption, const QString& text)
{
    return platform_.dialogs->messageBox(this, text, caption, mb::YesNo | mb::IconQuestion) == id::Yes;
}

// ---- main timer -------------------------------------------------------------

void Tfkvmain::Timer1Timer()
{
    // The hooks are rebuilt on each tick from the current features_, so callbacks wired after
    // start are picked up.
    MainTimerHooks h;
    h.createGpsWindow = features_.createGpsWindow;
    h.refresh = [this](bool quiet) { RefreshDeviceList(quiet); };
    h.gpsMonitoring = features_.gpsMonitoring;
    h.checkClockAccess = features_.checkClockAccess;
    h.activeGpsPort = [] { return ActiveGpsPort; };
    h.pollGpsPort = features_.pollGpsPort;
    h.windowStateNormal = [this] {
        return (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) == 0;
    };
    try {
        MainTimerTick(h);
    } catch (const std::exception& e) {
        // A start-up step failed: say so, as the application's error display would.
        platform_.dialogs->show(this, QString::fromLocal8Bit(e.what()), mb::Ok | mb::IconError);
    }
}

// ---- device commands --------------------------------------------------------

TTableEntry* Tfkvmain::selectedEntry(int* gridRow) const
{
    // Needs both a current row and a selection, since a cleared selection can keep a current row.
    // RowMap is read at currentRow() + 1 (current row 0 reads RowMap[1]), and a value outside 1 to
    // MaxDeviceTable means no device.
    const int row = AdvStringGrid1->currentRow();
    if (row < 0 || AdvStringGrid1->selectedItems().isEmpty())
        return nullptr;
    const size_t r = size_t(row) + 1;
    if (r >= RowMap.size() || RowMap[r] < 1 || RowMap[r] > MaxDeviceTable)
        return nullptr;
    // gridRow receives the one-based row that cell() expects.
    if (gridRow)
        *gridRow = int(r);
    return &DeviceTable[size_t(RowMap[r])];
}

QString Tfkvmain::cell(int gridRow, int column) const
{
    // A missing item reads as empty text.
    const QTableWidgetItem* item = AdvStringGrid1->item(gridRow - 1, column);
    return item ? item->text() : QString();
}

void Tfkvmain::AdvPopupMenu1Popup()
{
    const TTableEntry* e = selectedEntry();
    PopupEnabling p;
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

void Tfkvmain::Detail1Click()
{
    int row = 0;
    if (!selectedEntry(&row))
        return;
    // The RowMap value is the device's index into DeviceTable.
    ShowDeviceDetail(quint16(RowMap[size_t(row)]), this);
}

void Tfkvmain::ReInstallDrivers1Click()
{
    const TTableEntry* e = selectedEntry();
    if (!e)
        return;
    const QString program = QStringLiteral("setwright");
    // The driver program gets the selected device's VID and PID; a failed start only shows an
    // error.
    if (!platform_.launcher->startProgram(program, UpdateDriverArguments(e->VID, e->PID), false))
        platform_.dialogs->show(this, QStringLiteral("Unable to start ") + program, mb::Ok | mb::IconError);
}

void Tfkvmain::ChangePort1Click()
{
    int row = 0;
    const TTableEntry* e = selectedEntry(&row);
    if (!e)
        return;
    // Copied before the dialog opens, so the values stay those of the row the menu was opened on.
    const QString deviceId = e->DeviceId;
    const QString portCell = cell(row, 1);
    // The default answer drops the "COM" prefix: "COM12" offers "12".
    QString answer = portCell.mid(3);
    int number = 0;
    // Asked again as long as ChangePortNumber gives 0 for the answer.
    while (number == 0) {
        const std::optional<QString> a = platform_.dialogs->inputQuery(
            this, QStringLiteral("Change COM port"), QStringLiteral("New COM port number"), answer);
        if (!a)
            return;  // Cancel: nothing changes
        answer = *a;
        number = ChangePortNumber(answer);
    }
    RenumberComPort(platform_.host->devices(), DeviceChangeUi{*platform_.dialogs, this}, deviceId, portCell,
                    QStringLiteral("COM%1").arg(number));
    // Reached only after a renumber, so the list shows the new port.
    RefreshDeviceList(false);
}

void Tfkvmain::Rename1Click()
{
    const TTableEntry* e = selectedEntry();
    if (!e)
        return;
    const QString instanceId = e->InstanceId;
    const QString port = e->Port;
    // Starts from the saved local name when there is one, else the device's own name.
    QString text = e->Name;
    if (const std::optional<QString> local = LocalNames.lookup(instanceId))
        text = *local;

    const std::optional<QString> input = platform_.dialogs->inputQuery(
        this, QStringLiteral("Device name"), QStringLiteral("New Name"), text, mb::IconInformation);
    // Nothing is stored when the box is cancelled or the name is unchanged; otherwise the local
    // name is set first, then the device renamed, then the names file saved.
    if (input && *input != text) {
        LocalNames.setName(instanceId, *input);
        RenameDevice(platform_.host->devices(), DeviceChangeUi{*platform_.dialogs, this}, instanceId, port,
                     *input);
        QString error;
        if (!LocalNames.save(LocalNamesFilePath(), &error))
            platform_.dialogs->show(this, cannotCreateFileText(LocalNamesFilePath(), error), mb::Ok | mb::IconError);
    }
    // Refreshes even when nothing changed.
    RefreshDeviceList(false);
}

void Tfkvmain::MakeGPSport1Click()
{
    const TTableEntry* e = selectedEntry();
    if (!e)
        return;
    // Only the setting changes here; the refresh that follows hands it to the device list.
    GpsPortSetting = e->Port;
    RefreshDeviceList(false);
}

void Tfkvmain::TestClick()
{
    int row = 0;
    const TTableEntry* e = selectedEntry(&row);
    if (!e)
        return;
    const QString portCell = cell(row, 1);
    // A COM port opens the port test with its number; otherwise a device tagged "s", in either
    // case, gets the audio test.
    if (portCell.startsWith(QLatin1String("COM")))
        callIfSet(features_.openComTest, PortCellNumber(portCell));
    else if (e->Tag.toLower() == QLatin1Char('s'))
        callIfSet(features_.runAudioTest, e->Name);
}

void Tfkvmain::Volume1Click()
{
    if (const TTableEntry* e = selectedEntry())
        callIfSet(features_.showVolumeForm, e->Name);
}

void Tfkvmain::ConfigBluetoothClick()
{
    const TTableEntry* e = selectedEntry();
    if (!e || !features_.openBtPort)
        return;
    // The configuration is shown only when the port opened.
    if (features_.openBtPort(e->Port, true, true))
        callIfSet(features_.showBtConfig);
}

void Tfkvmain::UpdateFirmware1Click()
{
    int row = 0;
    if (!selectedEntry(&row))
        return;
    const QString nameCell = cell(row, 2);
    // The match leaves out the first letter, so it holds whether "bootloader" is capitalised or
    // not; such a row opens the loader with no device name, any other row passes its name.
    if (nameCell.contains(QLatin1String("ootloader")))
        callIfSet(features_.openFirmwareLoader, false, QString());
    else
        callIfSet(features_.openFirmwareLoader, true, nameCell);
}

void Tfkvmain::AdvStringGrid1DblClickCell(int row, int /*column*/)
{
    // Rows before 1 are ignored.
    if (row < 1)
        return;
    int selected = 0;
    // Acts on the selected row rather than the row argument; the first click of the double click
    // has already selected it.
    const TTableEntry* e = selectedEntry(&selected);
    if (!e)
        return;
    const QString nameCell = cell(selected, 2);
    const QString portCell = cell(selected, 1);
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

void Tfkvmain::BtnRefreshClick(QObject* sender)
{
    // Only BtnRefresh as sender also refreshes the splitter frames.
    RefreshDeviceList(false);
    if (sender == BtnRefresh)
        callIfSet(features_.refreshSplitterFrames);
}

void Tfkvmain::BtnZoomInClick()
{
    // Toggles between picture 10 ("Show All") and 12 ("Show Less"); showAllMode reads 12.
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

void Tfkvmain::BtnPortSplitClick()
{
    // With the splitter driver present the splitter is shown; without it the drivers are
    // installed.
    if (features_.splitterDriverPresent && features_.splitterDriverPresent())
        callIfSet(features_.showSplitter);
    else
        callIfSet(features_.installSplitterDrivers);
}

void Tfkvmain::BtnGPSClick()
{
    callIfSet(features_.showGpsWindow);
}

void Tfkvmain::BtnUtilitiesClick()
{
    callIfSet(features_.showUtilityWindow);
}

void Tfkvmain::RzToolButton1Click()
{
    ShowHelpContents(*platform_.launcher, *platform_.dialogs, this);
}

// ---- tray ---------------------------------------------------------------------

void Tfkvmain::CMClickIcon(bool leftButton)
{
    if (!leftButton)
        return;  // the tray menu opens by itself
    // The list is refreshed before the window appears, so it shows the devices as they are now.
    RefreshDeviceList(false);
    show();
    Show1->setChecked(true);
}

void Tfkvmain::Show1Click()
{
    // The click has already toggled the check, so its new state decides.
    if (Show1->isChecked()) {
        show();
        raise();
        activateWindow();
    } else {
        hide();
    }
}

void Tfkvmain::rcstartClick()
{
    if (!features_.setStartOnLogon)
        return;
    features_.setStartOnLogon(rcstart->isChecked());
    // The item clicked itself over; it shows what was really recorded.
    rcstart->setChecked(StartupModeSetting);
}

void Tfkvmain::Close1Click()
{
    // Saved here because endProgram sets ending_, after which closeEvent writes no settings.
    writeSettings();
    removeTrayIcon();
    endProgram();
}

// ---- warning panel ----------------------------------------------------------

void Tfkvmain::Label10Click()
{
    warningpan->hide();
    // Records that the user closed the notice.
    WarningDismissed = true;
}

void Tfkvmain::AdvSmoothButton1Click()
{
    // The download address is the maker site followed by a fixed path; a failed open reports the
    // full address.
    const QString url = MakerWebSite() + QStringLiteral("/exe/setup_zentra_firmware.exe");
    if (!platform_.launcher->openUrl(url))
        platform_.dialogs->show(this, QStringLiteral("Unable to open ") + url, mb::Ok | mb::IconError);
}

}  // namespace qvn::caldera
