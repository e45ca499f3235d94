/*
 * Builds and runs the installer's single window: a four-column table of driver packages from the
 * driver tables, each rated against the host's devices and coloured by status, plus a legend and
 * buttons that install, uninstall or show logs for the ticked rows. RefreshDriverList rebuilds the
 * rows together with four parallel lists (status codes, versions, hardware ids, INF paths) that
 * share the table's row index. Each action reads the ticks from column 1 and the folders from
 * those lists, then refreshes. While an action runs, busy_ is held through BusyScope, which blocks
 * clicks, other actions and closing. FormCreate must run before the window is shown.
 */
#include "installer/installerwindow.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>

#include "common/sysinfo.h"
#include "common/folders.h"
#include "platform/dialogs.h"
#include "platform/files/savefile.h"
#include "platform/hoststore/hoststore.h"
#include "platform/launcher.h"
#include "platform/widgets/textroom.h"

namespace qvn::setwright {

namespace {

// Windows colour values (red in the lowest byte).
QColor windowsColour(quint32 v)
{
    // The lowest byte becomes red, the next green and the third blue, and the top byte is dropped;
    // e.g. 0x0000FF gives pure red and 0xFF0000 pure blue.
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

const QString ButtonHint = QStringLiteral(
    "Notified Windows about each QVN driver so when it is first plugged in Windows will use the correct driver");

// The two selection marks: an empty box and a ticked one.
QIcon markIcon(bool selected)
{
    // The pixmap is 16 by 16 to match the list's icon size. It starts transparent so only the box
    // and the tick are drawn over the cell.
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(90, 90, 90), 1));
    p.setBrush(Qt::white);
    // The half-pixel offset centres the 1-pixel pen on whole pixels, so the antialiased frame
    // stays sharp.
    p.drawRect(QRectF(2.5, 2.5, 11, 11));
    if (selected) {
        p.setPen(QPen(QColor(0, 128, 0), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(4.5, 8), QPointF(7, 11), QPointF(12, 4.5)}));
    }
    return QIcon(pm);
}

// Holds the busy flag for the life of an action.
class BusyScope {
public:
    // Sets the flag when built and clears it when destroyed, so every way out of an action leaves
    // busy_ false, including a break or an early return. It does not restore an earlier value, so
    // a nested scope clears the flag when it ends.
    explicit BusyScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~BusyScope() { flag_ = false; }

private:
    bool& flag_;
};

// Passed ahead of the per-call arguments in both the install and the uninstall of ordinary
// packages. The port splitter's uninstall builds its own list, which adds /d and /u.
const QStringList QuietSwitches{QStringLiteral("/f"), QStringLiteral("/q"), QStringLiteral("/sa"),
                                QStringLiteral("/sw"), QStringLiteral("/se")};

}  // namespace

// Only three codes have their own colour. Any other code, NotInstalled included, takes the
// default, so the legend's fourth square matches every code the switch does not name.
QColor statusColour(int code)
{
    switch (code) {
    case status::Installed: return windowsColour(13171120);
    case status::PlugInToFinish: return windowsColour(16777088);
    case status::Old: return windowsColour(7321599);
    default: return windowsColour(14399487);
    }
}

