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

using namespace modulegridview;

Tfmain::Tfmain(SerialPortFactory& ports, DeviceStore& devices, Dialogs& dialogs,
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
    tabs->addTab(QStringLiteral("One"));
    tabs->addTab(QStringLiteral("Two"));
    AdvPicture1 = new QToolButton(central);
    AdvPicture1->setObjectName(QStringLiteral("AdvPicture1"));
    AdvPicture1->setText(QStringLiteral("+"));
    setThemeIconAfterFirstFrame(*AdvPicture1, QStringLiteral("list-add"));
    AdvPicture1->setToolTip(QStringLiteral("Add a port"));
    AdvPicture1->setAutoRaise(true);
    tabRow->addWidget(tabs);
    tabRow->addWidget(AdvPicture1);
    tabRow->addStretch(1);
    outer->addLayout(tabRow);

    // The grid with the "Update" button beside the Firmware row.
    auto* gridRow = new QHBoxLayout;
    Grid = new ModuleGridTable(InitialRowCount, central);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->setFixedWidth(CaptionWidth + DataWidth + 2 * Grid->frameWidth() +
                        Grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    Grid->setMinimumHeight(InitialRowCount * RowHeight + 2 * Grid->frameWidth());
    Grid->installEventFilter(this);
    BitBtn2 = Grid->addWithUpdateButton(gridRow, central);
    gridRow->addStretch(1);
    outer->addLayout(gridRow, 1);

    // Over the grid: the firmware progress and the hidden identification button.
    progress = new QProgressBar(Grid);
    progress->setObjectName(QStringLiteral("progress"));
    progress->setRange(0, 100);
    progress->hide();
    BitBtn3 = new QPushButton(QStringLiteral("BitBtn3"), Grid);
    BitBtn3->setObjectName(QStringLiteral("BitBtn3"));
    BitBtn3->hide();

    // Field pictures and the buttons under the grid.
    auto* buttons = new QHBoxLayout;
    AdvPicture2 = new QToolButton(central);
    AdvPicture2->setObjectName(QStringLiteral("AdvPicture2"));
    AdvPicture2->setText(QStringLiteral("+"));
    setThemeIconAfterFirstFrame(*AdvPicture2, QStringLiteral("list-add"));
    AdvPicture2->setToolTip(QStringLiteral("Add a field"));
    AdvPicture3 = new QToolButton(central);
    AdvPicture3->setObjectName(QStringLiteral("AdvPicture3"));
    AdvPicture3->setText(QStringLiteral("-"));
    setThemeIconAfterFirstFrame(*AdvPicture3, QStringLiteral("list-remove"));
    AdvPicture3->setToolTip(QStringLiteral("Remove the field"));
    BitBtn1 = new QPushButton(QStringLiteral("Refresh"), central);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn4 = new QPushButton(QStringLiteral("Dump"), central);
    BitBtn4->setObjectName(QStringLiteral("BitBtn4"));
    VrPowerButton1 = new QPushButton(QStringLiteral("Auto-Refresh"), central);
    VrPowerButton1->setObjectName(QStringLiteral("VrPowerButton1"));
    VrPowerButton1->setCheckable(true);
    VrPowerButton1->setStyleSheet(QStringLiteral(
        "QPushButton { border: 1px solid #555; border-radius: 4px; padding: 3px 10px;"
        " background: #3a3a3a; color: #ddd; }"
        "QPushButton:checked { background: #2fb82f; color: white; border-color: #1d7a1d; }"));
    buttons->addWidget(AdvPicture2);
    buttons->addWidget(AdvPicture3);
    buttons->addSpacing(12);
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn4);
    buttons->addWidget(VrPowerButton1);
    buttons->addStretch(1);
    outer->addLayout(buttons);

    Timer1.setInterval(1000);
    connect(&Timer1, &QTimer::timeout, this, &Tfmain::Timer1Timer);

    connect(tabs, &QTabBar::currentChanged, this, [this](int i) {
        if (!filling_)
            tabsChange(i);
    });
    connect(AdvPicture1, &QToolButton::clicked, this, &Tfmain::AdvPicture1Click);
    connect(AdvPicture2, &QToolButton::clicked, this, &Tfmain::AdvPicture2Click);
    connect(AdvPicture3, &QToolButton::clicked, this, &Tfmain::AdvPicture3Click);
    connect(BitBtn1, &QPushButton::clicked, this, &Tfmain::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &Tfmain::BitBtn2Click);
    connect(BitBtn3, &QPushButton::clicked, this, &Tfmain::BitBtn3Click);
    connect(BitBtn4, &QPushButton::clicked, this, &Tfmain::BitBtn4Click);
    connect(VrPowerButton1, &QPushButton::toggled, this, &Tfmain::VrPowerButton1Click);
    // The edit is handled once the editor has closed.
    connect(Grid->delegate(), &ModuleGridDelegate::edited, this, &Tfmain::GridEditCellDone,
            Qt::QueuedConnection);
    connect(Grid, &ModuleGridTable::radioClicked, this, &Tfmain::GridRadioClick);

    logic_.ShowError = [this](const QString& text) { showError(text); };
    connect(&logic_, &HushboxLogic::tabsChanged, this, &Tfmain::fillTabs);
    connect(&logic_, &HushboxLogic::gridChanged, this, &Tfmain::showGrid);

    resize(430, 560);
    FormCreate();
}

