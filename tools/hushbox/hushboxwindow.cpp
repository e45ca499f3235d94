/*
 * Builds the main window's widgets and connects each control to HushboxLogic, which owns the port
 * slots, the grid rows and the module transactor. User actions go to the logic. The logic answers
 * through tabsChanged, which refills the tab bar, gridChanged, which redraws the grid, and
 * ShowError, which becomes a message box. The filling_ flag is raised while the window repopulates
 * itself, so the tab change that causes is not taken as a user choice. A one-second timer drives
 * automatic refreshes. closeEvent keeps the window open until any transaction ends, then closes
 * the port and saves the fields.
 */
#include "tools/hushbox/hushboxwindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/dialogs.h"
#include "platform/firstframe.h"
#include "tools/hushbox/arraydumpdialog.h"
#include "tools/hushbox/newfielddialog.h"
#include "tools/hushbox/portpicker.h"

namespace qvn::hushbox {

// Every widget and connection is made before FormCreate runs at the end, so the logic's first
// tabsChanged and gridChanged already find the tab bar and grid in place.
HushboxWindow::HushboxWindow(SerialPortFactory& ports, DeviceStore& devices, Dialogs& dialogs,
                             ModuleTransactor::Options options, QWidget* parent)
    : QMainWindow(parent), dialogs_(dialogs), logic_(ports, devices, options)
{
    setObjectName(QStringLiteral("fmain"));
    setWindowTitle(QStringLiteral("CalmVoice(r)"));

    auto* central = new QWidget(this);
    setCentralWidget(central);
    auto* outer = new QVBoxLayout(central);

    // Tabs, one per port, and the add-port picture.
    auto* tabRow = new QHBoxLayout;
    tabs = new QTabBar(central);
    tabs->setObjectName(QStringLiteral("tabs"));
    tabs->setExpanding(false);
    // These two tabs last only until fillTabs first runs, because it removes every tab before
    // adding the port names.
    tabs->addTab(QStringLiteral("One"));
    tabs->addTab(QStringLiteral("Two"));
    addPortButton = new QToolButton(central);
    addPortButton->setObjectName(QStringLiteral("AdvPicture1"));
    addPortButton->setText(QStringLiteral("+"));
    setThemeIconAfterFirstFrame(*addPortButton, QStringLiteral("list-add"));
    addPortButton->setToolTip(QStringLiteral("Add a port"));
    addPortButton->setAutoRaise(true);
    tabRow->addWidget(tabs);
    tabRow->addWidget(addPortButton);
    tabRow->addStretch(1);
    outer->addLayout(tabRow);

    // The grid with the "Update" button beside the Firmware row.
    auto* gridRow = new QHBoxLayout;
    // The grid is created with InitialRowCount rows, and its minimum height is computed for the
    // same count, so all of the starting rows are visible without scrolling.
    Grid = new ModuleGridTable(InitialRowCount, central);
    Grid->setObjectName(QStringLiteral("Grid"));
    // The table takes the width its cells and scroll bar need.
    Grid->setMinimumHeight(Grid->heightForRows(InitialRowCount));
    // The window filters the grid's events so that the Delete key can remove a field row (see
    // eventFilter).
    Grid->installEventFilter(this);
    // addWithUpdateButton places the grid into gridRow and returns the button that sits beside the
    // Firmware row; that button's clicked signal is connected below.
    updateButton = Grid->addWithUpdateButton(gridRow, central);
    gridRow->addStretch(1);
    outer->addLayout(gridRow, 1);

    // Over the grid: the firmware progress and the hidden identification button.
    progress = new QProgressBar(Grid);
    progress->setObjectName(QStringLiteral("progress"));
    progress->setRange(0, 100);
    progress->hide();
    // The button is created hidden, but its click is still connected to identifyClick below.
    identifyButton = new QPushButton(QStringLiteral("BitBtn3"), Grid);
    identifyButton->setObjectName(QStringLiteral("BitBtn3"));
    identifyButton->hide();

    // Field pictures and the buttons under the grid.
    auto* buttons = new QHBoxLayout;
    addFieldButton = new QToolButton(central);
    addFieldButton->setObjectName(QStringLiteral("AdvPicture2"));
    addFieldButton->setText(QStringLiteral("+"));
    setThemeIconAfterFirstFrame(*addFieldButton, QStringLiteral("list-add"));
    addFieldButton->setToolTip(QStringLiteral("Add a field"));
    removeFieldButton = new QToolButton(central);
    removeFieldButton->setObjectName(QStringLiteral("AdvPicture3"));
    removeFieldButton->setText(QStringLiteral("-"));
    setThemeIconAfterFirstFrame(*removeFieldButton, QStringLiteral("list-remove"));
    removeFieldButton->setToolTip(QStringLiteral("Remove the field"));
    refreshButton = new QPushButton(QStringLiteral("Refresh"), central);
    refreshButton->setObjectName(QStringLiteral("BitBtn1"));
    dumpButton = new QPushButton(QStringLiteral("Dump"), central);
    dumpButton->setObjectName(QStringLiteral("BitBtn4"));
    autoRefreshSwitch = new QPushButton(QStringLiteral("Auto-Refresh"), central);
    autoRefreshSwitch->setObjectName(QStringLiteral("VrPowerButton1"));
    autoRefreshSwitch->setCheckable(true);
    // The checked state is painted green, so the switch shows whether the refresh timer should be
    // running.
    autoRefreshSwitch->setStyleSheet(QStringLiteral(
        "QPushButton { border: 1px solid #555; border-radius: 4px; padding: 3px 10px;"
        " background: #3a3a3a; color: #ddd; }"
        "QPushButton:checked { background: #2fb82f; color: white; border-color: #1d7a1d; }"));
    buttons->addWidget(addFieldButton);
    buttons->addWidget(removeFieldButton);
    buttons->addSpacing(12);
    buttons->addWidget(refreshButton);
    buttons->addWidget(dumpButton);
    buttons->addWidget(autoRefreshSwitch);
    buttons->addStretch(1);
    outer->addLayout(buttons);

    // The timer ticks once a second; autoRefreshClick starts and stops it, and dumpClick and
    // closeEvent stop it as well.
    refreshTimer.setInterval(1000);
    connect(&refreshTimer, &QTimer::timeout, this, &HushboxWindow::refreshTick);

    // filling_ guards this handler: fillTabs removes and adds tabs, which changes the current
    // index, and without the guard each change would open another port slot.
    connect(tabs, &QTabBar::currentChanged, this, [this](int i) {
        if (!filling_)
            tabsChange(i);
    });
    connect(addPortButton, &QToolButton::clicked, this, &HushboxWindow::addPortClick);
    connect(addFieldButton, &QToolButton::clicked, this, &HushboxWindow::addFieldClick);
    connect(removeFieldButton, &QToolButton::clicked, this, &HushboxWindow::removeFieldClick);
    connect(refreshButton, &QPushButton::clicked, this, &HushboxWindow::refreshClick);
    connect(updateButton, &QPushButton::clicked, this, &HushboxWindow::updateClick);
    connect(identifyButton, &QPushButton::clicked, this, &HushboxWindow::identifyClick);
    connect(dumpButton, &QPushButton::clicked, this, &HushboxWindow::dumpClick);
    connect(autoRefreshSwitch, &QPushButton::toggled, this, &HushboxWindow::autoRefreshClick);
    // The edit is handled once the editor has closed.
    connect(Grid->delegate(), &ModuleGridDelegate::edited, this, &HushboxWindow::GridEditCellDone,
            Qt::QueuedConnection);
    connect(Grid, &ModuleGridTable::radioClicked, this, &HushboxWindow::GridRadioClick);

    // Errors come back through this callback rather than through a signal, and each one ends in a
    // modal message box via showError.
    logic_.ShowError = [this](const QString& text) { showError(text); };
    connect(&logic_, &HushboxLogic::tabsChanged, this, &HushboxWindow::fillTabs);
    connect(&logic_, &HushboxLogic::gridChanged, this, &HushboxWindow::showGrid);

    resize(430, 560);
    FormCreate();
}

HushboxWindow::~HushboxWindow() = default;

// Either pointer may be null. main passes null for both after the event loop ends, and
// addFieldClick and dumpClick do nothing while their dialog is null.
void HushboxWindow::setDialogs(NewFieldDialog* newField, ArrayDumpDialog* arrayDump)
{
    newField_ = newField;
    arrayDump_ = arrayDump;
}

void HushboxWindow::FormCreate()
{
    // CurrentSlot -1 means no slot is open. The fields are loaded before FillPortSlots opens the
    // first port, so the first grid it fills already contains the field rows.
    logic_.CurrentSlot = -1;
    logic_.LoadFields();
    logic_.FillPortSlots();
    // The grid is drawn here in every case, whether or not a port was opened.
    showGrid();
}

void HushboxWindow::showError(const QString& text)
{
    dialogs_.messageBox(this, text, Dialogs::applicationTitle(), mb::Ok | mb::IconError);
}

void HushboxWindow::fillTabs(const QStringList& names)
{
    // filling_ stays set for the whole removal and re-adding, so no currentChanged emitted in
    // between reaches tabsChange; removing index 0 until the count is zero clears the bar whatever
    // it held.
    filling_ = true;
    while (tabs->count() > 0)
        tabs->removeTab(0);
    for (const QString& n : names)
        tabs->addTab(n);
    filling_ = false;
}

void HushboxWindow::showGrid()
{
    filling_ = true;
    // showRows receives the logic's rows and a per-row predicate; CanEditCell decides which value
    // cells accept an editor.
    Grid->showRows(logic_.Grid, [this](int r) { return logic_.CanEditCell(r); });
    filling_ = false;
}

void HushboxWindow::tabsChange(int index)
{
    // The bool that OpenPortSlot returns is not used here; the outcome reaches the window through
    // the logic's signals and ShowError.
    logic_.OpenPortSlot(index);
}

void HushboxWindow::refreshTick()
{
    // The timer and the Refresh button both arrive here, and the logic is told whether a grid cell
    // editor is open at that moment.
    logic_.refreshTick(Grid->editing());
}

void HushboxWindow::autoRefreshClick()
{
    // The slot reads the button's state instead of the toggled argument; the two agree because the
    // slot runs on toggled.
    if (autoRefreshSwitch->isChecked())
        refreshTimer.start();
    else
        refreshTimer.stop();
}

void HushboxWindow::refreshClick()
{
    refreshTick();
}

void HushboxWindow::placeProgress()
{
    // The bar sits half a line below the top of the viewport, 4 pixels in from each side, and is
    // one line tall. For example, a 20-pixel line in a 300-pixel viewport gives the geometry (4,
    // 10, 292, 20).
    const int line = Grid->lineHeight();
    progress->setGeometry(4, line / 2, Grid->viewport()->width() - 8, line);
}

void HushboxWindow::updateClick()
{
    // The update uses the transactor the logic owns, which is the same one closeEvent checks
    // through Busy and SendingFirmware; it also receives the bar and a callback that places it.
    UpdateModuleFirmware(logic_.transactor(), dialogs_, this, progress, [this] { placeProgress(); });
}

void HushboxWindow::identifyClick()
{
    // Identification returns bytes, which are read as Latin-1. The NoPortNoRefresh test shows the
    // result is empty when nothing can be sent.
    dialogs_.show(this, QString::fromLatin1(logic_.Identification()));
}

void HushboxWindow::dumpClick()
{
    if (!arrayDump_)
        return;
    // The timer is stopped while the modal dump dialog is shown, so no refresh tick fires
    // meanwhile, and it is restarted only if it was running before.
    const bool running = refreshTimer.isActive();
    refreshTimer.stop();
    arrayDump_->ShowArrayDump();
    if (running)
        refreshTimer.start();
}

void HushboxWindow::addPortClick()
{
    // PickFromList returns an empty string on cancel, and an empty choice adds no port.
    const QString choice = PickFromList(logic_.OtherPorts(), this);
    if (choice.isEmpty())
        return;
    logic_.AddPort(choice);
}

void HushboxWindow::addFieldClick()
{
    if (!newField_)
        return;
    // An empty record means the dialog was closed without Add. AddField refuses a record whose
    // size came from typed text (size 0), which is the case this message describes.
    const QByteArray record = newField_->AskNewField();
    if (record.isEmpty())
        return;
    if (!logic_.AddField(record)) {
        showError(QStringLiteral(
            "A field is one, two or four bytes long: choose its size from the list."));
        return;
    }
    // The refresh runs at once so the new row appears without waiting for the timer; AddField only
    // sets RebuildFlag, and the next refresh acts on it.
    refreshTick();
}

void HushboxWindow::removeFieldClick()
{
    // currentRow may be -1 or a row that holds no field; RemoveFieldAtRow then returns false and
    // no refresh runs.
    if (logic_.RemoveFieldAtRow(Grid->currentRow()))
        refreshTick();
}

void HushboxWindow::GridEditCellDone(int row)
{
    // The value is in column 1, and a missing item is passed on as empty text. The queued
    // connection means this runs after the editor has closed and its text is in the item.
    const QTableWidgetItem* item = Grid->item(row, 1);
    logic_.EditCellDone(row, item ? item->text() : QString());
}

void HushboxWindow::GridRadioClick(int row, int item)
{
    // item is the index of the option clicked within that row's radio group.
    logic_.RadioClick(row, item);
}

bool HushboxWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Delete removes the current field only while no cell editor is open, so Delete still works
    // inside an editor's text; returning true consumes the key.
    if (watched == Grid && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete &&
        !Grid->editing()) {
        removeFieldClick();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void HushboxWindow::closeEvent(QCloseEvent* event)
{
    // A window with a transaction under way stays open until it is done,
    // then closes: no new refresh starts meanwhile, and the close is tried
    // again shortly. A refresh gives way at once (a silent module would
    // otherwise hold the window for all its unanswered requests); a firmware
    // image is sent to its end, as a half-sent one leaves the module without
    // a whole program.
    if (logic_.transactor().Busy || logic_.refreshRunning()) {
        event->ignore();
        refreshTimer.stop();
        if (logic_.refreshRunning() && !logic_.transactor().SendingFirmware())
            logic_.StopTalking();
        // closeRetry_ keeps a single retry pending however many close attempts arrive. The retry
        // clears the flag before calling close(), which runs closeEvent again.
        if (!closeRetry_) {
            closeRetry_ = true;
            QTimer::singleShot(100, this, [this] {
                closeRetry_ = false;
                close();
            });
        }
        return;
    }
    // closed_ ensures the port close and the field save run once, even if closeEvent is entered
    // again; the event is accepted every time.
    if (!closed_) {
        closed_ = true;
        refreshTimer.stop();
        logic_.ClosePortForExit();
        logic_.SaveFields();
    }
    event->accept();
}

}  // namespace qvn::hushbox
