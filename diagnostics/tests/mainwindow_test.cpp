/*
 * Drives the diagnostics main window and three small dialogs through their public slots, over a
 * temporary environment holding the "basic" fixture host. Dialogs go through RecordingDialogs and
 * programs through FakeLauncher, so tests can check the boxes shown, the programs and URLs started
 * and the settings written. Process-wide flags and hooks such as TrayAvailable, ArgumentCount and
 * DvdFlag are reset in SetUp, because the window reads them when it is built. The main timer is
 * stopped so that each test ticks it by hand, and tests replace hooks in features() to watch or
 * steer a refresh.
 */
#include <QAction>
#include <QCheckBox>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSystemTrayIcon>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QLabel>
#include <gtest/gtest.h>
#include <cstring>
#include <iostream>

#include "diagnostics/mainwindowlogic.h"
#include "diagnostics/mainwindow.h"
#include "diagnostics/helpfile.h"
#include "common/devicemanager.h"
#include "common/folders.h"
#include "diagnostics/startup.h"
#include "diagnostics/windows/configuredialog.h"
#include "diagnostics/windows/devicedetaildialog.h"
#include "diagnostics/windows/reportemaildialog.h"
#include "platform/bundle.h"
#include "platform/files/savefile.h"
#include "platform/inifile/inifile.h"
#include "testing/fakes.h"
#include "testing/gridclicks.h"
#include "testing/smallfs.h"
#include "testing/tempenv.h"

using namespace qvn;
using namespace qvn::caldera;
using qvn::testing::FakeDialogs;
using qvn::testing::FakeLauncher;

namespace {

// Dialogs that also keep the initial text of every input box.
class RecordingDialogs final : public Dialogs {
public:
    FakeDialogs fake;
    // Holds the starting text of each inputQuery call, in order, so tests can see what each retry
    // of a prompt offered.
    QStringList initials;
    // The other calls go straight to the fake, so its queued answers and call log work unchanged.
    int messageBox(QWidget* p, const QString& t, const QString& c, unsigned f) override
    {
        return fake.messageBox(p, t, c, f);
    }
    std::optional<QString> inputQuery(QWidget* p, const QString& c, const QString& pr,
                                      const QString& initial, unsigned icon) override
    {
        initials << initial;
        return fake.inputQuery(p, c, pr, initial, icon);
    }
    QString saveFileName(QWidget* p, const QString& c, const QString& d, const QString& f,
                         const QString& filter) override
    {
        return fake.saveFileName(p, c, d, f, filter);
    }
    QString openFileName(QWidget* p, const QString& c, const QString& d, const QString& filter) override
    {
        return fake.openFileName(p, c, d, filter);
    }
};

// A main window over the "basic" fixture host.
class MainWindowTest : public ::testing::Test {
protected:
    // The flags reset here are process-wide and would otherwise carry over from an earlier test
    // into the window that create builds.
    void SetUp() override
    {
        env.useFixtureHost("basic");
        platform.host = std::make_unique<HostStore>(env.hostRoot());
        auto d = std::make_unique<RecordingDialogs>();
        dialogs = d.get();
        platform.dialogs = std::move(d);
        auto l = std::make_unique<FakeLauncher>();
        launcher = l.get();
        platform.launcher = std::move(l);
        TrayAvailable = [] { return true; };
        ArgumentCount = 0;
        ToolTrayFlag = DvdFlag = InstallFlag = StartupFlag = false;
        ActiveGpsPort.clear();
        InitMainUnit();
        GpsDriverAsked = true;  // no GPS driver question in these tests
    }
    // The window is destroyed before FinalizeMainUnit runs. TrayAvailable goes back to asking the
    // desktop, so later tests do not inherit the forced answer.
    void TearDown() override
    {
        w.reset();
        FinalizeMainUnit();
        TrayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    }
    MainWindow& create()
    {
        w = std::make_unique<MainWindow>(platform);
        w->mainTimer->stop();  // the tests tick it themselves
        return *w;
    }
    // The grid row (0-based) whose Port cell reads port.
    int rowOf(const QString& port)
    {
        // Column 1 holds the port; the result is -1 when no row shows it.
        for (int r = 0; r < w->deviceGrid->rowCount(); ++r)
            if (w->deviceGrid->item(r, 1)->text() == port)
                return r;
        return -1;
    }
    void select(const QString& port)
    {
        const int r = rowOf(port);
        // A failed ASSERT here ends only this helper and not the calling test, so the caller's
        // later checks still run.
        ASSERT_GE(r, 0) << port.toStdString();
        w->deviceGrid->selectRow(r);
    }
    QString portName(const QString& id)
    {
        return platform.host->devices().deviceKeyString(id, "PortName").value_or("?");
    }
    QString ini(const QString& key)
    {
        // Reads a key of the kvmain section from the settings file, giving "-" when the key is
        // missing.
        IniFile f(SettingsFilePath());
        return f.readString("kvmain", key, "-");
    }

