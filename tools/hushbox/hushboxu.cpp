/*
 * Builds the main window and forwards its events to a HushboxLogic that holds the state: tabs
 * select port slots, the table mirrors logic_.Grid row by row, and finished edits and radio clicks
 * go back by row number. The logic answers through tabsChanged and gridChanged, which rebuild the
 * tab bar and the table, and through ShowError, which opens the message box. A one-second timer,
 * running only while Auto-Refresh is checked, and the Refresh button go through the same tick
 * path. Closing waits until no transaction or refresh runs, then closes the port and saves the
 * field list once.
 */
#include "tools/hushbox/hushboxu.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/dialogs.h"
#include "tools/hushbox/darray.h"
#include "tools/hushbox/newfield.h"
#include "tools/hushbox/pdpick.h"

namespace qvn::hushbox {

namespace {
// Item data role holding the row's CellKind, which the delegate reads to decide how to draw.
constexpr int KindRole = Qt::UserRole + 1;
constexpr int CaptionWidth = 130;
constexpr int DataWidth = 200;
constexpr int RowHeight = 22;
}  // namespace

// The grid, telling whether a cell editor is open.
class GridTable : public QTableWidget {
public:
    using QTableWidget::QTableWidget;
    // True only while a cell editor is open; timer ticks and the Delete key check it.
    bool editing() const { return state() == QAbstractItemView::EditingState; }
};

bool editorOpen(QTableWidget* grid)
{
    // The cast holds for a table made as a GridTable, as Tfmain's constructor does.
    return static_cast<GridTable*>(grid)->editing();
}

// Draws level cells as a blue bar on white and reports finished edits.
class GridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        // Cells other than levels are drawn the usual way.
        if (index.data(KindRole).toInt() != int(CellKind::Progress)) {
            QStyledItemDelegate::paint(p, option, index);
            return;
        }
        // The text is clamped to 0..100; a text that is no number reads as 0.
        const int value = qBound(0, index.data().toString().toInt(), 100);
        const QRect r = option.rect.adjusted(2, 3, -2, -3);
        p->save();
        p->fillRect(r, Qt::white);
        // Example: value 37 in a 196-pixel-wide bar fills 72 pixels, by integer division.
        p->fillRect(QRect(r.left(), r.top(), r.width() * value / 100, r.height()),
                    QColor(0x1E, 0x5A, 0xD2));
        p->setPen(QColor(0x80, 0x80, 0x80));
        p->drawRect(r.adjusted(0, 0, -1, -1));
        // White text from 50 up, where the bar's middle is already blue.
        p->setPen(value >= 50 ? Qt::white : Qt::black);
        p->drawText(r, Qt::AlignCenter, QString::number(value));
        p->restore();
    }

    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override
    {
        // The new text is stored first, so whoever handles edited reads the edited value from the
        // item.
        QStyledItemDelegate::setModelData(editor, model, index);
        emit edited(index.row());
    }