// Empty folder arguments fall back to the usual Drivers and program folders. The two log paths are
// appended straight to host.windowsFolder(), so that value must end in '/'. portSplit_ is built
// from runner_, which is declared before it, so it receives a runner that is already constructed.
InstallerWindow::InstallerWindow(HostStore& host, Dialogs& dialogs, Launcher& launcher,
                                 QString driversFolder, QString programFolder, QWidget* parent)
    : QWidget(parent),
      host_(host),
      dialogs_(dialogs),
      launcher_(launcher),
      driversFolder_(driversFolder.isEmpty() ? GetDriversFolder() : driversFolder),
      tables_(driverTables()),
      logs_(host.windowsFolder() + QStringLiteral("inf/setupapi.dev.log"),
            host.windowsFolder() + QStringLiteral("dpinst.log")),
      runner_(launcher, dialogs, programFolder.isEmpty() ? GetProgramFolder() : programFolder),
      portSplit_(runner_, dialogs, qvn::RunningUnderWow64(host), GetWindowsFolder())
{
    // The runner shows its dialogs over this widget, and portSplit_ uses the same parent for its
    // confirmation boxes.
    runner_.parent = this;
    setObjectName(QStringLiteral("fzrmain"));
    setWindowTitle(QStringLiteral("Setwright"));
    setFixedSize(623, 247);
    QFont small = font();
    small.setPointSize(8);
    setFont(small);

    // Index 0 is the empty box and index 1 the ticked one; setMark picks between them by the row's
    // mark.
    markIcons[0] = markIcon(false);
    markIcons[1] = markIcon(true);

    // The columns are row number, mark, package name and description.
    List = new QTableWidget(0, 4, this);
    List->setObjectName(QStringLiteral("List"));
    List->setGeometry(0, 0, 623, 161);
    List->horizontalHeader()->hide();
    List->verticalHeader()->hide();
    List->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    List->verticalHeader()->setDefaultSectionSize(16);
    // The number column takes the widest row number (the list shows at most
    // 100 rows) with the cell's text margins; the description takes what is
    // left beside the vertical scroll bar, so the list never scrolls sideways.
    const int textMargins = 2 * (List->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, List) + 1);
    // For example, if "100" measures 18 px and the focus margin is 2, the margins are 2*(2+1)=6
    // and the column is 24 px wide. A result under 16 is raised to 16.
    const int numberWidth = qMax(16, List->fontMetrics().horizontalAdvance(QStringLiteral("100")) + textMargins);
    setColumnWidths(*List, {numberWidth, 20, 80});
    List->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
    List->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    List->setShowGrid(true);
    // The table takes no selection, editing or focus, so a click does nothing but toggle a mark
    // through cellClicked.
    List->setSelectionMode(QAbstractItemView::NoSelection);
    List->setEditTriggers(QAbstractItemView::NoEditTriggers);
    List->setFocusPolicy(Qt::NoFocus);
    List->setIconSize(QSize(16, 16));
    List->setSortingEnabled(false);
    connect(List, &QTableWidget::cellClicked, this, &InstallerWindow::ListClick);

    // The codes and texts are paired by index. Each pair sits 150 px to the right of the one
    // before it.
    const int legendCodes[] = {status::Installed, status::PlugInToFinish, status::Old, status::NotInstalled};
    const char* legendTexts[] = {"-- Installed", "-- Plug in to finish", "-- Old, Update", "-- Not Installed"};
    for (int i = 0; i < 4; ++i) {
        auto* shape = new QWidget(this);
        shape->setObjectName(QStringLiteral("AdvShape%1").arg(i + 1));
        shape->setGeometry(10 + i * 150, 168, 20, 20);
        shape->setAutoFillBackground(true);
        QPalette pal = shape->palette();
        pal.setColor(QPalette::Window, statusColour(legendCodes[i]));
        shape->setPalette(pal);
        // The style sheet names the square by its object name, so the colour and frame apply only
        // to that square.
        shape->setStyleSheet(QStringLiteral("QWidget#%1 { background: %2; border: 1px solid #808080; }")
                                 .arg(shape->objectName(), statusColour(legendCodes[i]).name()));
        auto* label = new QLabel(QString::fromLatin1(legendTexts[i]), this);
        label->setObjectName(QStringLiteral("Label%1").arg(i + 1));
        label->setGeometry(34 + i * 150, 168, 112, 20);
        legendSquares << shape;
        legendLabels << label;
    }

    alert = new QLabel(this);
    alert->setObjectName(QStringLiteral("alert"));
    alert->setAlignment(Qt::AlignCenter);
    QFont alertFont = font();
    alertFont.setBold(true);
    alertFont.setPixelSize(19);
    alert->setFont(alertFont);
    alert->setStyleSheet(QStringLiteral("color: blue;"));
    // Shown while it has a text: empty, it would lie over the buttons.
    alert->hide();

    // Every button sits on the same row, at y 204 and 33 high; only x and width vary.
    auto button = [this](const char* name, const char* text, int x, int w) {
        auto* b = new QPushButton(QString::fromLatin1(text), this);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(x, 204, w, 33);
        b->setToolTip(ButtonHint);
        // The desktop's font may be wider than the one the sizes were made
        // for: shrink the caption until it fits the button.
        QFont f = b->font();
        // For example, a 151-wide button leaves 137 px for the caption. A caption 145 px wide at 9
        // pt is retried at 8.5, 8 and so on until it fits. The loop stops at 6 pt even if the
        // caption is still too wide.
        while (f.pointSizeF() > 6 && QFontMetrics(f).horizontalAdvance(b->text()) > w - 14)
            f.setPointSizeF(f.pointSizeF() - 0.5);
        b->setFont(f);
        return b;
    };
    installButton = button("AdvGlowButton1", "Install Selected Drivers", 8, 151);
    uninstallButton = button("AdvGlowButton2", "UNINSTALL Selected Drivers", 167, 151);
    updateButton = button("AdvGlowButton3", "Update from web", 326, 151);
    viewlogb = button("viewlogb", "View Log", 510, 105);
    // The alert takes the buttons' row up to "View Log", which stays shown
    // beside it, and is as high as its font needs (23 at least), centred on
    // the row.
    const int alertHeight = qMax(23, QFontMetrics(alert->font()).height());
    // For example, with a font 23 px high the alert starts at y 220-11=209 and is 510-16=494 wide.
    alert->setGeometry(8, 220 - alertHeight / 2, viewlogb->x() - 16, alertHeight);
    connect(installButton, &QPushButton::clicked, this, &InstallerWindow::installClick);
    connect(uninstallButton, &QPushButton::clicked, this, &InstallerWindow::uninstallClick);
    // Updating installs the selected packages from the Drivers folder.
    connect(updateButton, &QPushButton::clicked, this, &InstallerWindow::installClick);
    connect(viewlogb, &QPushButton::clicked, this, &InstallerWindow::viewlogbClick);
}