    qvn::testing::TempEnv env;
    Platform platform;
    RecordingDialogs* dialogs = nullptr;
    FakeLauncher* launcher = nullptr;
    std::unique_ptr<MainWindow> w;
};

// The instance id of the device that the basic fixture lists at COM5.
const QString kCp210x = QStringLiteral("USB\\VID_10C4&PID_EA60\\0001");

}  // namespace

// setLabel stores the text unchanged and every information label is plain text, so markup in
// system text is shown as it stands.
TEST_F(MainWindowTest, OutsideTextIsShownAsPlainText)
{
    MainWindow& m = create();
    for (int n = 1; n <= 8; ++n) {
        m.setLabel(n, "<b>shack</b>");
        EXPECT_EQ(m.label(n), "<b>shack</b>");
    }
    for (QLabel* l : {m.cpuSpeedLabel, m.computerNameLabel, m.localAddressLabel, m.windowsNameLabel, m.windowsVersionLabel, m.memoryLabel, m.wanAddressLabel, m.userNameLabel})
        EXPECT_EQ(l->textFormat(), Qt::PlainText);
}

// A name wider than the label is shown cut to fit, with the whole name as the tooltip; one that
// fits shows whole with no tooltip. label(4) returns the full name in each case. The first name,
// when cut, loses its parenthesised part instead of ending mid-word.
TEST_F(MainWindowTest, SystemNameFitsItsLabelAndTheReportKeepsItWhole)
{
    MainWindow& m = create();
    const QFontMetrics metrics = m.windowsNameLabel->fontMetrics();
    const int width = m.windowsNameLabel->contentsRect().width();
    for (const QString name : {"Debian GNU/Linux 12 (bookworm)", "Arch Linux",
                               "Quorvane Station Linux 2026.12 LTS Long Term Edition (Northern Lights)"}) {
        m.setLabel(4, name);
        const QString shown = m.windowsNameLabel->text();
        EXPECT_LE(metrics.horizontalAdvance(shown), width) << shown.toStdString();
        EXPECT_EQ(m.label(4), name);
        const bool whole = metrics.horizontalAdvance(name) <= width;
        EXPECT_EQ(shown == name, whole) << shown.toStdString();
        EXPECT_EQ(m.windowsNameLabel->toolTip(), whole ? QString() : name);
        if (!whole && name.startsWith("Debian")) {
            EXPECT_EQ(shown, "Debian GNU/Linux 12");
        }
    }
}

