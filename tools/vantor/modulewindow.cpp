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

using namespace modulegridview;

namespace {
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

    connect(slider, &QSlider::valueChanged, this, [this](int v) {
        if (slider->isSliderDown())
            showHint();
        emit changed(v);
    });
    connect(slider, &QSlider::sliderPressed, this, [this] { showHint(); });
    connect(slider, &QSlider::sliderReleased, this, [] { QToolTip::hideText(); });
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
    const QSignalBlocker block(slider);
    slider->setValue(position);
}

void TrackBar::showHint()
{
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
    Grid = new ModuleGridTable(panel::RowCount, this);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Grid->setFixedSize(CaptionWidth + DataWidth + 2 * Grid->frameWidth(),
                       panel::RowCount * RowHeight + 2 * Grid->frameWidth());
    // The name editor takes no more than fits a frame.
    Grid->delegate()->MaxLength = panel::MaxNameLength;
    // A refresh while the name is edited leaves the editor's text alone.
    Grid->KeepEditedRow = true;
    Grid->installEventFilter(this);
    Grid->viewport()->installEventFilter(this);
    BitBtn2 = Grid->addWithUpdateButton(gridRow, this);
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
        bar->hint = [this](int p) { return tb1GetTrackHint(p); };
        connect(bar, &TrackBar::changed, this, [this, bar] { tb1Change(bar); });
        bars->addWidget(label, line, 0);
        bars->addWidget(bar, line, 1);
        *d.bar = bar;
        *d.label = label;
        ++line;
    }
    outer->addLayout(bars);

    logic_.EditorOpen = [this] { return editorOpen(); };
    connect(&logic_, &ModulePanel::gridChanged, this, &Tfhushbox::showGrid);
    connect(&logic_, &ModulePanel::positionChanged, this, [this](int tag, int position) {
        if (TrackBar* b = trackBar(tag))
            b->setPositionQuietly(position);
    });
    // The edit is handled once the editor has closed.
    connect(Grid->delegate(), &ModuleGridDelegate::edited, this, &Tfhushbox::GridEditCellDone,
            Qt::QueuedConnection);
    connect(Grid, &ModuleGridTable::radioClicked, this, &Tfhushbox::GridRadioClick);
    connect(BitBtn2, &QPushButton::clicked, this, &Tfhushbox::BitBtn2Click);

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
    return Grid->editing();
}

void Tfhushbox::centreOnDesktop()
{
    QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QSize size = frameGeometry().size().expandedTo(sizeHint());
    move(area.center() - QPoint(size.width() / 2, size.height() / 2));
}

void Tfhushbox::ShowModulePanel()
{
    logic_.PanelShown();
    centreOnDesktop();
    exec();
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
    Grid->showRows(logic_.Grid, [this](int r) { return logic_.CanEditCell(r); });
}

void Tfhushbox::GridEditCellDone(int row)
{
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
    UpdateModuleFirmware(logic_.transactor(), dialogs_, this, progress);
}

bool Tfhushbox::eventFilter(QObject* watched, QEvent* event)
{
    // The mouse wheel does nothing in the grid.
    if ((watched == Grid || watched == Grid->viewport()) && event->type() == QEvent::Wheel)
        return true;
    return QDialog::eventFilter(watched, event);
}

}  // namespace qvn::vantor