bool InstallerWindow::HasAdminRights() const
{
    return host_.hasAdminRights();
}

// Takes the leading digits of the text before the first dot. "10.0.x" gives 10 and "6.1" gives 6.
// An empty or non-digit start gives 0, which RefreshDriverList treats like a system older than
// major 6.
int InstallerWindow::GetOsMajor() const
{
    const QString text = GetWindowsVersionText(host_);
    const QString major = text.section('.', 0, 0);
    if (major.isEmpty() || !major.at(0).isDigit())
        return 0;
    int n = 0;
    for (QChar c : major) {
        if (!c.isDigit())
            break;
        n = n * 10 + c.digitValue();
    }
    return n;
}

bool InstallerWindow::RunningUnderWow64() const
{
    return qvn::RunningUnderWow64(host_);
}

// Returns false so that main ends without showing the window. This happens when admin rights are
// missing, on a Quit command line, and after either port-splitter action.
bool InstallerWindow::FormCreate(const QStringList& args)
{
    if (!HasAdminRights()) {
        dialogs_.show(this, QStringLiteral("Run this program \"AS ADMINISTRATOR\""));
        return false;
    }
    logs_.CountLogLines();
    ReadDriverList(tables_, driversFolder_, dialogs_, this);
    // The rows are filled before the command line is handled, because the uninstall case finds the
    // port splitter's row and folder through them.
    RefreshDriverList();

    switch (parseCommandLine(args)) {
    case CommandLineAction::Interactive:
        return true;
    case CommandLineAction::Quit:
        return false;
    case CommandLineAction::InstallPortSplit: {
        BusyScope scope(busy_);
        finishPortSplit(portSplit_.PortSplitInstall() == PortSplitResult::Done);
        return false;
    }
    case CommandLineAction::UninstallPortSplit: {
        BusyScope scope(busy_);
        bool restart = false;
        // Every row named for the port splitter is uninstalled from its own folder, and each call
        // asks for confirmation first. A restart follows if any call succeeds. A program that
        // cannot be started ends the loop.
        for (int i = 0; i < rowCount(); ++i) {
            if (rowName(i) != QLatin1String(PortSplitName))
                continue;
            const PortSplitResult r = portSplit_.PortSplitUninstall(packageFolder(i));
            restart = restart || r == PortSplitResult::Done;
            if (r == PortSplitResult::Missing)
                break;
        }
        finishPortSplit(restart);
        return false;
    }
    }
    return true;
}