TEST_F(MainWindowTest, LayoutCaptionsAndFirstState)
{
    MainWindow& m = create();
    EXPECT_EQ(m.windowTitle(), "QVN Device Diagnostic Utility (1.50)");
    // As wide as the grid's columns beside its scroll bar need, where the
    // style's scroll bar makes that more than 580.
    EXPECT_GE(m.width(), 580);
    EXPECT_EQ(m.height(), 383);
    EXPECT_TRUE(m.isVisible());
    EXPECT_TRUE(m.Show1->isChecked());
    EXPECT_TRUE(m.rcstart->isChecked());
    ASSERT_TRUE(m.TrayIcon);
    EXPECT_EQ(m.TrayIcon->toolTip(), "Device Diagnostics Program");
    EXPECT_FALSE(m.warningpan->isVisible());
    EXPECT_EQ(m.mainTimer->interval(), 1000);

    QStringList captions, hints;
    for (QToolButton* b : {m.BtnHelp, m.BtnInformation, m.BtnPortSplit, m.BtnGPS, m.BtnUtilities,
                           m.BtnZoomIn, m.BtnRefresh}) {
        captions << b->text();
        hints << b->toolTip();
    }
    // The first button shows no caption and GPS has no hint; the GPS button also starts disabled.
    EXPECT_EQ(captions, QStringList({"", "R-click item for menu", "Port Split", "GPS", "Utilities",
                                     "Show All", "Refresh"}));
    EXPECT_EQ(hints, QStringList({"Help", "Information", "Bring to Front", "", "Utilities", "Zoom In",
                                  "Refresh"}));
    EXPECT_FALSE(m.BtnGPS->isEnabled());

    QStringList items;
    for (QAction* a : m.devicePopup->actions())
        items << a->text();
    EXPECT_EQ(items, QStringList({"Detail", "Update Driver", "Change Port #", "Rename", "Make GPS port",
                                  "Test", "Volume", "Configure Linkvaro Airo", "Update Firmware"}));
    QStringList header;
    for (int c = 0; c < 4; ++c)
        header << m.deviceGrid->horizontalHeaderItem(c)->text();
    EXPECT_EQ(header, QStringList({"", "Port", "Name", "Driver"}));
}

// The rows of a picture share one icon, built once from its SVG, so that a
// refresh does not build a picture per row.
TEST_F(MainWindowTest, GridRowsShareTheirPictures)
{
    // Two refreshes, one with false and one with true, must still give every pictured row one of
    // the shared icons. Equal cacheKey values mean the same icon, and ImageList1 hands back the
    // same icon for an index on each call.
    MainWindow& m = create();
    m.RefreshDeviceList(false);
    m.RefreshDeviceList(true);
    int pictured = 0;
    for (int r = 0; r < m.deviceGrid->rowCount(); ++r) {
        const QIcon icon = m.deviceGrid->item(r, 0)->icon();
        if (icon.isNull())
            continue;
        ++pictured;
        bool known = false;
        for (int i : {0, 1, 2, 3, 22})
            if (icon.cacheKey() == ImageList1(i).cacheKey())
                known = true;
        EXPECT_TRUE(known) << "row " << r;
    }
    EXPECT_GE(pictured, 2);
    EXPECT_EQ(ImageList1(2).cacheKey(), ImageList1(2).cacheKey());
    EXPECT_NE(ImageList1(2).cacheKey(), ImageList1(3).cacheKey());
}

TEST_F(MainWindowTest, PopupFollowsTheSelectedRowAndNothingWithoutOne)
{
    MainWindow& m = create();
    // With no rows listed, every popup action is disabled and the handlers do nothing: no program
    // is started and no box is shown.
    m.AdvPopupMenu1Popup();  // no device listed yet
    for (QAction* a : m.devicePopup->actions())
        EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
    m.Detail1Click();
    m.ReInstallDrivers1Click();
    m.ChangePort1Click();
    m.Rename1Click();
    EXPECT_TRUE(launcher->starts.isEmpty());
    EXPECT_TRUE(dialogs->fake.calls.isEmpty());

    m.RefreshDeviceList(false);
    select("COM5");
    m.AdvPopupMenu1Popup();
    EXPECT_TRUE(m.ChangePort1->isEnabled());
    EXPECT_TRUE(m.ConfigBluetooth->isEnabled());
    EXPECT_FALSE(m.Volume1->isEnabled());

    m.ReInstallDrivers1Click();
    ASSERT_EQ(launcher->starts.size(), 1);
    EXPECT_EQ(launcher->starts[0].program, "setwright");
    // The selected device's VID and PID are passed after /I as upper-case hex, and the program is
    // started without waiting.
    EXPECT_EQ(launcher->starts[0].args, QStringList({"/I", "10C4/EA60"}));
    EXPECT_FALSE(launcher->starts[0].wait);

    // A start that fails says so.
    launcher->succeed = false;
    m.ReInstallDrivers1Click();
    ASSERT_FALSE(dialogs->fake.calls.isEmpty());
    EXPECT_EQ(dialogs->fake.calls.last().text, "Unable to start setwright");
}

