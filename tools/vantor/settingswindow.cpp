/*
 * Builds the unit's settings window as a grid of group boxes whose switches, time fields and radio
 * choices mirror the fields of `link_.controls`. A user edit writes its value back into those
 * controls and calls `markDirty` on the link. The link's signals push unit state back into the
 * widgets, with each widget's signals blocked so the refresh is not taken for an edit. A
 * one-second timer forwards each tick to the link's poll. Closing the window saves its position to
 * the ini file, stops the poll and closes the port.
 */
#include "tools/vantor/settingswindow.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include "common/folders.h"
#include "platform/dialogs.h"
#include "platform/files/savefile.h"
#include "platform/inifile/inifile.h"
#include "platform/launcher.h"
#include "platform/widgets/textroom.h"
#include "tools/vantor/diagnosticswindow.h"
#include "tools/vantor/vantorlink.h"
#include "tools/vantor/widgets.h"

namespace qvn::vantor {

namespace {

// Blue marks the captions of a panel the unit enables and Grey those of one it disables, as
// `refreshControls` chooses from the controls' caption flags.
const char* const Blue = "#0000FF";
const char* const Grey = "#808080";

// The look of every box of the window, given once by the window (see
// SettingsWindow's constructor) rather than parsed again for each box.
const char* const PanelStyle =
    "QGroupBox { border: 2px solid #3C78D8; border-radius: 9px; margin-top: 12px;"
    " padding: 6px; font-weight: bold; }"
    "QGroupBox::title { subcontrol-origin: margin; left: 12px; padding: 0 5px; color: #1F4E9E; }";

// The box needs no style of its own: the window's style sheet, set in the constructor, reaches
// every `QGroupBox` among its children.
QGroupBox* panel(const QString& caption)
{
    return new QGroupBox(caption);
}

// Labels set their own weight (their box's title is bold, and a box's font
// passes to what it holds) and colour through font and palette: a style
// sheet per label would cost every start of the program.
void setWeight(QLabel* l, bool bold)
{
    QFont f = l->font();
    f.setBold(bold);
    l->setFont(f);
}

// Captions are set to normal weight so they do not take on the bold font of the box title around
// them.
QLabel* caption(const QString& text)
{
    auto* l = new QLabel(text);
    setWeight(l, false);
    return l;
}

// Sets the palette's `WindowText` colour rather than a style sheet, then the weight. Bold is the
// default because the panel headings call it with no third argument.
void colour(QLabel* l, const char* c, bool bold = true)
{
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, QColor(QLatin1String(c)));
    l->setPalette(p);
    setWeight(l, bold);
}

// Lays the widgets out left to right with zero margins so a field lines up with the caption above
// it. The stretch keeps them packed to the left.
QWidget* row(std::initializer_list<QWidget*> ws, bool stretch = true)
{
    auto* w = new QWidget;
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    for (QWidget* x : ws)
        h->addWidget(x);
    if (stretch)
        h->addStretch();
    return w;
}

}  // namespace

// `FormCreate` reads the window position from this path and `closeEvent` writes it back to the
// same path.
QString SettingsWindow::iniFileName()
{
    return GetDataFolder() + QStringLiteral("VanTor.ini");
}

// The line edit is made read-only, so the value moves only in `TimeStep` steps within
// 0..`TimeMax`. Each change reaches `timeChanged`, except while `refreshControls` blocks the box's
// signals.
QSpinBox* SettingsWindow::timeField()
{
    auto* s = new QSpinBox;
    s->setRange(0, TimeMax);
    s->setSingleStep(TimeStep);
    s->setValue(0);
    s->findChild<QLineEdit*>()->setReadOnly(true);  // the arrows change the value
    s->setMinimumWidth(80);
    connect(s, &QSpinBox::valueChanged, this, [this] { timeChanged(); });
    return s;
}

// Uses `isHidden` rather than `isVisible`, so the diagnostics window copies the button's own shown
// state even while this window is not yet on screen.
void SettingsWindow::setDiagnostics(DiagnosticsWindow* diag)
{
    diag_ = diag;
    if (diag_)
        diag_->notfound->setVisible(!notfound->isHidden());
}

