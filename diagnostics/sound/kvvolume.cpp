/*
 * Supplies helpers that match a device name to mixer lines and read or change the default device,
 * plus the Volume dialog that shows one input and one output mixer line as level bars. Prepare
 * fills both combos from the mixer, picks the lines for the device, and loads the bars and the
 * default-device markers before it sets the ready flag. A bar moved by the user only sets a
 * pending flag. A 250 ms timer writes at most one pending level to the mixer per tick and, when
 * idle, reloads both bars every fourth tick. The ready and pending flags and the tick counter are
 * namespace-scope variables, not dialog members.
 */
#include "diagnostics/sound/kvvolume.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTimer>

#include "diagnostics/sound/kvstest.h"
#include "platform/mixer/soundmixer.h"

namespace qvn::caldera {

// This stays false while Prepare fills and selects, so the timer neither writes nor reads levels
// for a half-built dialog.
bool VolumeFormReady = false;
// Set when the user moves a bar and cleared once the timer has written that level to the mixer;
// the output flag below works the same way.
bool InputLevelPending = false;
bool OutputLevelPending = false;
// This counts idle timer ticks only, because ticks that write a level return before it is
// incremented.
quint32 LevelTickCount = 0;

int LongestPrefixLine(const QStringList& lines, const QString& deviceName)
{
    int best = 0;
    int chosen = -1;
    for (int i = 0; i < lines.size(); ++i) {
        const QString& item = lines[i];
        int common = 0;
        // The comparison is character by character and case-sensitive, and it stops at the end of
        // the shorter string.
        while (common < deviceName.size() && common < item.size() && item[common] == deviceName[common])
            ++common;
        if (common > best) {
            best = common;
            chosen = i;
        }
    }
    return chosen;
}

int PickMixerLine(const QStringList& lines, const QString& deviceName)
{
    const int byPrefix = LongestPrefixLine(lines, deviceName);
    if (byPrefix >= 0)
        return byPrefix;
    // The last of the unbroken run of lines from the top that contain the
    // name's first character.
    int chosen = -1;
    // Example: for lines "USB Mic", "HDMI Mic" and "Line" and the name "Mic X", no line starts
    // with 'M'. The first two lines contain 'M' and "Line" does not, so index 1 is chosen. The
    // check is case-sensitive and stops at the first line without the character.
    if (!deviceName.isEmpty())
        for (int i = 0; i < lines.size() && lines[i].contains(deviceName[0]); ++i)
            chosen = i;
    if (chosen >= 0)
        return chosen;
    // With nothing matched, the first line is taken; -1 is returned only for an empty list.
    return lines.isEmpty() ? -1 : 0;
}

bool IsDefaultSoundDevice(SoundMixer& mixer, const QString& id, QChar kind)
{
    // Kind 'I' asks for the default input device, and any other kind is treated as output.
    return mixer.defaultDevice(kind == QLatin1Char('I')) == id;
}

void SetDefaultSoundDevice(SoundMixer& mixer, const QString& id, QChar kind)
{
    mixer.setDefaultDevice(kind == QLatin1Char('I'), id);
}

// -- LevelBar ----------------------------------------------------------------

namespace {
constexpr int kTickStep = 10;
constexpr int kLabelWidth = 40;
}  // namespace

LevelBar::LevelBar(bool labelsLeft, QWidget* parent)
    : QWidget(parent), slider_(new QSlider(Qt::Vertical, this)), labelsLeft_(labelsLeft)
{
    // A range of 0..100 with tick and page steps of 10 matches the eleven labels that paintEvent
    // draws, from 0% to 100%.
    slider_->setRange(0, 100);
    slider_->setValue(35);
    slider_->setTickInterval(kTickStep);
    slider_->setPageStep(kTickStep);
    slider_->setTickPosition(labelsLeft ? QSlider::TicksLeft : QSlider::TicksRight);
    setFocusProxy(slider_);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    // A fixed 40-pixel spacing on the tick side reserves room for the percentage labels.
    if (labelsLeft)
        row->addSpacing(kLabelWidth);
    row->addWidget(slider_);
    if (!labelsLeft)
        row->addSpacing(kLabelWidth);
    setMinimumHeight(220);
    connect(slider_, &QSlider::valueChanged, this, &LevelBar::valueChanged);
    connect(slider_, &QSlider::valueChanged, this, qOverload<>(&QWidget::update));
}

void LevelBar::paintEvent(QPaintEvent*)
{
    // The tick texts, level with the slider's ticks.
    QStyleOptionSlider opt;
    // The option mirrors the slider, so the style computes the same groove and handle rectangles
    // the slider uses, and the labels line up with its ticks under any style.
    opt.initFrom(slider_);
    opt.orientation = Qt::Vertical;
    opt.minimum = slider_->minimum();
    opt.maximum = slider_->maximum();
    opt.tickPosition = slider_->tickPosition();
    opt.tickInterval = slider_->tickInterval();
    // A vertical QSlider draws its minimum at the bottom unless invertedAppearance is set, so
    // upsideDown is the negation of that setting.
    opt.upsideDown = !slider_->invertedAppearance();
    opt.sliderPosition = slider_->sliderPosition();
    opt.sliderValue = slider_->value();
    opt.subControls = QStyle::SC_All;
    const QRect groove = slider_->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, slider_);
    const QRect handle = slider_->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, slider_);
    // Handle centres travel over the groove height minus one handle. Adding half a handle, the
    // groove's top and the slider's own top gives each value's centre line in this widget.
    const int span = groove.height() - handle.height();
    QPainter p(this);
    const QFontMetrics fm = fontMetrics();
    // Labels start at the left edge, or 4 pixels right of the slider when they are drawn on the
    // right.
    const int x = labelsLeft_ ? 0 : slider_->geometry().right() + 4;
    for (int v = opt.minimum; v <= opt.maximum; v += kTickStep) {
        const int y = slider_->geometry().top() + groove.top() + handle.height() / 2 +
                      QStyle::sliderPositionFromValue(opt.minimum, opt.maximum, v, span, opt.upsideDown);
        // The 50% label is black; the others use the disabled text colour.
        p.setPen(v == 50 ? QColor(Qt::black) : palette().color(QPalette::Disabled, QPalette::WindowText));
        p.drawText(QRect(x, y - fm.height() / 2, kLabelWidth - 4, fm.height()),
                   (labelsLeft_ ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
                   QString::number(v) + QLatin1Char('%'));
    }
}