// The first prompt offers the current number, 5 from COM5. Each rejected answer (0, 151, a
// non-number) is offered again until 150 is accepted, then the port is renamed and the grid
// refreshed. Cancel at the first prompt changes nothing.
TEST_F(MainWindowTest, ChangePortAsksUntilANumberFrom1To150)
{
    MainWindow& m = create();
    m.RefreshDeviceList(false);
    select("COM5");

    // Cancel: nothing changes.
    dialogs->fake.inputs = {std::nullopt};
    m.ChangePort1Click();
    EXPECT_EQ(dialogs->initials, QStringList({"5"}));
    EXPECT_EQ(portName(kCp210x), "COM5");

    dialogs->initials.clear();
    dialogs->fake.inputs = {QString("0"), QString("151"), QString("abc"), QString("150")};
    m.ChangePort1Click();
    EXPECT_EQ(dialogs->initials, QStringList({"5", "0", "151", "abc"}));
    EXPECT_EQ(dialogs->fake.calls.last().caption, "Change COM port");
    EXPECT_EQ(dialogs->fake.calls.last().text, "New COM port number");
    EXPECT_EQ(portName(kCp210x), "COM150");
    EXPECT_GE(rowOf("COM150"), 0);  // the list was refreshed
    EXPECT_EQ(rowOf("COM5"), -1);
}

