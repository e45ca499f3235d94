/*
 * The "Volume" dialog's widgets, wired to a VolumeModel that does all talking to the mixer. The
 * model's signals flow one way into the widgets: linesListed refills a combo and its bar,
 * levelRead moves a bar, defaultRead swaps a side's button and mark, and statusChanged shows the
 * server's trouble. User moves of a bar only set a pending flag; a 250 ms timer writes at most one
 * pending level per tick and otherwise polls every fourth tick. The namespace-level flags and
 * counter outlast a single window, and the order is construct, Prepare, then exec, as
 * ShowVolumeForm does.
 */
#include "diagnostics/sound/volumewindow.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTimer>

#include "diagnostics/sound/audiotestwindow.h"
#include "platform/mixer/soundmixer.h"
#include "platform/widgets/devicecombo.h"

namespace qvn::caldera {

// False until the input side is listed, which the model does after the output side; Timer1Timer
// does nothing while it is false.
bool VolumeFormReady = false;
bool InputLevelPending = false;
bool OutputLevelPending = false;
// Counts idle ticks only; wrapping past 2^32 keeps the every-fourth rhythm, since 2^32 is a
// multiple of 4.
quint32 LevelTickCount = 0;

bool IsDefaultSoundDevice(SoundMixer& mixer, const QString& id, QChar kind)
{
    // kind 'I' asks for the input default, any other letter the output; the empty-id test keeps an
    // unset default from matching no line.
    return !id.isEmpty() && mixer.defaultDevice(kind == QLatin1Char('I')) == id;
}

void SetDefaultSoundDevice(SoundMixer& mixer, const QString& id, QChar kind)
{
    mixer.setDefaultDevice(kind == QLatin1Char('I'), id);
}

// -- LevelBar ----------------------------------------------------------------

namespace {
// Ten gives 11 ticks from 0 to 100 and is also the page step.
constexpr int kTickStep = 10;
constexpr int kLabelGap = 4;  // between the slider and its tick texts
}  // namespace

LevelBar::LevelBar(bool labelsLeft, QWidget* parent)
    : QWidget(parent), slider_(new QSlider(Qt::Vertical, this)), labelsLeft_(labelsLeft)
{
    slider_->setRange(0, 100);
    slider_->setValue(35);
    slider_->setTickInterval(kTickStep);
    slider_->setPageStep(kTickStep);
    slider_->setTickPosition(labelsLeft ? QSlider::TicksLeft : QSlider::TicksRight);
    setFocusProxy(slider_);
    auto* row = new QHBoxLayout(this);
    row->addWidget(slider_);
    fitLabels();
    setMinimumHeight(220);
    connect(slider_, &QSlider::valueChanged, this, &LevelBar::valueChanged);
    connect(slider_, &QSlider::valueChanged, this, qOverload<>(&QWidget::update));
}

int LevelBar::labelWidth() const
{
    // Room for the widest tick text, "100%", plus the gap to the slider.
    return fontMetrics().horizontalAdvance(QStringLiteral("100%")) + kLabelGap;
}

void LevelBar::fitLabels()
{
    // The tick texts sit in the layout's margin beside the slider.
    const int room = labelWidth();
    // Only the side that holds the texts gets the margin: left when labelsLeft_, else right.
    layout()->setContentsMargins(labelsLeft_ ? room : 0, 0, labelsLeft_ ? 0 : room, 0);
}

void LevelBar::changeEvent(QEvent* event)
{
    // A new font changes the text widths, so the margin is fitted again.
    if (event->type() == QEvent::FontChange)
        fitLabels();
    QWidget::changeEvent(event);
}

QRect LevelBar::tickLabelRect(int percent) const
{
    // Level with the slider's tick of this value.
    QStyleOptionSlider opt;
    opt.initFrom(slider_);
    opt.orientation = Qt::Vertical;
    opt.minimum = slider_->minimum();
    opt.maximum = slider_->maximum();
    opt.tickPosition = slider_->tickPosition();
    opt.tickInterval = slider_->tickInterval();
    // Mirrors how a vertical QSlider draws itself, so 100 sits at the top.
    opt.upsideDown = !slider_->invertedAppearance();
    opt.sliderPosition = slider_->sliderPosition();
    opt.sliderValue = slider_->value();
    opt.subControls = QStyle::SC_All;
    const QRect groove = slider_->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, slider_);
    const QRect handle = slider_->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, slider_);
    // The travel of the handle's centre: for a 200-pixel groove and a 20-pixel handle it is 180;
    // 50% with upsideDown maps to 90, so y is 10 + 90 below the groove's top.
    const int span = groove.height() - handle.height();
    const QFontMetrics fm = fontMetrics();
    const int y = slider_->geometry().top() + groove.top() + handle.height() / 2 +
                  QStyle::sliderPositionFromValue(opt.minimum, opt.maximum, percent, span, opt.upsideDown);
    const int width = labelWidth() - kLabelGap;
    // Texts on the right start one pixel past the slider's right edge plus the gap; on the left
    // they end the gap before its left edge.
    const int x = labelsLeft_ ? slider_->geometry().left() - kLabelGap - width : slider_->geometry().right() + 1 + kLabelGap;
    return QRect(x, y - fm.height() / 2, width, fm.height());
}

