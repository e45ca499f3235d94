/*
 * Builds the modal dialog for the module panel and connects it both ways to a ModulePanel that
 * holds the logic. User actions go to the ModulePanel: grid edits and radio clicks go to the
 * logic, and track bar moves go to tbChange. The logic's gridChanged and positionChanged signals
 * redraw the table and move the bars. ShowModulePanel calls PanelShown, runs the dialog's own
 * event loop while the logic's timers refresh and write levels, then calls PanelClosed. done()
 * also calls PanelClosed, so the timers stop as soon as the dialog closes.
 */
#include "tools/vantor/modulewindow.h"

#include <QApplication>
#include <QCursor>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTableWidget>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "platform/dialogs.h"

namespace qvn::vantor {

namespace {
// One step for the arrow buttons, the single step and the page step. For example, an up click at
// 250 asks for 258, and QSlider clamps it to 255.
constexpr int TrackStep = 8;
}  // namespace

// ---------------------------------------------------------------- track bar

TrackBar::TrackBar(int tag, QWidget* parent) : QWidget(parent), Tag(tag)
{
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(2);
    down = new QToolButton(this);
    down->setArrowType(Qt::LeftArrow);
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

    // valueChanged fires for drags, steps, arrow clicks and programmatic sets that are not
    // blocked. The hint is shown only while the handle is held down.
    connect(slider, &QSlider::valueChanged, this, [this](int v) {
        if (slider->isSliderDown())
            showHint();
        emit changed(v);
    });
    connect(slider, &QSlider::sliderPressed, this, [this] { showHint(); });
    connect(slider, &QSlider::sliderReleased, this, [] { QToolTip::hideText(); });
    // Both buttons auto-repeat, so holding one moves the bar 8 for each repeat.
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
    // Blocking the slider keeps valueChanged, and so changed() and trackBarChange, from running. A
    // position that a refresh has already given to the logic is therefore not passed in again.
    const QSignalBlocker block(slider);
    slider->setValue(position);
}

void TrackBar::showHint()
{
    // With no hint function, or with empty hint text, no tooltip is shown.
    if (!hint)
        return;
    const QString text = hint(slider->value());
    if (!text.isEmpty())
        QToolTip::showText(QCursor::pos(), text, slider);
}

// ---------------------------------------------------------------- panel

ModuleWindow::ModuleWindow(ModuleTransactor& transactor, Dialogs& dialogs, QWidget* parent)
    : QDialog(parent), dialogs_(dialogs), logic_(transactor)
{
    setObjectName(QStringLiteral("fhushbox"));
    setWindowTitle(QStringLiteral("CalmVoice(r)"));
    setModal(true);

    auto* outer = new QVBoxLayout(this);

    // The grid with the "Update" button beside the Firmware row.
    auto* gridRow = new QHBoxLayout;
    Grid = new ModuleGridTable(panel::RowCount, this);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The table takes the width its cells need; every row shows.
    Grid->setFixedHeight(Grid->heightForRows(panel::RowCount));
    // The name editor takes no more than fits a frame.
    Grid->delegate()->MaxLength = panel::MaxNameLength;
    // A refresh while the name is edited leaves the editor's text alone.
    Grid->KeepEditedRow = true;
    // The viewport receives the mouse events, so the wheel filter must be on both the table and
    // its viewport.
    Grid->installEventFilter(this);
    Grid->viewport()->installEventFilter(this);
    updateButton = Grid->addWithUpdateButton(gridRow, this);
    outer->addLayout(gridRow);

    // Over the grid: the firmware progress.
    progress = new QProgressBar(Grid);
    progress->setObjectName(QStringLiteral("progress"));
    progress->setRange(0, 100);
    // The progress bar sits over the grid, sized from the grid's width and line height. It stays
    // hidden until UpdateModuleFirmware uses it.
    placeProgress();
    progress->hide();

    // The level track bars, each with a bold label.
    auto* bars = new QGridLayout;
    bars->setColumnStretch(1, 1);
    // Each entry gives a bar's tag, caption and object name, plus the members that the loop fills
    // through the pointers.
    const struct {
        int tag;
        const char* caption;
        TrackBar** bar;
        QLabel** label;
        const char* name;
    } defs[] = {{panel::FilterTag, "Filter:", &filterBar, &filterLabel, "tb1"},
                {panel::ToneTag, "Tone:", &toneBar, &toneLabel, "tb2"},
                {panel::VolumeTag, "Volume:", &volumeBar, &volumeLabel, "tb3"}};
    int line = 0;
    for (const auto& d : defs) {
        auto* label = new QLabel(QString::fromLatin1(d.caption), this);
        QFont f = label->font();
        f.setBold(true);
        label->setFont(f);
        auto* bar = new TrackBar(d.tag, this);
        bar->setObjectName(QString::fromLatin1(d.name));
        bar->hint = [this](int p) { return trackBarHint(p); };
        // Reads the bar's current position through the captured pointer instead of the signal's
        // argument.
        connect(bar, &TrackBar::changed, this, [this, bar] { trackBarChange(bar); });
        bars->addWidget(label, line, 0);
        bars->addWidget(bar, line, 1);
        *d.bar = bar;
        *d.label = label;
        ++line;
    }
    outer->addLayout(bars);

    // Lets refreshTick skip a refresh while the name editor is open.
    logic_.EditorOpen = [this] { return editorOpen(); };
    connect(&logic_, &ModulePanel::gridChanged, this, &ModuleWindow::showGrid);
    connect(&logic_, &ModulePanel::positionChanged, this, [this](int tag, int position) {
        if (TrackBar* b = trackBar(tag))
            b->setPositionQuietly(position);
    });
    // The edit is handled once the editor has closed.
    connect(Grid->delegate(), &ModuleGridDelegate::edited, this, &ModuleWindow::GridEditCellDone,
            Qt::QueuedConnection);
    connect(Grid, &ModuleGridTable::radioClicked, this, &ModuleWindow::GridRadioClick);
    connect(updateButton, &QPushButton::clicked, this, &ModuleWindow::updateClick);

    // Marks the grid for a rebuild and draws it once before the first refresh.
    FormCreate();
    showGrid();
    adjustSize();
}

void ModuleWindow::FormCreate()
{
    logic_.RebuildFlag = true;
}

TrackBar* ModuleWindow::trackBar(int tag) const
{
    switch (tag) {
    case panel::FilterTag:
        return filterBar;
    case panel::ToneTag:
        return toneBar;
    case panel::VolumeTag:
        return volumeBar;
    default:
        return nullptr;
    }
}

bool ModuleWindow::editorOpen() const
{
    return Grid->editing();
}

void ModuleWindow::centreOnDesktop()
{
    // Uses the parent's screen if there is a parent, otherwise the primary screen. With neither,
    // the dialog is not moved.
    QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // Before the dialog is first shown, its frame may be smaller than it will be, so the size is
    // at least sizeHint. For example, a 1920x1080 area and a 400x300 size give a top-left of
    // (760,390).
    const QSize size = frameGeometry().size().expandedTo(sizeHint());
    move(area.center() - QPoint(size.width() / 2, size.height() / 2));
}

void ModuleWindow::ShowModulePanel()
{
    // exec() blocks here until the dialog closes. done() has already called PanelClosed by then,
    // and the second call only stops the stopped timers and clears the flags again.
    logic_.PanelShown();
    centreOnDesktop();
    exec();
    logic_.PanelClosed();
}

void ModuleWindow::done(int result)
{
    // Stops both timers and drops levels not yet written before the event loop of exec() ends.
    FormClose();
    QDialog::done(result);
}

void ModuleWindow::FormClose()
{
    logic_.PanelClosed();
}

void ModuleWindow::showGrid()
{
    Grid->showRows(logic_.Grid, [this](int r) { return logic_.CanEditCell(r); });
}

void ModuleWindow::GridEditCellDone(int row)
{
    // The editable text is in column 1. A missing item gives empty text, and EditCellDone ignores
    // rows other than the name row.
    const QTableWidgetItem* item = Grid->item(row, 1);
    logic_.EditCellDone(row, item ? item->text() : QString());
}

void ModuleWindow::GridRadioClick(int row, int item)
{
    logic_.RadioClick(row, item);
}

void ModuleWindow::trackBarChange(TrackBar* sender)
{
    logic_.tbChange(sender->Tag, sender->position());
}

QString ModuleWindow::trackBarHint(int position) const
{
    return ModulePanel::TrackHint(position);
}

void ModuleWindow::placeProgress()
{
    // The bar starts 4 px in and half a line down, is one line tall, and leaves 4 px on each side
    // inside the frame. For example, a width of 300, a frame of 1 and a line of 20 give
    // (4,10,290,20).
    const int line = Grid->lineHeight();
    progress->setGeometry(4, line / 2, Grid->width() - 2 * Grid->frameWidth() - 8, line);
}

void ModuleWindow::updateClick()
{
    // placeProgress is passed so the update can re-place the bar while it runs.
    UpdateModuleFirmware(logic_.transactor(), dialogs_, this, progress, [this] { placeProgress(); });
}

bool ModuleWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The mouse wheel does nothing in the grid.
    if ((watched == Grid || watched == Grid->viewport()) && event->type() == QEvent::Wheel)
        return true;
    // Returning true above swallows the wheel event, so the grid never scrolls by wheel. All other
    // events go on to the dialog.
    return QDialog::eventFilter(watched, event);
}

}  // namespace qvn::vantor