SettingsWindow::SettingsWindow(VantorLink& link, Dialogs& dialogs, Launcher& launcher,
                               QWidget* parent)
    : QWidget(parent), link_(link), dialogs_(dialogs), launcher_(launcher)
{
    setWindowTitle(QStringLiteral("VanTor Settings"));
    setStyleSheet(QLatin1String(PanelStyle));

    // Choices are appended in window order, which `RadioValue`'s "last checked wins" relies on.
    // Every click goes through `RadioChanged`, which gives the group radio-button behaviour.
    auto makeChoice = [this](const QString& on, const QString& off, int tag) {
        auto* c = new CheckLabel(on, off, tag);
        c->setChecked(true);  // every choice is checked until the unit's settings arrive
        connect(c, &QCheckBox::clicked, this, [this, c] { RadioChanged(c); });
        choices.append(c);
        return c;
    };
    // Only `clicked`, which is emitted for user action, is connected, so programmatic `setChecked`
    // calls do not mark the settings dirty.
    auto makeSwitch = [this](const QString& on = QStringLiteral("On"),
                             const QString& off = QStringLiteral("Off")) {
        auto* s = new SliderSwitch(nullptr, on, off);
        connect(s, &QAbstractButton::clicked, this, [this] { switchChanged(); });
        return s;
    };
    // A lambda rather than one shared label, because a widget can sit in only one layout and each
    // time field needs its own "MS".
    auto ms = [] { return caption(QStringLiteral("MS")); };

    // Voice Keying
    QGroupBox* voice = panel(QStringLiteral("Voice Keying"));
    auto* vl = new QVBoxLayout(voice);
    vl->addWidget(caption(QStringLiteral("Mode")));
    // Mode tags follow value*10 + group 1, matching `SetRadio(c.mode * 10 + 1)`. For example, mode
    // 2 gives tag 21, "Analog Keypad".
    vl->addWidget(makeChoice(QStringLiteral("Off"), QStringLiteral("Off"), 1));
    vl->addWidget(makeChoice(QStringLiteral("Foot tap"), QStringLiteral("Foot Tap"), 11));
    vl->addWidget(makeChoice(QStringLiteral("Analog Keypad"), QStringLiteral("Analog Keypad"), 21));
    vl->addSpacing(6);
    vl->addWidget(caption(QStringLiteral("Max down time:  ")));
    w_voice_key_max_down = timeField();
    vl->addWidget(row({w_voice_key_max_down, ms()}));
    vl->addWidget(caption(QStringLiteral("Max gap between taps:  ")));
    w_voice_key_max_up = timeField();
    vl->addWidget(row({w_voice_key_max_up, ms()}));
    vl->addStretch();
    voiceKeyerButton = new QPushButton(QStringLiteral("Start Utility"));
    vl->addWidget(voiceKeyerButton);

    // Push To Talk Logic
    QGroupBox* ptt = panel(QStringLiteral("Push To Talk Logic"));
    auto* pl = new QGridLayout(ptt);
    QGroupBox* sequ = panel(QStringLiteral("Sequencer"));
    auto* sl = new QGridLayout(sequ);
    w_sequ_end_en = makeSwitch();
    w_trig_inv = makeSwitch(QStringLiteral("High"), QStringLiteral("Low"));
    w_end_inv = makeSwitch(QStringLiteral("High"), QStringLiteral("Low"));
    sl->addWidget(caption(QStringLiteral("Enable")), 0, 0);
    sl->addWidget(w_sequ_end_en, 1, 0);
    sl->addWidget(caption(QStringLiteral("SEQ-S Logic")), 0, 1);
    sl->addWidget(w_trig_inv, 1, 1);
    sl->addWidget(caption(QStringLiteral("SEQ-E Logic")), 0, 2);
    sl->addWidget(w_end_inv, 1, 2);
    pl->addWidget(sequ, 0, 0, 1, 2);

    voxRtsPanel = new QFrame;
    auto* voxRtsLayout = new QVBoxLayout(voxRtsPanel);
    voxRtsLayout->setContentsMargins(4, 0, 4, 0);
    voxrts = new QLabel(QStringLiteral("VOX/RTS"));
    colour(voxrts, Blue);
    voxRtsLayout->addWidget(voxrts);
    // VOX/RTS tags 4, 14, 24 and 34 form group 4, matching `SetRadio(c.voxRts * 10 + 4)`.
    voxRtsLayout->addWidget(makeChoice(QStringLiteral("Per Switch"), QStringLiteral("Per Switch"), 4));
    voxRtsLayout->addWidget(makeChoice(QStringLiteral("Force Off"), QStringLiteral("Force Off"), 14));
    voxRtsLayout->addWidget(makeChoice(QStringLiteral("Force VOX"), QStringLiteral("Force VOX"), 24));
    voxRtsLayout->addWidget(makeChoice(QStringLiteral("Force RTS"), QStringLiteral("Force RTS"), 34));
    voxRtsLayout->addStretch();
    pl->addWidget(voxRtsPanel, 1, 0);

    tonePanel = new QFrame;
    auto* toneLayout = new QVBoxLayout(tonePanel);
    toneLayout->setContentsMargins(4, 0, 4, 0);
    rightChannelCaption = new QLabel(QStringLiteral("Right Channel"));
    toneCaption = new QLabel(QStringLiteral("Tone"));
    colour(rightChannelCaption, Blue);
    colour(toneCaption, Blue);
    toneLayout->addWidget(rightChannelCaption);
    toneLayout->addWidget(toneCaption);
    // Tone tags 3, 13 and 23 form group 3, matching `SetRadio(c.tone * 10 + 3)`.
    toneLayout->addWidget(makeChoice(QStringLiteral("Off"), QStringLiteral("Off"), 3));
    CheckLabel* cw = makeChoice(QStringLiteral("CW"), QStringLiteral("CW"), 13);
    cw->setToolTip(QStringLiteral("CW/FSK"));
    toneLayout->addWidget(cw);
    CheckLabel* rtty = makeChoice(QStringLiteral("RTTY"), QStringLiteral("RTTY"), 23);
    rtty->setToolTip(QStringLiteral("CW/FSK + PTT"));
    toneLayout->addWidget(rtty);
    toneLayout->addStretch();
    pl->addWidget(tonePanel, 1, 1);

    // Time, VOX
    QGroupBox* time = panel(QStringLiteral("Time"));
    auto* tl = new QVBoxLayout(time);
    w_ptt_delay = timeField();
    QLabel* pttLabel = caption(QStringLiteral("Delay before activating PTT/CW/FSK:  "));
    pttLabel->setWordWrap(true);
    tl->addWidget(pttLabel);
    tl->addWidget(row({w_ptt_delay, ms()}));
    QGroupBox* vox = panel(QStringLiteral("VOX"));
    auto* xl = new QVBoxLayout(vox);
    w_vox_delay_user = makeSwitch();
    xl->addWidget(row({w_vox_delay_user}));
    xl->addWidget(caption(QStringLiteral("Override delay pot and use:")));
    w_vox_delay = timeField();
    xl->addWidget(row({w_vox_delay, ms()}));

    // Features, AC Control
    QGroupBox* features = panel(QStringLiteral("Features"));
    auto* fl = new QGridLayout(features);
    w_invert_cat_civ = makeSwitch();
    w_hushbox_en = makeSwitch();
    fl->addWidget(caption(QStringLiteral("Invert radio RX/TX")), 0, 0);
    fl->addWidget(w_invert_cat_civ, 1, 0);
    fl->addWidget(caption(QStringLiteral("Calmvoice DSP")), 2, 0);
    fl->addWidget(w_hushbox_en, 3, 0);
    QGroupBox* ac = panel(QStringLiteral("AC Control"));
    auto* al = new QHBoxLayout(ac);
    // The AC switch is not part of `SettingsControls`. Its click goes straight to the link, and
    // the link's `acSwitchChanged` sets it back.
    acswitch = new SliderSwitch;
    connect(acswitch, &QAbstractButton::clicked, this, [this](bool on) { acswitchStateChanged(on); });
    al->addWidget(acswitch);
    al->addStretch();

    // Right column: status
    firmwarel = new QLabel(QStringLiteral("Firmware: ?.??"));
    // The button starts hidden and is shown or hidden only by the link's `notFoundChanged`.
    notfound = new QPushButton(QStringLiteral("VanTor Not found"));
    notfound->setStyleSheet(QStringLiteral(
        "QPushButton { background: #D32F2F; color: white; font-weight: bold; border-radius: 6px;"
        " padding: 6px 10px; }"));
    notfound->hide();

    // Bottom row
    defualtbutton = new QPushButton(QStringLiteral("Reset to Default"));
    diagnosticsbutton = new QPushButton(QStringLiteral("I/O  Diagnostics"));
    audioDiagnosticsButton = new QPushButton(QStringLiteral("Audio Diagnostics"));
    calmvoicebutton = new QPushButton(QStringLiteral("Calmvoice"));
    // "Save" stays hidden until the link's `saveShownChanged` shows it.
    Savebut = new QPushButton(QStringLiteral("Save"));
    Savebut->setStyleSheet(QStringLiteral("QPushButton { font-weight: bold; color: #1F4E9E; }"));
    Savebut->hide();

    // Voice and Push To Talk span rows 0–1, Time sits above VOX and Features above AC Control, and
    // the button bar spans all four columns in row 2. The stretch on row 1 takes any extra height.
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(10, 6, 10, 10);
    grid->addWidget(voice, 0, 0, 2, 1);
    grid->addWidget(ptt, 0, 1, 2, 1);
    grid->addWidget(time, 0, 2);
    grid->addWidget(vox, 1, 2);
    grid->addWidget(features, 0, 3);
    grid->addWidget(ac, 1, 3);
    auto* bottom = new QHBoxLayout;
    for (QPushButton* b :
         {defualtbutton, diagnosticsbutton, audioDiagnosticsButton, calmvoicebutton, Savebut}) {
        b->setMinimumHeight(30);
        bottom->addWidget(b);
    }
    bottom->addStretch();
    bottom->addWidget(firmwarel);
    bottom->addWidget(notfound);
    grid->addLayout(bottom, 2, 0, 1, 4);
    grid->setRowStretch(1, 1);
    const int widths[] = {160, 340, 180, 170};
    for (int c = 0; c < 4; ++c)
        grid->setColumnMinimumWidth(c, widths[c]);
    keepFixedSizeAtLeast(*this, QSize(917, 427));

    connect(defualtbutton, &QPushButton::clicked, this, [this] { defualtbuttonClick(); });
    connect(diagnosticsbutton, &QPushButton::clicked, this, [this] { diagnosticsbuttonClick(); });
    connect(audioDiagnosticsButton, &QPushButton::clicked, this, [this] { audioDiagnosticsClick(); });
    connect(voiceKeyerButton, &QPushButton::clicked, this, [this] { voiceKeyerClick(); });
    connect(calmvoicebutton, &QPushButton::clicked, this, [this] { calmvoicebuttonClick(); });
    connect(Savebut, &QPushButton::clicked, this, [this] { SavebutClick(); });

    // Every change the unit reports is redrawn from `link_.controls` as a whole.
    connect(&link_, &VantorLink::controlsChanged, this, [this] { refreshControls(); });
    connect(&link_, &VantorLink::settingsApplied, this,
            [this] { calmvoicebutton->setVisible(link_.controls.hushboxEn); });
    connect(&link_, &VantorLink::acSwitchChanged, this, [this](bool on) {
        // The switch's signals are blocked while it follows the unit, so nothing connected to them
        // reacts to a change the user did not make.
        const QSignalBlocker b(acswitch);
        acswitch->setChecked(on);
    });
    connect(&link_, &VantorLink::firmwareChanged, firmwarel, &QLabel::setText);
    connect(&link_, &VantorLink::saveShownChanged, Savebut, &QWidget::setVisible);
    // The diagnostics window, when one is set, shows the same "not found" state.
    connect(&link_, &VantorLink::notFoundChanged, this, [this](bool shown) {
        notfound->setVisible(shown);
        if (diag_)
            diag_->notfound->setVisible(shown);
    });

    // The timer is only created here; it starts after `FormCreate` has moved the window.
    pollTimer = new QTimer(this);
    pollTimer->setInterval(1000);
    connect(pollTimer, &QTimer::timeout, this, [this] { pollTick(); });

    FormCreate();
    pollTimer->start();
}

