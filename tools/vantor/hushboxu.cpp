/*
 * Builds the module panel dialog: a two-column grid of captions and values, an Update button
 * beside the grid's second row, a firmware progress bar laid over the grid, and three track bars.
 * The row data belong to the ModulePanel logic object. Its gridChanged signal redraws the grid,
 * and positionChanged moves a bar without making it report back. User actions flow the other way:
 * a finished cell edit reaches EditCellDone through a queued connection, a radio click reaches
 * RadioClick, and a bar move reaches tbChange with the bar's tag. ShowModulePanel tells the logic
 * that the panel is shown, centres the panel and runs it modally.
 */
#include "tools/vantor/hushboxu.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCursor>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "platform/dialogs.h"

namespace qvn::vantor {

namespace {
// Fixed sizes of the grid, in pixels.
constexpr int CaptionWidth = 130;
constexpr int DataWidth = 200;
constexpr int RowHeight = 22;
// The track bars' single step, page step and arrow-button step.
constexpr int TrackStep = 8;

// The grid, telling whether a cell editor is open.
class PanelGrid : public QTableWidget {
public:
    using QTableWidget::QTableWidget;
    // True while a cell editor is open in the view.
    bool editing() const { return state() == QAbstractItemView::EditingState; }
};
}  // namespace

// Reports finished edits; the name editor takes no more than fits a frame.
class PanelDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override
    {
        // Only a line edit is limited to the name length; any other editor is returned unchanged.
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto* line = qobject_cast<QLineEdit*>(editor))
            line->setMaxLength(panel::MaxNameLength);
        return editor;
    }

    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override
    {
        QStyledItemDelegate::setModelData(editor, model, index);
        // The signal is emitted after the text is stored. The panel receives it through a queued
        // connection, so its handler runs once the editor has closed.
        emit edited(index.row());
    }

signals:
    void edited(int row) const;
};

// ---------------------------------------------------------------- track bar

TrackBar::TrackBar(int tag, QWidget* parent) : QWidget(parent), Tag(tag)
{
    // The layout is the left arrow, then the slider taking the spare width, then the right arrow.
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(2);
    down = new QToolButton(this);
    down->setArrowType(Qt::LeftArrow);
    // With auto-repeat, holding an arrow keeps stepping the slider.
    down->setAutoRepeat(true);
    up = new QToolButton(this);
    up->setArrowType(Qt::RightArrow);
    up->setAutoRepeat(true);
    slider = new QSlider(Qt::Horizontal, this);
    slider->setRange(0, panel::TrackMax);
    slider->setSingleStep(TrackStep);
    slider->setPageStep(TrackStep);
    lay->addWidget(down);
    lay->addWidget(slider, 1);
    lay->addWidget(up);

    connect(slider, &QSlider::valueChanged, this, [this](int v) {
        // The hint follows the value only while the slider is being dragged. changed is emitted
        // for every value change, from arrows and keys as well.
        if (slider->isSliderDown())
            showHint();
        emit changed(v);
    });
    connect(slider, &QSlider::sliderPressed, this, [this] { showHint(); });
    connect(slider, &QSlider::sliderReleased, this, [] { QToolTip::hideText(); });
    // The arrows move by one TrackStep, and QSlider clamps the result to its range: from 4, the
    // left arrow gives -4, which becomes 0.
    connect(down, &QToolButton::clicked, this,
            [this] { slider->setValue(slider->value() - TrackStep); });
    connect(up, &QToolButton::clicked, this,
            [this] { slider->setValue(slider->value() + TrackStep); });
}

int TrackBar::position() const
{
    return slider->value();
}

void TrackBar::setPositionQuietly(int position)
{
    // With the slider's signals blocked, a position set by the logic emits no changed and shows no
    // hint, so the logic is not told about its own value.
    const QSignalBlocker block(slider);
    slider->setValue(position);
}

void TrackBar::showHint()
{
    // A bar without a hint function shows nothing, and an empty hint text shows no tooltip either.
    if (!hint)
        return;
    const QString text = hint(slider->value());
    if (!text.isEmpty())
        QToolTip::showText(QCursor::pos(), text, slider);
}

// ---------------------------------------------------------------- panel