TEST_F(MainWindowTest, RenameKeepsTheLocalNameAndRefreshes)
{
    MainWindow& m = create();
    m.RefreshDeviceList(false);
    select("COM5");
    const QString shown = m.deviceGrid->item(rowOf("COM5"), 2)->text();

    // Confirmed unchanged: nothing written, the list is refreshed.
    m.Rename1Click();
    EXPECT_EQ(dialogs->fake.calls.last().caption, "Device name");
    EXPECT_EQ(dialogs->fake.calls.last().text, "New Name");
    EXPECT_EQ(dialogs->fake.calls.last().flags, mb::IconInformation);
    EXPECT_FALSE(QFile::exists(LocalNamesFilePath()));

    select("COM5");
    dialogs->fake.inputs = {QString("My radio")};
    m.Rename1Click();
    EXPECT_EQ(m.deviceGrid->item(rowOf("COM5"), 2)->text(), "My radio");
    EXPECT_NE(shown, "My radio");
    QFile f(LocalNamesFilePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The local name is stored as the id, a tab, the name and CRLF in Latin-1. The device's
    // property 12 becomes the name with the port in parentheses: 16 bytes, counting the trailing
    // zero.
    EXPECT_EQ(f.readAll(), kCp210x.toLatin1() + "\tMy radio\r\n");
    EXPECT_EQ(QString::fromLatin1(platform.host->devices().property(kCp210x, 12).value_or("")),
              QString::fromLatin1("My radio (COM5)", 16));

    // The next rename starts from the local name.
    select("COM5");
    dialogs->initials.clear();
    m.Rename1Click();
    EXPECT_EQ(dialogs->initials, QStringList({"My radio"}));
}

TEST_F(MainWindowTest, RenameWhoseSaveFailsTellsTheUser)
{
    MainWindow& m = create();
    m.RefreshDeviceList(false);
    // "localnames.txt" replaced by a folder: the save must fail aloud.
    ASSERT_TRUE(QDir().mkpath(LocalNamesFilePath()));
    select("COM5");
    dialogs->fake.inputs = {QString("My radio")};
    m.Rename1Click();
    ASSERT_FALSE(dialogs->fake.calls.isEmpty());
    const auto& box = dialogs->fake.calls.last();
    EXPECT_EQ(box.kind, "message");
    EXPECT_EQ(box.caption, Dialogs::applicationTitle());
    // The box names the path and appends the system's text for EISDIR, and the folder is left in
    // place.
    EXPECT_EQ(box.text, "Cannot create file \"" + LocalNamesFilePath() + "\". " +
                            QString::fromLocal8Bit(strerror(EISDIR)));
    EXPECT_EQ(box.flags, mb::Ok | mb::IconError);
    EXPECT_TRUE(QFileInfo(LocalNamesFilePath()).isDir());
}

// Show All lists more devices and raises zoomImage from 10 to 12; the second click restores the
// caption, the image and the row count.
TEST_F(MainWindowTest, ShowAllAndShowLess)
{
    MainWindow& m = create();
    m.RefreshDeviceList(false);
    const int rows = m.deviceGrid->rowCount();
    m.BtnZoomIn->click();
    EXPECT_EQ(m.BtnZoomIn->text(), "Show Less");
    EXPECT_EQ(m.zoomImage(), 12);
    EXPECT_GT(m.deviceGrid->rowCount(), rows);  // the disk drive is listed too
    m.BtnZoomIn->click();
    EXPECT_EQ(m.BtnZoomIn->text(), "Show All");
    EXPECT_EQ(m.zoomImage(), 10);
    EXPECT_EQ(m.deviceGrid->rowCount(), rows);
}

TEST_F(MainWindowTest, RefreshAskedForDuringARefreshRunsAfterIt)
{
    MainWindow& m = create();
    m.RefreshDeviceList(false);
    const int rows = m.deviceGrid->rowCount();
    ASSERT_GT(rows, 0);

    // "Refresh" clicked while the refresh waits inside (here: while it
    // reads the playback lines): the grid holds each device once.
    int scans = 0;
    m.features().refresh.listMixerLines = [&](QChar) {
        if (++scans == 1)
            m.BtnRefreshClick(m.BtnRefresh);
        return QStringList();
    };
    // The click made inside the first scan is queued rather than nested, which gives exactly two
    // scans.
    m.RefreshDeviceList(true);
    EXPECT_EQ(scans, 2);  // the asked-for refresh ran after the first
    EXPECT_EQ(m.deviceGrid->rowCount(), rows);

    scans = 10;  // no more requests: one refresh
    m.RefreshDeviceList(true);
    EXPECT_EQ(scans, 11);
    EXPECT_EQ(m.deviceGrid->rowCount(), rows);
}

// Refreshes fill the list again while the user works in it (each minute
// while the GPS is monitored): a double click across one still acts on its
// device, the selection and the scroll position stay, and a row that now
// shows another device is no longer selected.
TEST_F(MainWindowTest, ADoubleClickTheSelectionAndTheScrollPositionSurviveARefresh)
{
    MainWindow& m = create();
    m.show();
    m.RefreshDeviceList(false);
    QStringList actions;
    m.features().openComTest = [&actions](int n) { actions << "COM" + QString::number(n); };
    m.features().launchCompanion = [&actions](const QString& program) { actions << program; };
    QTableWidget* grid = m.deviceGrid;
    const int r = rowOf("COM5");
    ASSERT_GE(r, 0);
    // doubleClickAcross runs the refresh between the two clicks. The double click still reaches
    // COM5's device once, and the row stays selected.
    qvn::testing::doubleClickAcross(*grid, grid->model()->index(r, 2), [&m] { m.RefreshDeviceList(true); });
    EXPECT_EQ(actions.size(), 1);
    EXPECT_TRUE(grid->selectionModel()->isRowSelected(r));

    // A list two rows high, scrolled to its end, and a refresh that waits
    // inside (as for a version probe or a GPS test).
    grid->setFixedHeight(grid->horizontalHeader()->height() + 2 * grid->rowHeight(0) + 2 * grid->frameWidth());
    // Lets the layout apply the new height so that the scroll bar's maximum is set before it is
    // read.
    QApplication::processEvents();
    QScrollBar* bar = grid->verticalScrollBar();
    bar->setValue(bar->maximum());
    const int scrolled = bar->value();
    ASSERT_GT(scrolled, 0);
    // This refresh now handles events partway through, as a waiting one would, and the scroll
    // value must still come back unchanged.
    m.features().refresh.listMixerLines = [](QChar) {
        QApplication::processEvents();
        return QStringList();
    };
    m.RefreshDeviceList(true);
    EXPECT_EQ(bar->value(), scrolled);
    EXPECT_TRUE(grid->selectionModel()->isRowSelected(r));

    // Renamed, the row shows another name: the selection is gone.
    dialogs->fake.inputs = {QString("My radio")};
    m.Rename1Click();
    ASSERT_EQ(grid->item(rowOf("COM5"), 2)->text(), "My radio");
    EXPECT_TRUE(grid->selectedItems().isEmpty());

    // Nor does the selection of a row that goes pass to another row.
    QStringList fewer;
    for (int k = 0; k < grid->rowCount(); ++k)
        fewer << grid->item(k, 2)->text();
    m.BtnZoomIn->click();  // "Show All"
    int extra = -1;
    for (int k = 0; k < grid->rowCount() && extra < 0; ++k)
        if (!fewer.contains(grid->item(k, 2)->text()))
            extra = k;
    ASSERT_GE(extra, 0);
    grid->selectRow(extra);
    m.BtnZoomIn->click();  // "Show Less"
    EXPECT_EQ(grid->rowCount(), fewer.size());
    EXPECT_TRUE(grid->selectedItems().isEmpty());
}

// With the tray, close is refused. The window hides, Show1 unchecks, the timer keeps running, and
// the position and tray=1 are saved. A left click on the icon refreshes the list and shows the
// window again.
TEST_F(MainWindowTest, CloseWithTheTrayHidesAndKeepsTheTimer)
{
    MainWindow& m = create();
    m.mainTimer->start();
    m.move(40, 50);
    EXPECT_FALSE(m.close());
    EXPECT_FALSE(m.isVisible());
    EXPECT_FALSE(m.Show1->isChecked());
    EXPECT_TRUE(m.mainTimer->isActive());
    EXPECT_EQ(ini("left"), QString::number(m.x()));
    EXPECT_EQ(ini("tray"), "1");

    // Left click on the icon: refreshed and shown.
    m.CMClickIcon(true);
    EXPECT_TRUE(m.isVisible());
    EXPECT_TRUE(m.Show1->isChecked());
    EXPECT_GT(m.deviceGrid->rowCount(), 0);
}

// Three cases without a tray icon: the tray turned off in the settings, no tray on the desktop,
// and DVD mode. In each, close ends the program, stops the timer and saves the position. tray
// stays 0, is written as 1, or is not written at all in DVD mode, where ini gives "-".
TEST_F(MainWindowTest, CloseWithoutTheTrayEndsTheProgram)
{
    enum { SettingOff, NoTray, Dvd };
    for (int c : {SettingOff, NoTray, Dvd}) {
        // Each case starts from no settings file, so the tray value checked is the one this case
        // produced.
        QFile::remove(SettingsFilePath());
        TrayAvailable = [] { return true; };
        DvdFlag = false;
        if (c == SettingOff)
            IniFile(SettingsFilePath()).writeString("kvmain", "tray", "0");
        else if (c == NoTray)
            TrayAvailable = [] { return false; };  // tray on, but the desktop has none
        else
            DvdFlag = true;
        MainWindow& m = create();
        m.mainTimer->start();
        EXPECT_FALSE(m.TrayIcon) << c;
        EXPECT_TRUE(m.close()) << c;
        EXPECT_FALSE(m.mainTimer->isActive()) << c;
        EXPECT_EQ(ini("tray"), c == SettingOff ? "0" : c == NoTray ? "1" : "-") << c;
        EXPECT_EQ(ini("left"), QString::number(m.x())) << c;
        // The window is destroyed before the next case builds another.
        w.reset();
    }
    DvdFlag = false;
}

TEST_F(MainWindowTest, SettingsThatCannotBeSavedAreToldOnClose)
{
    // "executable.ini" replaced by a folder (any user), and a per-user folder
    // no one may write (a read-only mount: root only, as root writes any folder).
    enum { FolderInTheWay, ReadOnlyFolder };
    // XDG_CONFIG_HOME is kept so that each case can restore it, after the read-only case has
    // pointed the settings at the small file system.
    const QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
    for (int c : {FolderInTheWay, ReadOnlyFolder}) {
        SCOPED_TRACE(c);
        // available() is false without root, and the read-only case is then skipped.
        qvn::testing::SmallFs fs(256);
        int expected = EISDIR;
        if (c == FolderInTheWay) {
            ASSERT_TRUE(QDir().mkpath(SettingsFilePath()));
        } else {
            if (!fs.available()) {
                std::cout << "read-only folder skipped: needs a tmpfs (root)\n";
                continue;
            }
            qputenv("XDG_CONFIG_HOME", QFile::encodeName(fs.path()));
            // The folder and a settings value are written first and the mount is made read-only
            // afterwards, so the save on close fails with EROFS.
            QDir().mkpath(GetDriversFolder());
            IniFile(SettingsFilePath()).writeString("kvmain", "gpsport", "COM3");
            ASSERT_TRUE(fs.makeReadOnly());
            expected = EROFS;
        }
        // With no tray, close ends the program and tries to write the settings.
        TrayAvailable = [] { return false; };
        MainWindow& m = create();
        dialogs->fake.calls.clear();
        EXPECT_TRUE(m.close());
        // Expects exactly one box, naming the settings path and the system's error text.
        EXPECT_EQ(dialogs->fake.texts(),
                  QStringList{cannotCreateFileText(SettingsFilePath(), QString::fromLocal8Bit(strerror(expected)))});
        EXPECT_EQ(dialogs->fake.calls.value(0).flags, mb::Ok | mb::IconError);
        w.reset();
        qputenv("XDG_CONFIG_HOME", configHome);
    }
}

// Minimising hides the window and clears the minimised state but leaves Show1 checked. Show1 then
// toggles between hidden and shown.
TEST_F(MainWindowTest, MinimiseHidesAndShowMainFormToggles)
{
    MainWindow& m = create();
    m.showMinimized();
    QApplication::processEvents();
    EXPECT_FALSE(m.isVisible());
    EXPECT_FALSE(m.windowState() & Qt::WindowMinimized);
    EXPECT_TRUE(m.Show1->isChecked());

    m.Show1->trigger();  // unchecks: stays hidden
    EXPECT_FALSE(m.Show1->isChecked());
    EXPECT_FALSE(m.isVisible());
    m.Show1->trigger();
    EXPECT_TRUE(m.isVisible());
}

// Started with an argument while the tray is on, the window opens hidden, yet Show1 stays checked.
TEST_F(MainWindowTest, StartedWithAnArgumentAndTheTrayHidesWithShowChecked)
{
    ArgumentCount = 1;
    MainWindow& m = create();
    EXPECT_FALSE(m.isVisible());
    EXPECT_TRUE(m.Show1->isChecked());
}

// Exit from the tray menu removes the icon, stops the timer and writes the settings, including the
// GPS port set just before.
TEST_F(MainWindowTest, ExitFromTheTrayWritesTheSettings)
{
    MainWindow& m = create();
    GpsPortSetting = "COM9";
    m.Close1->trigger();
    EXPECT_FALSE(m.TrayIcon);
    EXPECT_FALSE(m.mainTimer->isActive());
    EXPECT_EQ(ini("gpsport"), "COM9");
    EXPECT_EQ(ini("top"), QString::number(m.y()));
}

TEST_F(MainWindowTest, TimerTicksCreateGpsRefreshAndCheckTheClock)
{
    MainWindow& m = create();
    QStringList calls;
    m.features().createGpsWindow = [&] { calls << "gps"; };
    m.features().gpsMonitoring = [] { return true; };
    m.features().checkClockAccess = [&] { calls << "clock"; };
    // Over four ticks the GPS window is created and the clock checked once each, in that order,
    // and the first refresh fills both the grid and ReportLines.
    for (int i = 0; i < 4; ++i)
        m.Timer1Timer();
    EXPECT_EQ(calls, QStringList({"gps", "clock"}));
    EXPECT_GT(m.deviceGrid->rowCount(), 0);  // the first refresh ran
    EXPECT_FALSE(ReportLines.isEmpty());
}

TEST_F(MainWindowTest, WarningPanelAndDownload)
{
    MainWindow& m = create();
    // The download button opens the firmware setup URL through the launcher; Label10Click hides
    // the panel and sets WarningDismissed.
    m.showWarningPanel();
    EXPECT_TRUE(m.warningpan->isVisible());
    m.downloadButton->click();
    ASSERT_EQ(launcher->urls.size(), 1);
    EXPECT_TRUE(launcher->urls[0].endsWith("/exe/setup_zentra_firmware.exe"));
    m.Label10Click();
    EXPECT_FALSE(m.warningpan->isVisible());
    EXPECT_TRUE(WarningDismissed);
}

TEST_F(MainWindowTest, HelpOpensTheFileOrSaysItIsMissing)
{
    MainWindow& m = create();
    // A help file that does not exist gives one box naming it and opens no document. ClearHelpFile
    // then undoes the setting for later tests.
    SetHelpFile("no-such-help.chm");
    m.BtnHelp->click();
    ASSERT_EQ(dialogs->fake.calls.size(), 1);
    EXPECT_TRUE(dialogs->fake.calls[0].text.contains("no-such-help.chm"));
    EXPECT_TRUE(launcher->documents.isEmpty());

    ClearHelpFile();
}

TEST(SmallDialogs, DeviceDetailShowsTheEntry)
{
    DeviceTable[3] = DeviceTableEntry{};
    DeviceTable[3].Name = "USB Serial Port";
    DeviceTable[3].DeviceId = "FTDIBUS\\X\\0000";
    DeviceTable[3].DevType = "Port";
    QStringList shown;
    QString caption;
    // The zero timer fires once the modal dialog's event loop runs. The lambda therefore sees the
    // open dialog and closes it, which lets ShowDeviceDetail return.
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<DeviceDetailDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(d);
        caption = d->windowTitle();
        for (int i = 0; i < d->detailList->count(); ++i)
            shown << d->detailList->item(i)->text();
        d->close();
    });
    ShowDeviceDetail(3);
    EXPECT_EQ(caption, "Device Detail");
    // For this entry the list has no PROBLEM, Port or VID/PID line, but an empty driver still
    // gives a Driver: line.
    EXPECT_EQ(shown, QStringList({"USB Serial Port", "ID: FTDIBUS\\X\\0000", "Driver: ", "Device Type: Port",
                                  "Device flags:"}));
}