void SettingsWindow::FormCreate()
{
    const IniFile ini(iniFileName());
    // Using the current `x()` and `y()` as defaults leaves the window where it is when the ini
    // file has no saved position.
    const int left = ini.readInteger(QStringLiteral("Form"), QStringLiteral("left"), x());
    const int top = ini.readInteger(QStringLiteral("Form"), QStringLiteral("top"), y());
    move(left, top);
}

void SettingsWindow::closeEvent(QCloseEvent* e)
{
    // A second close event is accepted at once, without saving again or closing the port again.
    if (closing_) {
        e->accept();
        return;
    }
    closing_ = true;
    IniFile ini(iniFileName());
    // A failed write is told; the window closes all the same.
    if (!ini.apply(IniFile::Batch()
                       .writeInteger(QStringLiteral("Form"), QStringLiteral("left"), x())
                       .writeInteger(QStringLiteral("Form"), QStringLiteral("top"), y())))
        dialogs_.show(this, cannotCreateFileText(iniFileName(), ini.errorString()), mb::Ok | mb::IconError);
    // The poll is stopped before the port is closed, so no tick sends on a closing port.
    pollTimer->stop();
    WaitSeconds(0.5);
    link_.port().close();
    WaitSeconds(0.5);
    e->accept();
}

// Linear search by tag. Returns `nullptr` when no choice has the tag.
CheckLabel* SettingsWindow::choice(int tag) const
{
    for (CheckLabel* c : choices)
        if (c->Tag == tag)
            return c;
    return nullptr;
}