// Acts only after a successful port-splitter step: it starts the delayed restart and minimises the
// window.
void InstallerWindow::finishPortSplit(bool restart)
{
    if (!restart)
        return;
    portSplit_.scheduleRestart();
    showMinimized();
}

// Rebuilds everything: it re-enumerates the devices, clears the parallel lists and reads every row
// again through a fresh cursor. Repainting is held off until all rows are in. Marks are reset as
// well, so ticks made before an action are lost.
void InstallerWindow::RefreshDriverList()
{
    trace(QStringLiteral("Refresh"));
    devices_.EnumerateDevices(host_.devices());
    ShownInfPaths.clear();
    RowStatusCodes.clear();
    RowVersions.clear();
    RowHardwareIds.clear();
    DriverRowCursor cursor(tables_);
    cursor.ResetDriverRows();
    List->setUpdatesEnabled(false);
    List->setRowCount(0);

    const int osMajor = GetOsMajor();
    QString infPath, desc, ids, xpFlag;
    int i = 0;
    while (cursor.NextDriverRow(infPath, desc, ids, xpFlag)) {
        // "-XP" rows are hidden below major 6 and "+XP" rows above major 5. On major 10, for
        // example, only "-XP" and unflagged rows appear.
        if ((xpFlag == QLatin1String("-XP") && osMajor < 6) ||
            (xpFlag == QLatin1String("+XP") && osMajor > 5))
            continue;
        List->insertRow(i);
        // i counts only the rows shown, so it is both the displayed number minus one and the index
        // into the parallel lists.
        auto* number = new QTableWidgetItem(QString::number(i + 1));
        number->setBackground(QColor(192, 192, 192));
        List->setItem(i, 0, number);
        auto* markItem = new QTableWidgetItem;
        markItem->setBackground(Qt::white);
        List->setItem(i, 1, markItem);
        // The INF file name in upper case with its last four characters dropped, so "abc.inf"
        // becomes "ABC". Install and uninstall compare this name with PortSplitName.
        QString name = QFileInfo(infPath).fileName().toUpper();
        name.chop(4);
        auto* nameItem = new QTableWidgetItem(name);
        QFont bold = List->font();
        bold.setBold(true);
        nameItem->setFont(bold);
        List->setItem(i, 2, nameItem);
        auto* descItem = new QTableWidgetItem(desc);
        descItem->setBackground(windowsColour(10354687));
        List->setItem(i, 3, descItem);

        RowVersion versions;
        QString hardwareId;
        // RowStatus returns the row's code and fills in the versions and the matched hardware id,
        // which are stored at the same index.
        const int code = RowStatus(ids, name, driversFolder_, devices_, versions, hardwareId);
        RowStatusCodes << code;
        RowVersions << versions;
        RowHardwareIds << hardwareId;
        // Rows that are neither installed nor waiting to be plugged in start ticked, so a plain
        // Install acts on what is missing or old.
        setMark(i, code == status::Installed || code == status::PlugInToFinish ? 0 : 1);
        ShownInfPaths << infPath;
        // Must follow the append to RowStatusCodes, because ListDrawItem reads the code for this
        // row from that list.
        ListDrawItem(i);
        ++i;
    }
    List->setUpdatesEnabled(true);
    trace(QStringLiteral("Refresh END"));
}