TEST(SmallDialogs, EmailDetailsOnlyOnSend)
{
    QString address = "old", comment = "old";
    QString report;
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<ReportEmailDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(d);
        report = d->ereadonly->toPlainText();
        EXPECT_TRUE(d->ereadonly->isReadOnly());
        d->eemail->setText("me@example.org");
        d->ebody->setPlainText("It hangs.");
        d->close();  // closed without "Send"
    });
    // Closed without Send, the call returns false, and the address and comment keep their old
    // values even though the fields were filled.
    EXPECT_FALSE(AskEmailDetails(address, comment, "line 1\nline 2"));
    EXPECT_EQ(report, "line 1\nline 2");
    EXPECT_EQ(address, "old");

    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<ReportEmailDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(d);
        d->eemail->setText("me@example.org");
        d->ebody->setPlainText("It hangs.");
        d->sendButton->click();
    });
    // Send copies the address and comment fields out and makes the call return true.
    EXPECT_TRUE(AskEmailDetails(address, comment, "r"));
    EXPECT_EQ(address, "me@example.org");
    EXPECT_EQ(comment, "It hangs.");
}

TEST(SmallDialogs, ConfigureKeepsItsChecksAndAnswersOkOnlyByTheButton)
{
    Platform p;
    // The startup checkbox's caption follows its state and reads "Don't Run on reboot" when
    // unchecked.
    ConfigureDialog s(p);
    EXPECT_EQ(s.dodrivers->text(), "Install QVN drivers");
    s.dostartup->setChecked(false);
    EXPECT_EQ(s.dostartup->text(), "Don't Run on reboot");
    QTimer::singleShot(0, [&] { s.finishButton->click(); });
    bool reboot = true, drivers = false;
    // Only the finish button makes ShowConfigure return true and copy the checks into reboot and
    // drivers. A plain close returns false and leaves the checkbox as it was.
    EXPECT_TRUE(s.ShowConfigure(reboot, drivers));
    EXPECT_FALSE(reboot);
    EXPECT_TRUE(drivers);
    QTimer::singleShot(0, [&] { s.close(); });
    EXPECT_FALSE(s.ShowConfigure(reboot, drivers));
    EXPECT_FALSE(s.dostartup->isChecked());
}