// Scans every choice: a later checked choice in the group overrides an earlier one, and a group
// with none checked gives 0.
int SettingsWindow::RadioValue(int group) const
{
    int v = 0;
    for (const CheckLabel* c : choices)
        if (c->group() == group && c->isChecked())
            v = c->value();
    return v;
}

// The group is the tag's last digit. For example, tag 23 gives group 3: RTTY is checked, and Off
// (3) and CW (13) are unchecked. A tag no choice carries leaves its whole group unchecked.
void SettingsWindow::SetRadio(int tag)
{
    for (CheckLabel* c : choices) {
        if (c->group() == tag % 10) {
            // Signals are blocked so checking a choice here does not feed back into
            // `RadioChanged`.
            const QSignalBlocker b(c);
            c->setChecked(c->Tag == tag);
        }
    }
}

void SettingsWindow::refreshControls()
{
    const SettingsControls& c = link_.controls;
    // Signals are blocked for each switch, so a refresh does not run `switchChanged` and mark the
    // settings dirty.
    const std::pair<SliderSwitch*, bool> switches[] = {
        {w_sequ_end_en, c.sequEndEn},     {w_trig_inv, c.trigInv},       {w_end_inv, c.endInv},
        {w_vox_delay_user, c.voxDelayUser}, {w_invert_cat_civ, c.invertCatCiv}, {w_hushbox_en, c.hushboxEn}};
    for (auto [s, on] : switches) {
        const QSignalBlocker b(s);
        s->setChecked(on);
    }
    // Signals must be blocked here: otherwise the first `setValue` would reach `readControls`,
    // which would copy the not-yet-updated values of the other fields back into the controls.
    const std::pair<QSpinBox*, int> times[] = {
        {w_ptt_delay, c.pttDelay}, {w_vox_delay, c.voxDelay}, {w_voice_key_max_down, c.maxDown}, {w_voice_key_max_up, c.maxUp}};
    for (auto [s, v] : times) {
        const QSignalBlocker b(s);
        s->setValue(v);
    }
    // A value with no choice (a mode the window does not know) checks none.
    SetRadio(c.mode * 10 + 1);
    SetRadio(c.tone * 10 + 3);
    SetRadio(c.voxRts * 10 + 4);

    // The Tone and VOX/RTS panels are enabled, and their captions coloured Blue or Grey, from the
    // unit's state.
    tonePanel->setEnabled(c.tonePanelEnabled);
    colour(rightChannelCaption, c.toneCaptionsBlue ? Blue : Grey);
    colour(toneCaption, c.toneCaptionsBlue ? Blue : Grey);
    voxRtsPanel->setEnabled(c.voxRtsPanelEnabled);
    colour(voxrts, c.voxrtsCaptionBlue ? Blue : Grey);
}