void InstallerWindow::ListDrawItem(int row)
{
    // value() gives 0 for a row the list does not hold.
    if (QTableWidgetItem* item = List->item(row, 2))
        item->setBackground(statusColour(RowStatusCodes.value(row)));
}

int InstallerWindow::rowCount() const
{
    return List->rowCount();
}

int InstallerWindow::mark(int row) const
{
    const QTableWidgetItem* item = List->item(row, 1);
    // The mark is kept in the item's UserRole data. A missing item counts as unticked.
    return item ? item->data(Qt::UserRole).toInt() : 0;
}

void InstallerWindow::setMark(int row, int image)
{
    if (QTableWidgetItem* item = List->item(row, 1)) {
        item->setData(Qt::UserRole, image);
        // The value is stored as given, but any value other than 1 shows the empty box.
        item->setIcon(markIcons[image == 1 ? 1 : 0]);
    }
}

QString InstallerWindow::rowName(int row) const
{
    const QTableWidgetItem* item = List->item(row, 2);
    return item ? item->text() : QString();
}

QString InstallerWindow::packageFolder(int row) const
{
    // The folder of the row's INF path (Drivers folder + name + '/'), found
    // without regard to letter case. An empty name (an empty line of the
    // list) names the Drivers folder itself.
    const QString infPath = ShownInfPaths.value(row);
    // For example, with a Drivers folder of "C:/D/" and an INF at "C:/D/Pkg/x.inf", the name is
    // "Pkg". A path outside the Drivers folder takes the name of its parent folder.
    const QString name = infPath.startsWith(driversFolder_)
                             ? infPath.mid(driversFolder_.size()).section('/', 0, 0)
                             : QFileInfo(infPath).dir().dirName();
    QString folder = findCaseless(driversFolder_, name);
    if (!folder.endsWith('/'))
        folder += '/';
    return folder;
}

void InstallerWindow::ListClick(int row, int column)
{
    Q_UNUSED(column);
    // Clicks are ignored while an action runs and when the row is outside the table.
    if (busy_ || row < 0 || row >= rowCount())
        return;
    List->setUpdatesEnabled(false);
    setMark(row, mark(row) == 0 ? 1 : 0);
    List->item(row, 0)->setText(QString::number(row + 1));
    List->clearSelection();
    List->setUpdatesEnabled(true);
}

// Hides the three action buttons so the alert can take their place, then pauses for
// busyPauseSeconds. Install and uninstall call it again for each row, so every ticked row adds one
// pause.
void InstallerWindow::ShowBusy(const QString& text)
{
    installButton->hide();
    uninstallButton->hide();
    updateButton->hide();
    alert->setText(text);
    alert->show();
    WaitSeconds(busyPauseSeconds);
}

void InstallerWindow::HideBusy()
{
    installButton->show();
    uninstallButton->show();
    updateButton->show();
    alert->clear();
    alert->hide();
}

void InstallerWindow::extractLogs(const QString& folder)
{
    QString writeError;
    if (!logs_.ExtractLogs(folder + QStringLiteral("log.txt"), &writeError))
        dialogs_.show(this, QStringLiteral("Can not find: ") + logs_.deviceLog());
    else if (!writeError.isEmpty())
        dialogs_.show(this, writeError, mb::Ok | mb::IconError);
}