// -- Tfkvvolume --------------------------------------------------------------

Tfkvvolume::Tfkvvolume(SoundMixer& mixer, QWidget* owner) : QDialog(owner), mixer_(mixer)
{
    setObjectName(QStringLiteral("fkvvolume"));
    setWindowTitle(QStringLiteral("Volume"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(356, 340);

    volumein = new LevelBar(true, this);
    volumein->setObjectName(QStringLiteral("volumein"));
    volumein->setToolTip(QStringLiteral("Input Level"));
    volumeout = new LevelBar(false, this);
    volumeout->setObjectName(QStringLiteral("volumeout"));
    volumeout->setToolTip(QStringLiteral("Output Level"));

    AdvGDIPPicture1 = new QLabel(this);
    const QIcon sound(QStringLiteral(":/caldera/sound.svg"));
    AdvGDIPPicture1->setPixmap(QIcon::fromTheme(QStringLiteral("audio-input-microphone"), sound).pixmap(32, 32));
    AdvGDIPPicture2 = new QLabel(this);
    AdvGDIPPicture2->setPixmap(QIcon::fromTheme(QStringLiteral("audio-volume-high"), sound).pixmap(32, 32));

    incombo = new QComboBox(this);
    incombo->setObjectName(QStringLiteral("incombo"));
    outcombo = new QComboBox(this);
    outcombo->setObjectName(QStringLiteral("outcombo"));
    for (QComboBox* c : {incombo, outcombo}) {
        c->setEditable(false);
        c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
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

    // The rows are icons, bars (row 1 takes the spare height), combos, and then a button and a
    // label sharing each cell; updateDefault shows exactly one of each pair.
    auto* grid = new QGridLayout(this);
    grid->addWidget(AdvGDIPPicture1, 0, 0, Qt::AlignCenter);
    grid->addWidget(AdvGDIPPicture2, 0, 1, Qt::AlignCenter);
    grid->addWidget(volumein, 1, 0, Qt::AlignHCenter);
    grid->addWidget(volumeout, 1, 1, Qt::AlignHCenter);
    grid->addWidget(incombo, 2, 0);
    grid->addWidget(outcombo, 2, 1);
    grid->addWidget(indefbut, 3, 0);
    grid->addWidget(indeflab, 3, 0);
    grid->addWidget(outdefbut, 3, 1);
    grid->addWidget(outdeflab, 3, 1);
    grid->setRowStretch(1, 1);

    Timer1 = new QTimer(this);
    Timer1->setInterval(250);
    connect(Timer1, &QTimer::timeout, this, &Tfkvvolume::Timer1Timer);
    connect(incombo, &QComboBox::currentIndexChanged, this, &Tfkvvolume::incomboChange);
    connect(outcombo, &QComboBox::currentIndexChanged, this, &Tfkvvolume::outcomboChange);
    connect(volumein, &LevelBar::valueChanged, this, &Tfkvvolume::volumeinChange);
    connect(volumeout, &LevelBar::valueChanged, this, &Tfkvvolume::volumeoutChange);
    connect(indefbut, &QPushButton::clicked, this, &Tfkvvolume::indefbutClick);
    connect(outdefbut, &QPushButton::clicked, this, &Tfkvvolume::outdefbutClick);
    // The timer starts here but does nothing until Prepare sets VolumeFormReady.
    Timer1->start();
}

void FillMixerCombo(QComboBox* combo, SoundMixer& mixer, MixerLineList& lines, QChar kind)
{
    // ListMixerLines refills lines for the kind, and the items are added in the same order, so
    // combo row i is lines[i]; SelectedMixerLine relies on this.
    ListMixerLines(mixer, lines, kind);
    // Signals are blocked so that clearing and refilling do not run the dialog's combo handlers.
    const QSignalBlocker block(combo);
    combo->clear();
    for (const MixerLineItem& item : std::as_const(lines))
        combo->addItem(item.name);
}

const MixerLineItem* SelectedMixerLine(const QComboBox* combo, const MixerLineList& lines)
{
    const int i = combo->currentIndex();
    // Returns null when there is no selection (-1) or the row lies past the end of the list.
    return i >= 0 && i < lines.size() ? &lines[i] : nullptr;
}

void Tfkvvolume::Prepare(const QString& deviceName)
{
    // The flag is shared, so it is cleared before anything is filled.
    VolumeFormReady = false;
    FillMixerCombo(incombo, mixer_, inLines_, QLatin1Char('I'));
    FillMixerCombo(outcombo, mixer_, outLines_, QLatin1Char('S'));
    QStringList names;
    // Output is picked before input. Blocked signals keep the combo handlers from running, so the
    // bars and default markers are loaded explicitly below.
    for (QComboBox* combo : {outcombo, incombo}) {
        names.clear();
        for (int i = 0; i < combo->count(); ++i)
            names << combo->itemText(i);
        const QSignalBlocker block(combo);
        // PickMixerLine returns -1 only for an empty list, which leaves that combo with no
        // selection.
        combo->setCurrentIndex(PickMixerLine(names, deviceName));
    }
    setBar(volumein, GetSelectedLevel(QLatin1Char('I')));
    setBar(volumeout, GetSelectedLevel(QLatin1Char('S')));
    updateDefault(QLatin1Char('I'));
    updateDefault(QLatin1Char('S'));
    // A side with no selected line hides its bar.
    volumein->setVisible(incombo->currentIndex() >= 0);
    volumeout->setVisible(outcombo->currentIndex() >= 0);
    if (!volumeout->isHidden())
        volumeout->setFocus();
    VolumeFormReady = true;
}

const MixerLineItem* Tfkvvolume::selected(QChar kind) const
{
    const bool input = kind == QLatin1Char('I');
    return SelectedMixerLine(input ? incombo : outcombo, input ? inLines_ : outLines_);
}

// The selected line's identity; empty when the list has no selection.
QString Tfkvvolume::selectedId(QChar kind) const
{
    const MixerLineItem* item = selected(kind);
    return item ? item->id : QString();
}

int Tfkvvolume::GetSelectedLevel(QChar kind)
{
    const MixerLineItem* item = selected(kind);
    // With no selection the level reads as 0.
    return item ? GetMixerLevel(mixer_, item->object.MixerIndex, item->object.ControlId) : 0;
}

void Tfkvvolume::SetSelectedLevel(QChar kind, int percent)
{
    if (const MixerLineItem* item = selected(kind))
        SetMixerLevel(mixer_, item->object.MixerIndex, item->object.ControlId, quint16(qBound(0, percent, 100)));
}

void Tfkvvolume::updateDefault(QChar kind)
{
    const bool input = kind == QLatin1Char('I');
    // Exactly one of the label and the button is visible in the cell they share.
    const bool isDefault = IsDefaultSoundDevice(mixer_, selectedId(kind), kind);
    (input ? indeflab : outdeflab)->setVisible(isDefault);
    (input ? indefbut : outdefbut)->setVisible(!isDefault);
}

// Moves a bar without marking its level as to be written.
void Tfkvvolume::setBar(LevelBar* bar, int percent)
{
    // The flag covers only the setValue call, so only change signals handled during that call are
    // treated as moves made by code.
    settingBar_ = true;
    bar->setValue(percent);
    settingBar_ = false;
}

void Tfkvvolume::incomboChange()
{
    // The bar is reloaded from the mixer for the newly selected line without marking the level
    // pending.
    setBar(volumein, GetSelectedLevel(QLatin1Char('I')));
    updateDefault(QLatin1Char('I'));
    volumein->setVisible(incombo->currentIndex() >= 0);
    if (!volumein->isHidden())
        volumeout->setFocus();
}

void Tfkvvolume::outcomboChange()
{
    setBar(volumeout, GetSelectedLevel(QLatin1Char('S')));
    updateDefault(QLatin1Char('S'));
    volumeout->setVisible(outcombo->currentIndex() >= 0);
    if (!volumeout->isHidden())
        volumeout->setFocus();
}

void Tfkvvolume::volumeinChange()
{
    // Only moves not made through setBar mark the level for writing; the timer does the write.
    if (!settingBar_)
        InputLevelPending = true;
}

void Tfkvvolume::volumeoutChange()
{
    if (!settingBar_)
        OutputLevelPending = true;
}

void Tfkvvolume::indefbutClick()
{
    SetDefaultSoundDevice(mixer_, selectedId(QLatin1Char('I')), QLatin1Char('I'));
    // The marker is read back from the mixer after the change, so the label appears only if the
    // mixer reports the new default.
    updateDefault(QLatin1Char('I'));
}

void Tfkvvolume::outdefbutClick()
{
    SetDefaultSoundDevice(mixer_, selectedId(QLatin1Char('S')), QLatin1Char('S'));
    updateDefault(QLatin1Char('S'));
}

void Tfkvvolume::Timer1Timer()
{
    if (!VolumeFormReady)
        return;
    // At most one level is written a tick, the input first.
    if (InputLevelPending) {
        // The bar's value is read when the tick comes, so several moves within 250 ms become one
        // write of the latest value. While the input keeps changing, its flag is set again before
        // each tick, and a pending output waits.
        SetSelectedLevel(QLatin1Char('I'), volumein->value());
        InputLevelPending = false;
        return;
    }
    if (OutputLevelPending) {
        SetSelectedLevel(QLatin1Char('S'), volumeout->value());
        OutputLevelPending = false;
        return;
    }
    // Every fourth idle tick the bars follow changes made elsewhere.
    if (++LevelTickCount % 4 == 0) {
        setBar(volumein, GetSelectedLevel(QLatin1Char('I')));
        setBar(volumeout, GetSelectedLevel(QLatin1Char('S')));
    }
}

void ShowVolumeForm(SoundMixer& mixer, const QString& deviceName, QWidget* owner)
{
    Tfkvvolume form(mixer, owner);
    // Prepare runs before the move here, so the dialog is filled before it is placed and shown
    // modally.
    form.Prepare(deviceName);
    if (owner)
        form.move(owner->geometry().center() - form.rect().center());
    form.exec();
}

}  // namespace qvn::caldera