signals:
    void edited(int row) const;
};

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
    // Placeholder tabs, replaced when the logic's first tabsChanged arrives during FormCreate.
    tabs->addTab(QStringLiteral("One"));
    tabs->addTab(QStringLiteral("Two"));
    AdvPicture1 = new QToolButton(central);
    AdvPicture1->setObjectName(QStringLiteral("AdvPicture1"));
    AdvPicture1->setIcon(QIcon::fromTheme(QStringLiteral("list-add")));
    AdvPicture1->setText(QStringLiteral("+"));
    AdvPicture1->setToolTip(QStringLiteral("Add a port"));
    AdvPicture1->setAutoRaise(true);
    tabRow->addWidget(tabs);
    tabRow->addWidget(AdvPicture1);
    tabRow->addStretch(1);
    outer->addLayout(tabRow);

    // The grid with the "Update" button beside the Firmware row.
    auto* gridRow = new QHBoxLayout;
    Grid = new GridTable(InitialRowCount, 2, central);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->horizontalHeader()->hide();
    Grid->verticalHeader()->hide();
    Grid->setColumnWidth(0, CaptionWidth);
    Grid->setColumnWidth(1, DataWidth);
    Grid->verticalHeader()->setDefaultSectionSize(RowHeight);
    Grid->verticalHeader()->setMinimumSectionSize(RowHeight);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    // Any key starts an edit, which is why eventFilter catches Delete before the table sees it.
    Grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                          QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    // Wide enough for both columns, the frame on each side and a vertical scroll bar.
    Grid->setFixedWidth(CaptionWidth + DataWidth + 2 * Grid->frameWidth() +
                        Grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    Grid->setMinimumHeight(InitialRowCount * RowHeight + 2 * Grid->frameWidth());
    delegate_ = new GridDelegate(Grid);
    Grid->setItemDelegate(delegate_);
    Grid->installEventFilter(this);
    gridRow->addWidget(Grid);
    auto* side = new QVBoxLayout;
    side->setSpacing(0);
    // Moves the Update button one row down, beside the table's second row.
    side->addSpacing(RowHeight + Grid->frameWidth());
    BitBtn2 = new QPushButton(QStringLiteral("Update"), central);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setFixedHeight(RowHeight);
    side->addWidget(BitBtn2);
    side->addStretch(1);
    gridRow->addLayout(side);
    gridRow->addStretch(1);
    outer->addLayout(gridRow, 1);

    // Over the grid: the firmware progress and the hidden identification button.
    progress = new QProgressBar(Grid);
    progress->setObjectName(QStringLiteral("progress"));
    progress->setRange(0, 100);
    progress->hide();
    // Never shown here; its click shows the module's identification.
    BitBtn3 = new QPushButton(QStringLiteral("BitBtn3"), Grid);
    BitBtn3->setObjectName(QStringLiteral("BitBtn3"));
    BitBtn3->hide();

    // Field pictures and the buttons under the grid.
    auto* buttons = new QHBoxLayout;
    AdvPicture2 = new QToolButton(central);
    AdvPicture2->setObjectName(QStringLiteral("AdvPicture2"));
    AdvPicture2->setIcon(QIcon::fromTheme(QStringLiteral("list-add")));
    AdvPicture2->setText(QStringLiteral("+"));
    AdvPicture2->setToolTip(QStringLiteral("Add a field"));
    AdvPicture3 = new QToolButton(central);
    AdvPicture3->setObjectName(QStringLiteral("AdvPicture3"));
    AdvPicture3->setIcon(QIcon::fromTheme(QStringLiteral("list-remove")));
    AdvPicture3->setText(QStringLiteral("-"));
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

    // The timer starts only when Auto-Refresh is checked.
    Timer1.setInterval(1000);
    connect(&Timer1, &QTimer::timeout, this, &Tfmain::Timer1Timer);

    connect(tabs, &QTabBar::currentChanged, this, [this](int i) {
        // Tab changes caused by fillTabs rebuilding the bar are ignored; the logic opens slot 0
        // itself after emitting the names.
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
    connect(delegate_, &GridDelegate::edited, this, &Tfmain::GridEditCellDone,
            Qt::QueuedConnection);

    // Errors from the logic go to the same box as this window's own.
    logic_.ShowError = [this](const QString& text) { showError(text); };
    connect(&logic_, &HushboxLogic::tabsChanged, this, &Tfmain::fillTabs);
    connect(&logic_, &HushboxLogic::gridChanged, this, &Tfmain::showGrid);

    resize(430, 560);
    // Called last, once every signal is connected, so the first tabsChanged and gridChanged reach
    // this window.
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
    // Fields are loaded before the ports, so the first port opened is refreshed with the whole
    // list.
    logic_.LoadFields();
    logic_.FillPortSlots();
    // Shows the table even when no port was found and no refresh ran.
    showGrid();
}

void Tfmain::showError(const QString& text)
{
    dialogs_.messageBox(this, text, Dialogs::applicationTitle(), mb::Ok | mb::IconError);
}

void Tfmain::fillTabs(const QStringList& names)
{
    // Removing and adding tabs changes the current index; filling_ keeps that from opening ports.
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
    const QList<GridRow>& rows = logic_.Grid;
    // The table grows with the logic's grid but never shrinks; rows past the grid's end get an
    // empty default row.
    if (Grid->rowCount() < rows.size())
        Grid->setRowCount(int(rows.size()));
    for (int r = 0; r < Grid->rowCount(); ++r) {
        const GridRow row = rows.value(r);
        auto* cap = new QTableWidgetItem(row.caption);
        // Captions are only enabled: they cannot be selected or edited.
        cap->setFlags(Qt::ItemIsEnabled);
        cap->setBackground(palette().window());
        Grid->setItem(r, 0, cap);

        auto* item = new QTableWidgetItem;
        item->setData(KindRole, int(row.kind));
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        // Only text and level cells become editable, and only where the logic allows; a check cell
        // shows its state without being editable here.
        const bool editable = logic_.CanEditCell(r);
        switch (row.kind) {
        case CellKind::Text:
        case CellKind::Progress:
            item->setText(row.text);
            if (editable)
                flags |= Qt::ItemIsEditable;
            break;
        case CellKind::Check:
            item->setCheckState(row.checked ? Qt::Checked : Qt::Unchecked);
            break;
        case CellKind::Radio:
            break;
        }
        item->setFlags(flags);
        Grid->setItem(r, 1, item);

        if (row.kind != CellKind::Radio) {
            if (Grid->cellWidget(r, 1))
                Grid->removeCellWidget(r, 1);
            continue;
        }
        // Radio cells: one button per item, the selected one checked.
        auto* cell = Grid->cellWidget(r, 1);
        // The button row is rebuilt only when its items differ, so an unchanged cell keeps its
        // widget and connection.
        if (!cell || cell->property("items").toStringList() != row.items) {
            cell = new QWidget;
            cell->setProperty("items", row.items);
            auto* lay = new QHBoxLayout(cell);
            lay->setContentsMargins(4, 0, 4, 0);
            auto* group = new QButtonGroup(cell);
            for (int i = 0; i < row.items.size(); ++i) {
                auto* b = new QRadioButton(row.items[i], cell);
                group->addButton(b, i);
                lay->addWidget(b);
            }
            lay->addStretch(1);
            // r is fixed when the widget is made; a click reports that row and the button's index
            // as the item.
            connect(group, &QButtonGroup::idClicked, this,
                    [this, r](int id) { GridRadioClick(r, id); });
            Grid->setCellWidget(r, 1, cell);
        }
        const QList<QRadioButton*> radios = cell->findChildren<QRadioButton*>();
        for (int i = 0; i < radios.size(); ++i) {
            // Setting the check from the grid emits nothing from the button.
            const QSignalBlocker block(radios[i]);
            radios[i]->setChecked(i == row.selected);
        }
    }
    filling_ = false;
}

void Tfmain::tabsChange(int index)
{
    logic_.OpenPortSlot(index);
}

void Tfmain::Timer1Timer()
{
    // Hands the logic the tick together with whether a cell editor is open.
    logic_.Timer1Timer(editorOpen(Grid));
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
    // Refresh takes the same path as a timer tick.
    Timer1Timer();
}

void Tfmain::placeProgress()
{
    // Half a row down, spanning the viewport's width less 4 pixels on each side.
    progress->setGeometry(4, RowHeight / 2, Grid->viewport()->width() - 8, RowHeight);
}

void Tfmain::BitBtn2Click()
{
    // A click handled while an image is being sent starts no second one.
    if (logic_.transactor().SendingFirmware())
        return;
    // A cancelled file dialog gives an empty name and nothing is sent.
    const QString file = dialogs_.openFileName(this, QString(), QString(), QString());
    if (file.isEmpty())
        return;
    placeProgress();
    // The callbacks move the bar and show or hide it; a non-empty result is the error text.
    const QString error = logic_.transactor().SendFirmwareFile(
        file, [this](int p) { progress->setValue(p); },
        [this](bool shown) { progress->setVisible(shown); });
    if (!error.isEmpty())
        showError(error);
}

void Tfmain::BitBtn3Click()
{
    // The reply bytes are shown as Latin-1 text.
    dialogs_.show(this, QString::fromLatin1(logic_.Identification()));
}

void Tfmain::BitBtn4Click()
{
    if (!darray_)
        return;
    // The timer pauses while the dump is on screen and resumes only if it was running before.
    const bool running = Timer1.isActive();
    Timer1.stop();
    darray_->ShowArrayDump();
    if (running)
        Timer1.start();
}

void Tfmain::AdvPicture1Click()
{
    // An empty choice, such as a cancelled chooser, adds nothing.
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
    // A record that makes no field is dropped without a message; the tick refreshes either way.
    logic_.AddField(record);
    Timer1Timer();
}

void Tfmain::AdvPicture3Click()
{
    // currentRow is -1 when no row is current, which removes nothing.
    if (logic_.RemoveFieldAtRow(Grid->currentRow()))
        Timer1Timer();
}

void Tfmain::GridEditCellDone(int row)
{
    const QTableWidgetItem* item = Grid->item(row, 1);
    // A row without a data item passes an empty text.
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
        !editorOpen(Grid)) {
        // Delete removes the current row's field only while no editor is open; the key is consumed
        // so it starts no edit.
        AdvPicture3Click();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void Tfmain::closeEvent(QCloseEvent* event)
{
    // A window with a transaction under way stays open until it is done,
    // then closes: no new refresh starts meanwhile, and the close is tried
    // again shortly (an automatic refresh of a silent module would otherwise
    // leave hardly a moment in which a close could get through).
    if (logic_.transactor().Busy || logic_.RefreshingFlag) {
        // Ignored while a transaction or refresh runs; closeRetry_ keeps at most one retry
        // pending.
        event->ignore();
        Timer1.stop();
        if (!closeRetry_) {
            closeRetry_ = true;
            QTimer::singleShot(100, this, [this] {
                closeRetry_ = false;
                close();
            });
        }
        return;
    }
    // closed_ makes the port close and the save happen once, however often close is tried.
    if (!closed_) {
        closed_ = true;
        Timer1.stop();
        logic_.ClosePortForExit();
        logic_.SaveFields();
    }
    event->accept();
}

}  // namespace qvn::hushbox

#include "hushboxu.moc"