void LevelBar::paintEvent(QPaintEvent*)
{
    // The tick texts, level with the slider's ticks.
    QPainter p(this);
    // Draws 0%, 10%, ... 100%; only 50% is black, the others take the disabled text colour.
    for (int v = slider_->minimum(); v <= slider_->maximum(); v += kTickStep) {
        p.setPen(v == 50 ? QColor(Qt::black) : palette().color(QPalette::Disabled, QPalette::WindowText));
        p.drawText(tickLabelRect(v), (labelsLeft_ ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
                   QString::number(v) + QLatin1Char('%'));
    }
}

// -- VolumeWindow --------------------------------------------------------------

VolumeWindow::VolumeWindow(SoundMixer& mixer, QWidget* owner) : QDialog(owner), model(new VolumeModel(mixer, this))
{
    setObjectName(QStringLiteral("fkvvolume"));
    setWindowTitle(QStringLiteral("Volume"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    volumein = new LevelBar(true, this);
    volumein->setObjectName(QStringLiteral("volumein"));
    volumein->setToolTip(QStringLiteral("Input Level"));
    volumeout = new LevelBar(false, this);
    volumeout->setObjectName(QStringLiteral("volumeout"));
    volumeout->setToolTip(QStringLiteral("Output Level"));

    inputPicture = new QLabel(this);
    const QIcon sound(QStringLiteral(":/caldera/sound.svg"));
    // The theme's icon when there is one, else the bundled one.
    inputPicture->setPixmap(QIcon::fromTheme(QStringLiteral("audio-input-microphone"), sound).pixmap(32, 32));
    outputPicture = new QLabel(this);
    outputPicture->setPixmap(QIcon::fromTheme(QStringLiteral("audio-volume-high"), sound).pixmap(32, 32));

    incombo = new DeviceCombo(this);
    incombo->setObjectName(QStringLiteral("incombo"));
    outcombo = new DeviceCombo(this);
    outcombo->setObjectName(QStringLiteral("outcombo"));
    for (QComboBox* c : {incombo, outcombo}) {
        c->setEditable(false);
        c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        // Each combo stays at least 12 characters wide whatever the line names.
        c->setMinimumContentsLength(12);
    }

    indefbut = new QPushButton(QStringLiteral("Make Default"), this);
    outdefbut = new QPushButton(QStringLiteral("Make Default"), this);
    indeflab = new QLabel(QStringLiteral("Default Device"), this);
    outdeflab = new QLabel(QStringLiteral("Default Device"), this);
    for (QLabel* l : {indeflab, outdeflab}) {
        l->setTextFormat(Qt::PlainText);
        l->setAlignment(Qt::AlignCenter);
    }

    statuslab = new QLabel(this);
    statuslab->setObjectName(QStringLiteral("statuslab"));
    statuslab->setTextFormat(Qt::PlainText);
    statuslab->setWordWrap(true);
    statuslab->setAlignment(Qt::AlignCenter);
    statuslab->hide();

    auto* grid = new QGridLayout(this);
    grid->addWidget(inputPicture, 0, 0, Qt::AlignCenter);
    grid->addWidget(outputPicture, 0, 1, Qt::AlignCenter);
    grid->addWidget(volumein, 1, 0, Qt::AlignHCenter);
    grid->addWidget(volumeout, 1, 1, Qt::AlignHCenter);
    grid->addWidget(incombo, 2, 0);
    grid->addWidget(outcombo, 2, 1);
    // Button and mark share one cell; updateDefault shows exactly one of each pair.
    grid->addWidget(indefbut, 3, 0);
    grid->addWidget(indeflab, 3, 0);
    grid->addWidget(outdefbut, 3, 1);
    grid->addWidget(outdeflab, 3, 1);
    grid->addWidget(statuslab, 4, 0, 1, 2);
    // The bars' row takes all extra height.
    grid->setRowStretch(1, 1);
    // The window's size is its least; a wider font makes it grow.
    setFixedSize(sizeHint().expandedTo(QSize(356, 340)));

    levelTimer = new QTimer(this);
    // At 250 ms a pending level waits at most a tick or two, and the poll every fourth idle tick
    // comes about once a second.
    levelTimer->setInterval(250);
    connect(levelTimer, &QTimer::timeout, this, &VolumeWindow::Timer1Timer);
    connect(incombo, &QComboBox::currentIndexChanged, this, &VolumeWindow::incomboChange);
    connect(outcombo, &QComboBox::currentIndexChanged, this, &VolumeWindow::outcomboChange);
    connect(volumein, &LevelBar::valueChanged, this, &VolumeWindow::volumeinChange);
    connect(volumeout, &LevelBar::valueChanged, this, &VolumeWindow::volumeoutChange);
    connect(indefbut, &QPushButton::clicked, this, &VolumeWindow::indefbutClick);
    connect(outdefbut, &QPushButton::clicked, this, &VolumeWindow::outdefbutClick);
    connect(model, &VolumeModel::linesListed, this, &VolumeWindow::showLines);
    connect(model, &VolumeModel::levelRead, this, [this](QChar kind, int percent) {
        // A bar moved by the user keeps its place until its level is written.
        const bool input = kind == QLatin1Char('I');
        if (!(input ? InputLevelPending : OutputLevelPending))
            setBar(input ? volumein : volumeout, percent);
    });
    connect(model, &VolumeModel::defaultRead, this, &VolumeWindow::updateDefault);
    connect(model, &VolumeModel::statusChanged, this, &VolumeWindow::showStatus);
    // Before any list no line is selected, so both marks start hidden and both buttons disabled.
    for (QChar kind : {QLatin1Char('I'), QLatin1Char('S')})
        updateDefault(kind);
    levelTimer->start();
}

void FillMixerCombo(QComboBox* combo, SoundMixer& mixer, MixerLineList& lines, QChar kind)
{
    ListMixerLines(mixer, lines, kind);
    // Keeps clear and addItem from firing currentIndexChanged while the list is rebuilt.
    const QSignalBlocker block(combo);
    combo->clear();
    for (const MixerLineItem& item : std::as_const(lines))
        combo->addItem(item.name);
}

const MixerLineItem* SelectedMixerLine(const QComboBox* combo, const MixerLineList& lines)
{
    const int i = combo->currentIndex();
    // -1 and an index past a shorter list both give nullptr.
    return i >= 0 && i < lines.size() ? &lines[i] : nullptr;
}

void VolumeWindow::Prepare(const QString& deviceName)
{
    // Until the new lists come, the timer writes nothing and polls nothing.
    VolumeFormReady = false;
    model->start(deviceName);
}

// A side's lines are listed (first, or again after the server came back or
// its devices changed): the list, its selection and its bar.
void VolumeWindow::showLines(QChar kind)
{
    const bool input = kind == QLatin1Char('I');
    QComboBox* combo = input ? incombo : outcombo;
    LevelBar* bar = input ? volumein : volumeout;
    const VolumeModel::Side& side = model->side(kind);
    {
        // Without the blocker, refilling would call incomboChange or outcomboChange, whose select
        // would overwrite the side's wanted line and reset its level.
        const QSignalBlocker block(combo);
        combo->clear();
        for (const MixerLineItem& item : side.lines)
            combo->addItem(item.name);
        // -1 when the wanted line is not in this list: the combo shows no choice.
        combo->setCurrentIndex(side.selected);
    }
    // A level the user is still moving is not overwritten by the one last read.
    if (!(input ? InputLevelPending : OutputLevelPending))
        setBar(bar, side.level);
    updateDefault(kind);
    // No selection means no level to show or write.
    bar->setVisible(side.selected >= 0);
    if (!volumeout->isHidden())
        volumeout->setFocus();
    if (input)
        VolumeFormReady = true;  // both sides are filled, the output first
}

int VolumeWindow::GetSelectedLevel(QChar kind)
{
    // A level left from an earlier selection does not count once nothing is selected.
    return model->selectedLine(kind) ? model->side(kind).level : 0;
}

void VolumeWindow::SetSelectedLevel(QChar kind, int percent)
{
    // The model bounds percent to 0..100 and ignores a side without a selected line.
    model->writeLevel(kind, percent);
}

// Of each pair exactly one shows: the mark when the line is the default, else
// the button, which needs a line to act on.
void VolumeWindow::updateDefault(QChar kind)
{
    const bool input = kind == QLatin1Char('I');
    const bool isDefault = model->side(kind).isDefault;
    (input ? indeflab : outdeflab)->setVisible(isDefault);
    QPushButton* button = input ? indefbut : outdefbut;
    button->setVisible(!isDefault);
    // Without a selected line there is nothing to make default.
    button->setEnabled(model->selectedLine(kind) != nullptr);
}

void VolumeWindow::showStatus()
{
    statuslab->setText(model->status());
    // Hidden while the server can be used, so the window keeps its size.
    statuslab->setVisible(!model->status().isEmpty());
}

// Moves a bar without marking its level as to be written.
void VolumeWindow::setBar(LevelBar* bar, int percent)
{
    // volumeinChange and volumeoutChange see this flag and leave the pending flags alone.
    settingBar_ = true;
    bar->setValue(percent);
    settingBar_ = false;
}

void VolumeWindow::incomboChange()
{
    // select reads the new line's level, which arrives through levelRead; the bar keeps its place
    // until then.
    model->select(QLatin1Char('I'), incombo->currentIndex());
    updateDefault(QLatin1Char('I'));
    volumein->setVisible(incombo->currentIndex() >= 0);
    if (!volumein->isHidden())
        volumeout->setFocus();
}

void VolumeWindow::outcomboChange()
{
    model->select(QLatin1Char('S'), outcombo->currentIndex());
    updateDefault(QLatin1Char('S'));
    volumeout->setVisible(outcombo->currentIndex() >= 0);
    if (!volumeout->isHidden())
        volumeout->setFocus();
}

// Marks the input level to be written on a later tick, unless setBar moved the bar.
void VolumeWindow::volumeinChange()
{
    if (!settingBar_)
        InputLevelPending = true;
}

void VolumeWindow::volumeoutChange()
{
    if (!settingBar_)
        OutputLevelPending = true;
}

void VolumeWindow::indefbutClick()
{
    model->makeDefault(QLatin1Char('I'));
}

void VolumeWindow::outdefbutClick()
{
    model->makeDefault(QLatin1Char('S'));
}

void VolumeWindow::Timer1Timer()
{
    if (!VolumeFormReady)
        return;
    // At most one level is written a tick, the input first.
    if (InputLevelPending) {
        // The bar's value now, not at the time it moved, so several moves within one tick become
        // one write.
        SetSelectedLevel(QLatin1Char('I'), volumein->value());
        InputLevelPending = false;
        return;
    }
    // Reached only when no input write was pending; after both, an idle tick falls through to the
    // poll.
    if (OutputLevelPending) {
        SetSelectedLevel(QLatin1Char('S'), volumeout->value());
        OutputLevelPending = false;
        return;
    }
    // Every fourth idle tick the bars follow changes made elsewhere (not
    // while the server is known not to answer).
    if (++LevelTickCount % 4 == 0)
        model->poll();
}

void ShowVolumeForm(SoundMixer& mixer, const QString& deviceName, QWidget* owner)
{
    // The window and its model live on the stack and go when exec returns.
    VolumeWindow form(mixer, owner);
    form.Prepare(deviceName);
    // Centres the window over its owner before it shows.
    if (owner)
        form.move(owner->geometry().center() - form.rect().center());
    form.exec();
}

}  // namespace qvn::caldera
