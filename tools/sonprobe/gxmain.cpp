/*
 * Builds the Audio Diagnostics window from two tabs. The radio page shows level bars and scope,
 * waterfall and record buttons for the main and sub channels of one capture and the TX channel of
 * another. The generator page plays two tone generators or a WAV file through one output. Each
 * slider and its edit mirror each other and set a generator's level (times 10) or frequency.
 * Devices are chosen after the first frame through ChooseDevices, and the captures start only once
 * the window has been shown and the devices chosen, as tracked by capturesLive_ and
 * devicesChosen_.
 */
#include "tools/sonprobe/gxmain.h"

#include <QCloseEvent>
#include <QShowEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>

#include "platform/firstframe.h"
#include "tools/sonprobe/devicechoice.h"
#include "tools/sonprobe/scopeu.h"
#include "tools/sonprobe/timebase.h"
#include "tools/sonprobe/waterfallu.h"

namespace qvn::sonprobe {

namespace {

QPushButton* glassButton(const QString& text, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setMinimumHeight(24);
    return b;
}

QPushButton* pictureButton(QWidget* parent)
{
    // Shows a refresh arrow as text until the themed icon is set after the first frame; the fixed
    // 32x28 size keeps it a small square beside a device list.
    auto* b = new QPushButton(QStringLiteral("\u21bb"), parent);
    setThemeIconAfterFirstFrame(*b, QStringLiteral("view-refresh"), true);
    b->setToolTip(QStringLiteral("Settings"));
    b->setFixedSize(32, 28);
    return b;
}

QDoubleSpinBox* numericEdit(double min, double max, QWidget* parent)
{
    auto* e = new QDoubleSpinBox(parent);
    // Zero decimals keep values whole. Keyboard tracking emits on every keystroke, which suits the
    // level edits: typing 2000 passes through 2, 20, 200 and 2000, all within 0..3200.
    e->setDecimals(0);
    e->setRange(min, max);
    e->setKeyboardTracking(true);
    e->setFixedWidth(70);
    return e;
}

// A frequency edit over the slider's range. A typed frequency applies once
// the user finishes (Enter or leaving the edit): applied keystroke by
// keystroke, its first digits would fall below the slider's minimum, and the
// slider would write that minimum back into the text being typed. A value
// below the range finishes as the lowest frequency.
QDoubleSpinBox* frequencyEdit(const QSlider* slide, QWidget* parent)
{
    auto* e = numericEdit(slide->minimum(), slide->maximum(), parent);
    e->setKeyboardTracking(false);
    e->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    return e;
}

QSlider* slider(int min, int max, QWidget* parent)
{
    auto* s = new QSlider(Qt::Horizontal, parent);
    s->setRange(min, max);
    return s;
}

// Puts the names into a list and selects the entry index (none for -1).
void fillList(QComboBox* list, const QStringList& names)
{
    // Clearing first keeps a refill from appending the names after the old ones. The list ends
    // with no entry selected, so only the caller's setCurrentIndex picks a device.
    list->clear();
    list->addItems(names);
    list->setCurrentIndex(-1);
}

}  // namespace

// The two captures and the output come from the audio system; their devices are set later by
// chooseDevices.
Tfgxmain::Tfgxmain(Dialogs& dialogs, AudioSystem& audio, QWidget* parent)
    : QWidget(parent),
      ALAudioIn1(audio.makeCapture(2)),
      ALAudioIn2(audio.makeCapture(1)),
      ALAudioOut1(audio.makeOutput()),
      dialogs_(dialogs),
      audio_(audio)
{
    setObjectName(QStringLiteral("fgxmain"));
    setWindowTitle(QStringLiteral("Audio Diagnostics"));
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSize(8);
    setFont(f);
    // The window cannot be resized; the page layouts below are laid out inside these 591x357
    // pixels.
    setFixedSize(591, 357);

    AdvSmoothTabPager1 = new QTabWidget(this);
    AdvSmoothTabPager12 = new QWidget;
    AdvSmoothTabPager13 = new QWidget;
    AdvSmoothTabPager1->addTab(AdvSmoothTabPager12, QStringLiteral("Audio from Radio to Linkvaro"));
    AdvSmoothTabPager1->addTab(AdvSmoothTabPager13, QStringLiteral("Audio from Linkvaro to Radio"));
    AdvSmoothTabPager1->setTabToolTip(1, QStringLiteral("Settings"));
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(6, 6, 6, 6);
    top->addWidget(AdvSmoothTabPager1);
    buildRadioPage();
    buildGeneratorPage();
    // The window opens on the generator page, tab index 1.
    AdvSmoothTabPager1->setCurrentIndex(1);

    // Fixed connections of the graph: the captures feed their level meters.
    ALVUMeter1.setInput(ALAudioIn1.get());
    ALVUMeter2.setInput(ALAudioIn2.get());
    // Meter 1 reports channels 0 and 1 of the first capture, and meter 2 reports channel 0 of the
    // TX capture; the handlers map these onto the bars.
    connect(&ALVUMeter1, &LevelMeter::valueChanged, this, &Tfgxmain::ALVUMeter1ValueChange);
    connect(&ALVUMeter2, &LevelMeter::valueChanged, this, &Tfgxmain::ALVUMeter2ValueChange);
    // When a WAV file ends, the handler closes it and turns the output off.
    connect(&ALWavePlayer1, &WavePlayer::stopped, this, &Tfgxmain::ALWavePlayer1Stop);
    connect(&ALWaveLogger1, &WaveLogger::errorOccurred, this, [this](const QString& text) {
        // A writer that failed has ended its file: the recording is over.
        if (!ALWaveLogger1.isRunning()) {
            recordlab->hide();
            recordbut->hide();
        }
        showComponentError(text);
    });
    // Capture errors only show a message; the capture's running state is left as it is.
    for (AudioCapture* c : {ALAudioIn1.get(), ALAudioIn2.get()})
        connect(c, &AudioCapture::errorOccurred, this, &Tfgxmain::showComponentError);
    // Output errors also reset the tone switch and release the WAV file when the output has
    // stopped.
    connect(ALAudioOut1.get(), &AudioOutput::errorOccurred, this, &Tfgxmain::ALAudioOut1Error);

    // Until the devices are chosen the window shows one channel.
    setGenerators();
    showVantorChannels(false);
    // Device listing waits for the first painted frame so the window appears first; chooseDevices
    // then starts the captures if the window is already shown.
    afterFirstFrame(*this, [this] { chooseDevices(); });

    // Centred on the desktop.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

Tfgxmain::~Tfgxmain()
{
    // The output is turned off and its source detached before the generators and player go away;
    // stopping the logger ends any open recording file.
    ALAudioOut1->setEnabled(false);
    ALAudioOut1->setSource(nullptr);
    ALWaveLogger1.stop();
}

void Tfgxmain::buildRadioPage()
{
    QWidget* page = AdvSmoothTabPager12;
    Label1 = new QLabel(QStringLiteral("Stereo:"), page);
    Label9 = new QLabel(QStringLiteral("Mono:"), page);
    smdevices = new QComboBox(page);
    mmdevices = new QComboBox(page);
    // Lets both lists shrink to a minimum width instead of growing to their longest device name,
    // which would not fit the fixed window.
    for (QComboBox* c : {smdevices, mmdevices}) c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    AdvGlassButton10 = pictureButton(page);

    Label10 = new QLabel(QStringLiteral("Main"), page);
    Label11 = new QLabel(QStringLiteral("Sub"), page);
    Label12 = new QLabel(QStringLiteral("TX"), page);
    bar2 = new LevelBar(page);
    bar1 = new LevelBar(page);
    bar3 = new LevelBar(page);
    AdvGlassButton1 = glassButton(QStringLiteral("Scope"), page);
    AdvGlassButton2 = glassButton(QStringLiteral("Scope"), page);
    AdvGlassButton3 = glassButton(QStringLiteral("Scope"), page);
    AdvGlassButton4 = glassButton(QStringLiteral("Waterfall"), page);
    AdvGlassButton5 = glassButton(QStringLiteral("Waterfall"), page);
    AdvGlassButton6 = glassButton(QStringLiteral("Waterfall"), page);
    AdvGlassButton7 = glassButton(QStringLiteral("Record"), page);
    AdvGlassButton8 = glassButton(QStringLiteral("Record"), page);
    AdvGlassButton9 = glassButton(QStringLiteral("Record"), page);
    recordlab = new QLabel(QStringLiteral("Recording..."), page);
    recordlab->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    recordbut = glassButton(QStringLiteral("STOP"), page);
    recordlab->hide();
    recordbut->hide();

    auto* grid = new QGridLayout(page);
    grid->addWidget(Label1, 0, 0);
    // The device lists span the three channel columns, and the picture button spans both list rows
    // in column 4.
    grid->addWidget(smdevices, 0, 1, 1, 3);
    grid->addWidget(AdvGlassButton10, 0, 4, 2, 1, Qt::AlignTop);
    grid->addWidget(Label9, 1, 0);
    grid->addWidget(mmdevices, 1, 1, 1, 3);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
    grid->setColumnStretch(3, 1);

    // Gives one entry per channel column: its label, bar and three buttons, placed in rows 2 to 6.
    const struct {
        int column;
        QLabel* label;
        LevelBar* bar;
        QPushButton *scope, *waterfall, *rec;
    } cols[] = {{1, Label10, bar2, AdvGlassButton1, AdvGlassButton4, AdvGlassButton7},
                {2, Label11, bar1, AdvGlassButton2, AdvGlassButton5, AdvGlassButton8},
                {3, Label12, bar3, AdvGlassButton3, AdvGlassButton6, AdvGlassButton9}};
    for (const auto& c : cols) {
        // Every bar shows 0..30000, the scale of the rounded meter values passed to it.
        c.bar->setRange(0, 30000);
        c.label->setAlignment(Qt::AlignHCenter);
        grid->addWidget(c.label, 2, c.column, Qt::AlignHCenter);
        grid->addWidget(c.bar, 3, c.column, Qt::AlignHCenter);
        grid->addWidget(c.scope, 4, c.column);
        grid->addWidget(c.waterfall, 5, c.column);
        grid->addWidget(c.rec, 6, c.column);
    }
    // Row 3 takes the spare height, so the bars grow while the buttons keep their size.
    grid->setRowStretch(3, 1);
    auto* recRow = new QHBoxLayout;
    recRow->addStretch();
    recRow->addWidget(recordlab);
    recRow->addWidget(recordbut);
    recRow->addStretch();
    // The recording label and STOP button sit centred under the three columns and stay hidden
    // until a recording starts.
    grid->addLayout(recRow, 7, 1, 1, 3);

    // activated fires only on a user's choice, not on setCurrentIndex, so chooseDevices calls
    // these change handlers itself.
    connect(smdevices, &QComboBox::activated, this, &Tfgxmain::smdevicesChange);
    connect(mmdevices, &QComboBox::activated, this, &Tfgxmain::mmdevicesChange);
    connect(AdvGlassButton1, &QPushButton::clicked, this, &Tfgxmain::AdvGlassButton1Click);
    connect(AdvGlassButton2, &QPushButton::clicked, this, &Tfgxmain::AdvGlassButton2Click);
    connect(AdvGlassButton3, &QPushButton::clicked, this, &Tfgxmain::AdvGlassButton3Click);
    connect(AdvGlassButton4, &QPushButton::clicked, this, &Tfgxmain::AdvGlassButton4Click);
    connect(AdvGlassButton5, &QPushButton::clicked, this, &Tfgxmain::AdvGlassButton5Click);
    connect(AdvGlassButton6, &QPushButton::clicked, this, &Tfgxmain::AdvGlassButton6Click);
    connect(AdvGlassButton7, &QPushButton::clicked, this, &Tfgxmain::AdvGlassButton7Click);
    connect(AdvGlassButton8, &QPushButton::clicked, this, &Tfgxmain::AdvGlassButton8Click);
    connect(AdvGlassButton9, &QPushButton::clicked, this, &Tfgxmain::AdvGlassButton9Click);
    connect(AdvGlassButton10, &QPushButton::clicked, this, &Tfgxmain::AdvGlassButton10Click);
    connect(recordbut, &QPushButton::clicked, this, &Tfgxmain::recordbutClick);
}

void Tfgxmain::buildGeneratorPage()
{
    QWidget* page = AdvSmoothTabPager13;
    sdevices = new QComboBox(page);
    sdevices->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    AdvGlassButton11 = pictureButton(page);
    Label8 = new QLabel(QStringLiteral("Tone Generator"), page);
    tgen = new OnOffSwitch(page);
    Label6 = new QLabel(QStringLiteral("Main  (Left)"), page);
    Label7 = new QLabel(QStringLiteral("Sub  (Right)"), page);
    // Level sliders run from 0 to 3200 mV and frequency sliders from 10 to 5000 Hz; the frequency
    // edits copy their range from these sliders.
    lvslide = slider(0, 3200, page);
    lfslide = slider(10, 5000, page);
    rvslide = slider(0, 3200, page);
    rfslide = slider(10, 5000, page);
    lvedit = numericEdit(0, 3200, page);
    rvedit = numericEdit(0, 3200, page);
    lfedit = frequencyEdit(lfslide, page);
    rfedit = frequencyEdit(rfslide, page);
    Label4 = new QLabel(QStringLiteral("mV"), page);
    Label2 = new QLabel(QStringLiteral("Hz"), page);
    Label5 = new QLabel(QStringLiteral("mV"), page);
    Label3 = new QLabel(QStringLiteral("Hz"), page);
    calmvoicebutton = glassButton(QStringLiteral("Play WAV file"), page);

    auto* grid = new QGridLayout(page);
    grid->addWidget(sdevices, 0, 0, 1, 3);
    grid->addWidget(AdvGlassButton11, 0, 3);
    auto* tgenRow = new QHBoxLayout;
    tgenRow->addWidget(Label8);
    tgenRow->addWidget(tgen);
    tgenRow->addStretch();
    grid->addLayout(tgenRow, 1, 0, 1, 4);
    grid->addWidget(Label6, 2, 0, 1, 4);
    grid->addWidget(lvslide, 3, 0);
    grid->addWidget(lvedit, 3, 1);
    grid->addWidget(Label4, 3, 2);
    grid->addWidget(lfslide, 4, 0);
    grid->addWidget(lfedit, 4, 1);
    grid->addWidget(Label2, 4, 2);
    grid->addWidget(Label7, 5, 0, 1, 4);
    grid->addWidget(rvslide, 6, 0);
    grid->addWidget(rvedit, 6, 1);
    grid->addWidget(Label5, 6, 2);
    grid->addWidget(rfslide, 7, 0);
    grid->addWidget(rfedit, 7, 1);
    grid->addWidget(Label3, 7, 2);
    grid->addWidget(calmvoicebutton, 8, 0, 1, 4, Qt::AlignHCenter);
    // Column 0, holding the sliders, takes the spare width, and the empty row 9 takes the spare
    // height, which keeps the controls at the top.
    grid->setColumnStretch(0, 1);
    grid->setRowStretch(9, 1);

    connect(sdevices, &QComboBox::activated, this, &Tfgxmain::sdevicesChange);
    connect(AdvGlassButton11, &QPushButton::clicked, this, &Tfgxmain::AdvGlassButton11Click);
    // Toggling the switch builds or stops the tone graph in tgenStateChanged.
    connect(tgen, &OnOffSwitch::toggled, this, &Tfgxmain::tgenStateChanged);
    // The edit and slider handlers call each other through setValue. The echo stops because
    // setValue with an unchanged value emits nothing.
    connect(lvedit, &QDoubleSpinBox::valueChanged, this, &Tfgxmain::lveditChange);
    connect(lfedit, &QDoubleSpinBox::valueChanged, this, &Tfgxmain::lfeditChange);
    connect(rvedit, &QDoubleSpinBox::valueChanged, this, &Tfgxmain::rveditChange);
    connect(rfedit, &QDoubleSpinBox::valueChanged, this, &Tfgxmain::rfeditChange);
    connect(lvslide, &QSlider::valueChanged, this, &Tfgxmain::lvslideChange);
    connect(lfslide, &QSlider::valueChanged, this, &Tfgxmain::lfslideChange);
    connect(rvslide, &QSlider::valueChanged, this, &Tfgxmain::rvslideChange);
    connect(rfslide, &QSlider::valueChanged, this, &Tfgxmain::rfslideChange);
    connect(calmvoicebutton, &QPushButton::clicked, this, &Tfgxmain::calmvoicebuttonClick);
}

void Tfgxmain::FormCreate()
{
    // Repeats the start-up steps: it resets the tone values and lists the devices and chooses them
    // again.
    setGenerators();
    chooseDevices();
}

void Tfgxmain::setGenerators()
{
    // Sets both frequencies to 1000 Hz and both levels to 2000 mV, which is amplitude 20000 after
    // the times-10 step.
    rfedit->setValue(1000);
    lfedit->setValue(1000);
    rvedit->setValue(2000);
    lvedit->setValue(2000);
    // The edits may already hold these values: the handlers then set the
    // generators themselves.
    rfeditChange();
    // The left frequency goes through its slider handler, because lfeditChange only moves the
    // slider and never sets the generator.
    lfslideChange();
    rveditChange();
    lveditChange();
}

void Tfgxmain::chooseDevices()
{
    // Both lists are read fresh each time, so a device plugged in since the last choice appears.
    const QStringList outputs = audio_.outputDevices();
    const QStringList inputs = audio_.inputDevices();
    const DeviceChoice choice = ChooseDevices(outputs, inputs);

    // The lists are filled anew on each choice, so they never repeat a device.
    fillList(sdevices, outputs);
    // The reset comes first, so a later choice with no Vantor output leaves Vantor mode.
    vantorMode_ = false;
    if (choice.vantorOutput >= 0) {
        sdevices->setCurrentIndex(choice.vantorOutput);
        // The Vantor output is applied first. A Linkvaro output, when present, is applied next and
        // stays in use.
        sdevicesChange();
        vantorMode_ = true;
    }
    if (choice.linkvaroOutput >= 0) {
        sdevices->setCurrentIndex(choice.linkvaroOutput);
        sdevicesChange();
    }

    fillList(smdevices, inputs);
    if (choice.stereoInput >= 0) {
        smdevices->setCurrentIndex(choice.stereoInput);
        smdevicesChange();
    }
    // The mono list is refilled only in Vantor mode. Otherwise it keeps whatever it held and is
    // hidden by showVantorChannels.
    if (vantorMode_) {
        fillList(mmdevices, inputs);
        if (choice.monoInput >= 0) {
            mmdevices->setCurrentIndex(choice.monoInput);
            mmdevicesChange();
        }
    }

    showVantorChannels(vantorMode_);
    // Once the choice is marked done, showEvent starts the captures itself.
    devicesChosen_ = true;

    // The captures run from now on, on the device they have (once shown).
    if (capturesLive_) startCaptures();
}

void Tfgxmain::showVantorChannels(bool shown)
{
    // Covers the mono list, the Stereo and Mono labels, the sub and TX columns and the right tone
    // controls. The main column and the left tone stay visible in both modes.
    const QList<QWidget*> vantorOnly = {mmdevices, Label9, Label1, bar1, bar3, Label11, Label12,
                                        AdvGlassButton2, AdvGlassButton5, AdvGlassButton8,
                                        AdvGlassButton3, AdvGlassButton6, AdvGlassButton9,
                                        Label7, rvslide, rfslide, rvedit, rfedit, Label5, Label3};
    for (QWidget* w : vantorOnly) w->setVisible(shown);
}

void Tfgxmain::startCaptures()
{
    // Each start is guarded, so a capture already started by restartCapture is not started twice.
    if (!ALAudioIn1->isRunning()) ALAudioIn1->start();
    if (!ALAudioIn2->isRunning()) ALAudioIn2->start();
}

void Tfgxmain::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only the first show arms the captures; showing the window again after a hide changes
    // nothing.
    if (capturesLive_)
        return;
    capturesLive_ = true;
    // After the events of the showing: the window is up before a device
    // opens. Before the first choice of devices, that choice starts them.
    if (devicesChosen_)
        QMetaObject::invokeMethod(this, &Tfgxmain::startCaptures, Qt::QueuedConnection);
}

void Tfgxmain::restartCapture(AudioCapture& capture, const QString& device)
{
    // Stopping before setDevice lets the new device take effect on the next start. Before the
    // window is shown, the device is only stored.
    if (capture.isRunning()) capture.stop();
    capture.setDevice(device);
    if (capturesLive_) capture.start();
}

void Tfgxmain::smdevicesChange()
{
    restartCapture(*ALAudioIn1, smdevices->currentText());
}

void Tfgxmain::mmdevicesChange()
{
    restartCapture(*ALAudioIn2, mmdevices->currentText());
}

void Tfgxmain::sdevicesChange()
{
    // Only the device changes; whether the output plays stays as the tone switch or the WAV player
    // left it.
    ALAudioOut1->setDevice(sdevices->currentText());
}

void Tfgxmain::ALVUMeter1ValueChange(int channel, double value)
{
    // Channel 1 of the first capture drives the sub bar and channel 0 the main bar; other channels
    // are ignored.
    if (channel == 1) bar1->setValue(RoundHalfEven(value));
    else if (channel == 0) bar2->setValue(RoundHalfEven(value));
}

void Tfgxmain::ALVUMeter2ValueChange(int channel, double value)
{
    // Only channel 0 of the TX capture has a bar.
    if (channel == 0) bar3->setValue(RoundHalfEven(value));
}

void Tfgxmain::tgenStateChanged()
{
    // Each switch-on wires the left generator into merger input 0 and the right one into input 1.
    // It then makes the merger the output source, replacing a WAV player that was the source.
    if (tgen->isChecked()) {
        ALSignalGen1.setEnabled(true);
        ALSignalGen2.setEnabled(true);
        ALChannelMerger2.setInput(0, &ALSignalGen1);
        ALChannelMerger2.setInput(1, &ALSignalGen2);
        ALAudioOut1->setSource(&ALChannelMerger2);
        ALAudioOut1->setEnabled(true);
    } else {
        // Switching off leaves the merger attached as the source; calmvoicebuttonClick replaces it
        // when a file is played.
        ALSignalGen1.setEnabled(false);
        ALSignalGen2.setEnabled(false);
        ALAudioOut1->setEnabled(false);
    }
}

void Tfgxmain::lveditChange()
{
    lvslide->setValue(RoundHalfEven(lvedit->value()));
    // The level in mV times 10 gives the amplitude: 2000 mV gives 20000, and the slider maximum of
    // 3200 gives 32000.
    ALSignalGen1.setAmplitude(RoundHalfEven(lvedit->value() * 10));
}

void Tfgxmain::lvslideChange()
{
    // setValue on the edit re-enters lveditChange only when the value differs; the amplitude is
    // set here in either case.
    lvedit->setValue(lvslide->value());
    ALSignalGen1.setAmplitude(RoundHalfEven(lvedit->value() * 10));
}

void Tfgxmain::rveditChange()
{
    rvslide->setValue(RoundHalfEven(rvedit->value()));
    ALSignalGen2.setAmplitude(RoundHalfEven(rvedit->value() * 10));
}

void Tfgxmain::rvslideChange()
{
    rvedit->setValue(rvslide->value());
    ALSignalGen2.setAmplitude(RoundHalfEven(rvedit->value() * 10));
}

void Tfgxmain::rfeditChange()
{
    rfslide->setValue(RoundHalfEven(rfedit->value()));
    // Both right-frequency handlers set the generator, so the frequency applies whether the edit
    // or the slider moved.
    ALSignalGen2.setFrequency(rfedit->value());
}

void Tfgxmain::rfslideChange()
{
    rfedit->setValue(rfslide->value());
    ALSignalGen2.setFrequency(rfedit->value());
}

// The left frequency takes effect only through its slider.
void Tfgxmain::lfeditChange()
{
    lfslide->setValue(RoundHalfEven(lfedit->value()));
}

void Tfgxmain::lfslideChange()
{
    lfedit->setValue(lfslide->value());
    // The value read back from the edit, not from the slider, sets the left frequency.
    ALSignalGen1.setFrequency(lfedit->value());
}

void Tfgxmain::calmvoicebuttonClick()
{
    // The tones are turned off before the file dialog opens, so they do not play while it is open
    // or after it is cancelled.
    tgen->setChecked(false);
    ALSignalGen1.setEnabled(false);
    ALSignalGen2.setEnabled(false);
    const QString file = dialogs_.openFileName(this, QString(), QString(), QStringLiteral("WAV files (*.wav)"));
    // A cancelled dialog leaves the output and any open file as they were.
    if (file.isEmpty()) return;
    // The output is off while the player opens the new file. If opening fails, the output stays
    // off.
    ALAudioOut1->setEnabled(false);
    if (!ALWavePlayer1.open(file)) {
        showComponentError(ALWavePlayer1.lastError());
        return;
    }
    ALAudioOut1->setSource(&ALWavePlayer1);
    ALAudioOut1->setEnabled(true);
}

void Tfgxmain::ALWavePlayer1Stop()
{
    // Closing the file at its end lets a later play open it again from the start.
    ALWavePlayer1.close();
    ALAudioOut1->setEnabled(false);
}

void Tfgxmain::record(AudioCapture& capture, int output)
{
    // One logger serves all three record buttons, so starting a recording stops the previous one.
    const QString file = dialogs_.saveFileName(this, QString(), QString(), QString(),
                                               QStringLiteral("WAV files (*.wav)"));
    if (file.isEmpty()) return;
    ALWaveLogger1.stop();
    // The splitter takes the chosen channel of the capture, and the logger reads that same index
    // from the splitter.
    ALChannelSplitter1.setInput(&capture, output);
    ALWaveLogger1.setInput(&ALChannelSplitter1, output);
    // Shown before starting, so a failing start can hide them again at once.
    recordlab->show();
    recordbut->show();
    // The file gets the sample rate of the capture being recorded.
    if (!ALWaveLogger1.start(file, capture.sampleRate())) {
        recordlab->hide();
        recordbut->hide();
    }
}

// Record buttons record channel 0 (main) and channel 1 (sub) of the first capture, and channel 0
// of the TX capture.
void Tfgxmain::AdvGlassButton7Click() { record(*ALAudioIn1, 0); }
void Tfgxmain::AdvGlassButton8Click() { record(*ALAudioIn1, 1); }
void Tfgxmain::AdvGlassButton9Click() { record(*ALAudioIn2, 0); }

void Tfgxmain::recordbutClick()
{
    recordlab->hide();
    recordbut->hide();
    ALWaveLogger1.stop();
}

// Scope and waterfall buttons pass the capture, channel index and window title, with the same
// channel mapping as the record buttons.
void Tfgxmain::AdvGlassButton1Click() { CreateScope(ALAudioIn1.get(), 0, QStringLiteral("Main (Left)"), this); }
void Tfgxmain::AdvGlassButton2Click() { CreateScope(ALAudioIn1.get(), 1, QStringLiteral("Sub (Right)"), this); }
void Tfgxmain::AdvGlassButton3Click() { CreateScope(ALAudioIn2.get(), 0, QStringLiteral("TX mono"), this); }
void Tfgxmain::AdvGlassButton4Click() { CreateWaterfall(ALAudioIn1.get(), 0, QStringLiteral("Main (Left)"), this); }
void Tfgxmain::AdvGlassButton5Click() { CreateWaterfall(ALAudioIn1.get(), 1, QStringLiteral("Sub (Right)"), this); }
void Tfgxmain::AdvGlassButton6Click() { CreateWaterfall(ALAudioIn2.get(), 0, QStringLiteral("TX mono"), this); }

void Tfgxmain::ALAudioOut1Error(const QString& text)
{
    // An output whose device failed has ended its playing: the tone switch
    // shows Off and a WAV file is let go, so the next start opens the
    // device anew.
    if (!ALAudioOut1->isEnabled()) {
        tgen->setChecked(false);
        ALWavePlayer1.close();
    }
    showComponentError(text);
}

void Tfgxmain::showComponentError(const QString& text)
{
    // Every component error shows as an error box with a single Ok button.
    dialogs_.show(this, text, mb::Ok | mb::IconError);
}

void Tfgxmain::closeEvent(QCloseEvent* event)
{
    // Open scope and waterfall windows close with the main window.
    for (auto& w : ScopeWindows)
        if (w) w->close();
    for (auto& w : WaterfallWindows)
        if (w) w->close();
    // Accepting lets the main window close once its viewers have been told to close.
    event->accept();
}

}  // namespace qvn::sonprobe