Tfmain::~Tfmain() = default;

void Tfmain::setDialogs(TFNewField* newField, TFdarray* darray)
{
    newField_ = newField;
    darray_ = darray;
}

void Tfmain::FormCreate()
{
    logic_.CurrentSlot = -1;
    logic_.LoadFields();
    logic_.FillPortSlots();
    showGrid();
}

void Tfmain::showError(const QString& text)
{
    dialogs_.messageBox(this, text, Dialogs::applicationTitle(), mb::Ok | mb::IconError);
}

void Tfmain::fillTabs(const QStringList& names)
{
    filling_ = true;
    while (tabs->count() > 0)
        tabs->removeTab(0);
    for (const QString& n : names)
        tabs->addTab(n);
    filling_ = false;
}

void Tfmain::showGrid()
{
    filling_ = true;
    Grid->showRows(logic_.Grid, [this](int r) { return logic_.CanEditCell(r); });
    filling_ = false;
}

void Tfmain::tabsChange(int index)
{
    logic_.OpenPortSlot(index);
}

void Tfmain::Timer1Timer()
{
    logic_.Timer1Timer(Grid->editing());
}

void Tfmain::VrPowerButton1Click()
{
    if (VrPowerButton1->isChecked())
        Timer1.start();
    else
        Timer1.stop();
}

void Tfmain::BitBtn1Click()
{
    Timer1Timer();
}

void Tfmain::placeProgress()
{
    progress->setGeometry(4, RowHeight / 2, Grid->viewport()->width() - 8, RowHeight);
}

void Tfmain::BitBtn2Click()
{
    UpdateModuleFirmware(logic_.transactor(), dialogs_, this, progress, [this] { placeProgress(); });
}

void Tfmain::BitBtn3Click()
{
    dialogs_.show(this, QString::fromLatin1(logic_.Identification()));
}

void Tfmain::BitBtn4Click()
{
    if (!darray_)
        return;
    const bool running = Timer1.isActive();
    Timer1.stop();
    darray_->ShowArrayDump();
    if (running)
        Timer1.start();
}

void Tfmain::AdvPicture1Click()
{
    const QString choice = PickFromList(logic_.OtherPorts(), this);
    if (choice.isEmpty())
        return;
    logic_.AddPort(choice);
}

void Tfmain::AdvPicture2Click()
{
    if (!newField_)
        return;
    const QByteArray record = newField_->AskNewField();
    if (record.isEmpty())
        return;
    if (!logic_.AddField(record)) {
        showError(QStringLiteral(
            "A field is one, two or four bytes long: choose its size from the list."));
        return;
    }
    Timer1Timer();
}

void Tfmain::AdvPicture3Click()
{
    if (logic_.RemoveFieldAtRow(Grid->currentRow()))
        Timer1Timer();
}

void Tfmain::GridEditCellDone(int row)
{
    const QTableWidgetItem* item = Grid->item(row, 1);
    logic_.EditCellDone(row, item ? item->text() : QString());
}

void Tfmain::GridRadioClick(int row, int item)
{
    logic_.RadioClick(row, item);
}

bool Tfmain::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Grid && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete &&
        !Grid->editing()) {
        AdvPicture3Click();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void Tfmain::closeEvent(QCloseEvent* event)
{
    // A window with a transaction under way stays open until it is done,
    // then closes: no new refresh starts meanwhile, and the close is tried
    // again shortly. A refresh gives way at once (a silent module would
    // otherwise hold the window for all its unanswered requests); a firmware
    // image is sent to its end, as a half-sent one leaves the module without
    // a whole program.
    if (logic_.transactor().Busy || logic_.refreshRunning()) {
        event->ignore();
        Timer1.stop();
        if (logic_.refreshRunning() && !logic_.transactor().SendingFirmware())
            logic_.StopTalking();
        if (!closeRetry_) {
            closeRetry_ = true;
            QTimer::singleShot(100, this, [this] {
                closeRetry_ = false;
                close();
            });
        }
        return;
    }
    if (!closed_) {
        closed_ = true;
        Timer1.stop();
        logic_.ClosePortForExit();
        logic_.SaveFields();
    }
    event->accept();
}

}  // namespace qvn::hushbox