Tfhushbox::Tfhushbox(ModuleTransactor& transactor, Dialogs& dialogs, QWidget* parent)
    : QDialog(parent), dialogs_(dialogs), logic_(transactor)
{
    setObjectName(QStringLiteral("fhushbox"));
    setWindowTitle(QStringLiteral("CalmVoice(r)"));
    setModal(true);

    auto* outer = new QVBoxLayout(this);

    // The grid with the "Update" button beside the Firmware row.
    auto* gridRow = new QHBoxLayout;
    // The grid is made as a PanelGrid so that editorOpen can ask whether an editor is open.
    auto* grid = new PanelGrid(panel::RowCount, 2, this);
    Grid = grid;
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->horizontalHeader()->hide();
    Grid->verticalHeader()->hide();
    Grid->setColumnWidth(0, CaptionWidth);
    Grid->setColumnWidth(1, DataWidth);
    Grid->verticalHeader()->setMinimumSectionSize(RowHeight);
    Grid->verticalHeader()->setDefaultSectionSize(RowHeight);
    Grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                          QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    // The size is exactly both columns and all rows plus the frame; with both scroll bars off,
    // every row shows at once. For example, the width is 330 plus twice the frame width.
    Grid->setFixedSize(CaptionWidth + DataWidth + 2 * Grid->frameWidth(),
                       panel::RowCount * RowHeight + 2 * Grid->frameWidth());
    auto* delegate = new PanelDelegate(Grid);
    Grid->setItemDelegate(delegate);
    // Wheel events are filtered on both the grid and its viewport; see eventFilter.
    Grid->installEventFilter(this);
    Grid->viewport()->installEventFilter(this);
    gridRow->addWidget(Grid);
    auto* side = new QVBoxLayout;
    side->setSpacing(0);
    // One row height plus the frame moves the Update button down beside the grid's second row.
    side->addSpacing(RowHeight + Grid->frameWidth());
    BitBtn2 = new QPushButton(QStringLiteral("Update"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setFixedHeight(RowHeight);
    side->addWidget(BitBtn2);
    side->addStretch(1);
    gridRow->addLayout(side);
    outer->addLayout(gridRow);

    // Over the grid: the firmware progress.
    progress = new QProgressBar(Grid);
    progress->setObjectName(QStringLiteral("progress"));
    progress->setRange(0, 100);
    progress->setGeometry(4, RowHeight / 2, CaptionWidth + DataWidth - 8, RowHeight);
    progress->hide();

    // The level track bars, each with a bold label.
    auto* bars = new QGridLayout;
    bars->setColumnStretch(1, 1);
    const struct {
        int tag;
        const char* caption;
        TrackBar** bar;
        QLabel** label;
        const char* name;
    } defs[] = {{panel::FilterTag, "Filter:", &tb1, &tb1Label, "tb1"},
                {panel::ToneTag, "Tone:", &tb2, &tb2Label, "tb2"},
                {panel::VolumeTag, "Volume:", &tb3, &tb3Label, "tb3"}};
    int line = 0;
    for (const auto& d : defs) {
        auto* label = new QLabel(QString::fromLatin1(d.caption), this);
        QFont f = label->font();
        f.setBold(true);
        label->setFont(f);
        auto* bar = new TrackBar(d.tag, this);
        bar->setObjectName(QString::fromLatin1(d.name));
        // All three bars use the same hint function.
        bar->hint = [this](int p) { return tb1GetTrackHint(p); };
        // The lambda captures the bar, so tb1Change can read that bar's tag and position.
        connect(bar, &TrackBar::changed, this, [this, bar] { tb1Change(bar); });
        bars->addWidget(label, line, 0);
        bars->addWidget(bar, line, 1);
        *d.bar = bar;
        *d.label = label;
        ++line;
    }
    outer->addLayout(bars);

    // The logic asks this callback whether a cell editor is open.
    logic_.EditorOpen = [this] { return editorOpen(); };
    connect(&logic_, &ModulePanel::gridChanged, this, &Tfhushbox::showGrid);
    connect(&logic_, &ModulePanel::positionChanged, this, [this](int tag, int position) {
        if (TrackBar* b = trackBar(tag))
            b->setPositionQuietly(position);
    });
    // The edit is handled once the editor has closed.
    connect(delegate, &PanelDelegate::edited, this, &Tfhushbox::GridEditCellDone,
            Qt::QueuedConnection);
    connect(BitBtn2, &QPushButton::clicked, this, &Tfhushbox::BitBtn2Click);

    // FormCreate sets the logic's rebuild flag; the grid is then drawn once and the dialog is
    // sized to its contents.
    FormCreate();
    showGrid();
    adjustSize();
}

void Tfhushbox::FormCreate()
{
    logic_.RebuildFlag = true;
}

TrackBar* Tfhushbox::trackBar(int tag) const
{
    // An unknown tag gives null, so a positionChanged with that tag moves no bar.
    switch (tag) {
    case panel::FilterTag:
        return tb1;
    case panel::ToneTag:
        return tb2;
    case panel::VolumeTag:
        return tb3;
    default:
        return nullptr;
    }
}

bool Tfhushbox::editorOpen() const
{
    // The cast holds because the constructor creates Grid as a PanelGrid.
    return static_cast<const PanelGrid*>(Grid)->editing();
}

void Tfhushbox::centreOnDesktop()
{
    // The panel is centred on its parent's screen, or on the primary screen when it has no parent;
    // with no screen it stays where it is.
    QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // The frame size is widened to at least the size hint, because before the first show the frame
    // can be smaller than the panel will be. Example: an area centred at (683,384) and a 400x300
    // panel give the position (483,234).
    const QSize size = frameGeometry().size().expandedTo(sizeHint());
    move(area.center() - QPoint(size.width() / 2, size.height() / 2));
}

void Tfhushbox::ShowModulePanel()
{
    logic_.PanelShown();
    centreOnDesktop();
    exec();
    // PanelClosed runs once exec returns; closing the dialog also reaches PanelClosed through
    // done.
    logic_.PanelClosed();
}

void Tfhushbox::done(int result)
{
    FormClose();
    QDialog::done(result);
}

void Tfhushbox::FormClose()
{
    logic_.PanelClosed();
}

void Tfhushbox::showGrid()
{
    const QList<PanelRow>& rows = logic_.Grid;
    for (int r = 0; r < Grid->rowCount(); ++r) {
        // value() gives a default row when the logic holds fewer rows than the grid.
        const PanelRow row = rows.value(r);
        // A cell being edited keeps its editor's text.
        if (editorOpen() && Grid->currentRow() == r)
            continue;
        // Captions can be neither selected nor edited, and they take the window's background.
        auto* cap = new QTableWidgetItem(row.caption);
        cap->setFlags(Qt::ItemIsEnabled);
        cap->setBackground(palette().window());
        Grid->setItem(r, 0, cap);

        auto* item = new QTableWidgetItem;
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        switch (row.kind) {
        case PanelCell::Text:
            item->setText(row.text);
            // A text cell is editable only when the logic allows that row.
            if (logic_.CanEditCell(r))
                flags |= Qt::ItemIsEditable;
            break;
        case PanelCell::Check:
            item->setCheckState(row.checked ? Qt::Checked : Qt::Unchecked);
            break;
        case PanelCell::Radio:
            break;
        }
        item->setFlags(flags);
        Grid->setItem(r, 1, item);

        // A row that is not a radio row drops any radio widget a former kind of row left in the
        // cell.
        if (row.kind != PanelCell::Radio) {
            if (Grid->cellWidget(r, 1))
                Grid->removeCellWidget(r, 1);
            continue;
        }
        // Radio cells: one button per item, the selected one checked.
        QWidget* cell = Grid->cellWidget(r, 1);
        // The button row is rebuilt only when the item texts differ from those stored in the
        // "items" property; otherwise the existing buttons are kept.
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
            // The button id is the item's index, so the click reports which item was chosen.
            connect(group, &QButtonGroup::idClicked, this,
                    [this, r](int id) { GridRadioClick(r, id); });
            Grid->setCellWidget(r, 1, cell);
        }
        const QList<QRadioButton*> radios = cell->findChildren<QRadioButton*>();
        for (int i = 0; i < radios.size(); ++i) {
            // Checking a button from code is kept from reporting anything; only the selected index
            // is checked.
            const QSignalBlocker block(radios[i]);
            radios[i]->setChecked(i == row.selected);
        }
    }
}

void Tfhushbox::GridEditCellDone(int row)
{
    // A missing item is passed on as empty text.
    const QTableWidgetItem* item = Grid->item(row, 1);
    logic_.EditCellDone(row, item ? item->text() : QString());
}

void Tfhushbox::GridRadioClick(int row, int item)
{
    logic_.RadioClick(row, item);
}

void Tfhushbox::tb1Change(TrackBar* sender)
{
    logic_.tbChange(sender->Tag, sender->position());
}

QString Tfhushbox::tb1GetTrackHint(int position) const
{
    return ModulePanel::TrackHint(position);
}

void Tfhushbox::BitBtn2Click()
{
    // A click handled while an image is being sent starts no second one.
    if (logic_.transactor().SendingFirmware())
        return;
    // An empty file name means the user cancelled, and nothing is sent.
    const QString file = dialogs_.openFileName(this, QString(), QString(), QString());
    if (file.isEmpty())
        return;
    // The callbacks move the progress bar and show or hide it. When it is shown, it is raised
    // above the grid's cell widgets.
    const QString error = logic_.transactor().SendFirmwareFile(
        file, [this](int p) { progress->setValue(p); },
        [this](bool shown) {
            progress->setVisible(shown);
            if (shown)
                progress->raise();
        });
    // Any error text returned is shown as an error box.
    if (!error.isEmpty())
        dialogs_.messageBox(this, error, Dialogs::applicationTitle(), mb::Ok | mb::IconError);
}

bool Tfhushbox::eventFilter(QObject* watched, QEvent* event)
{
    // The mouse wheel does nothing in the grid.
    if ((watched == Grid || watched == Grid->viewport()) && event->type() == QEvent::Wheel)
        return true;
    // Every other event goes on to QDialog's handling.
    return QDialog::eventFilter(watched, event);
}

}  // namespace qvn::vantor

#include "hushboxu.moc"