void SettingsWindow::readControls()
{
    // Copies every switch and time field at once. Radio groups are left out because `RadioChanged`
    // writes them directly.
    SettingsControls& c = link_.controls;
    c.sequEndEn = w_sequ_end_en->isChecked();
    c.trigInv = w_trig_inv->isChecked();
    c.endInv = w_end_inv->isChecked();
    c.voxDelayUser = w_vox_delay_user->isChecked();
    c.invertCatCiv = w_invert_cat_civ->isChecked();
    c.hushboxEn = w_hushbox_en->isChecked();
    c.pttDelay = w_ptt_delay->value();
    c.voxDelay = w_vox_delay->value();
    c.maxDown = w_voice_key_max_down->value();
    c.maxUp = w_voice_key_max_up->value();
}

void SettingsWindow::pollTick()
{
    link_.pollTick();
}

void SettingsWindow::RadioChanged(CheckLabel* sender)
{
    // `SetRadio` comes first, so clicking an already checked choice — which a check box would
    // uncheck — leaves it checked, as a radio button would.
    SetRadio(sender->Tag);
    SettingsControls& c = link_.controls;
    // The group picks which control field takes the choice's value. Any other group changes no
    // field but still marks the settings dirty.
    switch (sender->group()) {
    case 1:
        c.mode = sender->value();
        break;
    case 3:
        c.tone = sender->value();
        break;
    case 4:
        c.voxRts = sender->value();
        break;
    default:
        break;
    }
    link_.markDirty();
}