void InstallerWindow::installClick()
{
    if (busy_)
        return;
    BusyScope scope(busy_);
    bool restart = false;
    // The 64-bit installer is chosen when the program runs under WOW64.
    const QString installer = driverInstallerName(RunningUnderWow64());
    ShowBusy(QStringLiteral("Installing drivers"));
    // Only ticked rows are acted on, in table order.
    for (int i = 0; i < rowCount(); ++i) {
        if (mark(i) != 1)
            continue;
        const QString name = rowName(i);
        ShowBusy(QStringLiteral("Installing driver: ") + name);
        const QString folder = packageFolder(i);
        bool done = false;
        // Ordinary packages go to the driver installer with their folder after /path. The port
        // splitter instead goes through its own Windows Installer package and may ask for a
        // restart.
        if (name != QLatin1String(PortSplitName)) {
            const RunOutcome o = runner_.run(
                installer, QuietSwitches + QStringList{QStringLiteral("/path"), folder},
                driverInstallerSucceeded);
            // A program that cannot be started stops the whole loop and skips later rows. The
            // restart check, HideBusy and the refresh still run after it.
            if (o == RunOutcome::Missing)
                break;
            done = o == RunOutcome::Succeeded;
        } else {
            const PortSplitResult r = portSplit_.PortSplitInstall();
            if (r == PortSplitResult::Missing)
                break;
            done = r == PortSplitResult::Done;
            restart = restart || done;
        }
        // Only a package that was installed is waiting to be plugged in.
        if (done) {
            // The preinstall file goes into the package's folder and records the row's INF version
            // and the current time.
            const QString preinstall = findCaseless(driversFolder_, name) + '/' + PreinstallFile;
            QString error;
            if (!writePreinstall(preinstall, RowVersions.value(i).Inf, QDateTime::currentDateTime(), &error))
                dialogs_.show(this, cannotCreateFileText(preinstall, error), mb::Ok | mb::IconError);
        }
        // Logs are extracted for every ticked row that was attempted, whether or not it succeeded.
        extractLogs(folder);
    }
    finishPortSplit(restart);
    HideBusy();
    RefreshDriverList();
}

void InstallerWindow::uninstallClick()
{
    if (busy_)
        return;
    BusyScope scope(busy_);
    bool restart = false;
    const QString installer = driverInstallerName(RunningUnderWow64());
    ShowBusy(QStringLiteral("Removing drivers"));
    for (int i = 0; i < rowCount(); ++i) {
        if (mark(i) != 1)
            continue;
        const QString name = rowName(i);
        ShowBusy(QStringLiteral("Removing driver: ") + name);
        const QString folder = packageFolder(i);
        bool missing = false;
        if (name != QLatin1String(PortSplitName)) {
            const QStringList infs =
                QDir(folder).entryList({QStringLiteral("*.inf")}, QDir::Files, QDir::Name);
            for (const QString& inf : infs) {
                const RunOutcome o = runner_.run(
                    installer,
                    QuietSwitches + QStringList{QStringLiteral("/d"), QStringLiteral("/u"), folder + inf},
                    driverInstallerSucceeded);
                if ((missing = o == RunOutcome::Missing))
                    break;
            }
        } else {
            const PortSplitResult r = portSplit_.PortSplitUninstall(folder);
            missing = r == PortSplitResult::Missing;
            restart = restart || r == PortSplitResult::Done;
        }
        // Only a program that cannot be started ends the loop. A failed removal still goes on to
        // the preinstall and log steps.
        if (missing)
            break;
        // The preinstall file is deleted even when a removal failed, since only a missing program
        // skips this step.
        QFile::remove(findCaseless(driversFolder_, name) + '/' + PreinstallFile);
        extractLogs(folder);
    }
    finishPortSplit(restart);
    HideBusy();
    RefreshDriverList();
}

void InstallerWindow::viewlogbClick()
{
    for (int i = 0; i < rowCount(); ++i) {
        if (mark(i) != 1)
            continue;
        const QString folder = packageFolder(i);
        // log1.txt is preferred and log2.txt is the fallback. If neither exists, nothing is opened
        // and no message is shown.
        QString log = folder + QStringLiteral("log1.txt");
        if (!QFileInfo::exists(log))
            log = folder + QStringLiteral("log2.txt");
        if (QFileInfo::exists(log) && !launcher_.openDocument(log))
            dialogs_.show(this, QStringLiteral("Can not open: ") + log);
    }
}

void InstallerWindow::closeEvent(QCloseEvent* event)
{
    // An action in progress keeps the window.
    if (busy_)
        event->ignore();
    else
        event->accept();
}

}  // namespace qvn::setwright