void SettingsWindow::switchChanged()
{
    // Any one switch change re-reads all switches and time fields into the controls.
    readControls();
    link_.markDirty();
}

void SettingsWindow::timeChanged()
{
    readControls();
    link_.markDirty();
}

void SettingsWindow::acswitchStateChanged(bool on)
{
    // Unlike the other settings, the AC switch does not mark the settings dirty; the link handles
    // it directly.
    link_.userSetAcSwitch(on);
}

void SettingsWindow::defualtbuttonClick()
{
    // Only a "Yes" answer resets the unit. The widgets then update through the link's signals.
    if (dialogs_.messageBox(this, QStringLiteral("Reset all settings to factory default?"),
                            Dialogs::applicationTitle(), mb::YesNo | mb::IconQuestion) == id::Yes)
        link_.resetToDefault();
}

void SettingsWindow::SavebutClick()
{
    link_.save();
}

void SettingsWindow::diagnosticsbuttonClick()
{
    // Does nothing until `setDiagnostics` has supplied a window.
    if (diag_)
        diag_->ShowDiagnostics();
}

void SettingsWindow::calmvoicebuttonClick()
{
    // An empty `std::function` means there is no module panel, and the click does nothing.
    if (ShowModulePanel)
        ShowModulePanel();
}

void SettingsWindow::audioDiagnosticsClick()
{
    launcher_.startProgram(QStringLiteral("sonprobe"), {}, false);
}

void SettingsWindow::voiceKeyerClick()
{
    launcher_.startProgram(QStringLiteral("talkgate"), {}, false);
}

}  // namespace qvn::vantor
