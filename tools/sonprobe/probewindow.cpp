/*
 * Builds the Audio Diagnostics window with a radio page and a generator page. The radio page shows
 * levels, scopes, waterfalls and recording for the main and sub channels of stereoCapture and the
 * channel of txCapture. The generator page sends two tone generators, merged into two channels, or
 * a WAV file to audioOutput. Sliders and edits mirror each other and drive the generators' level
 * (times 10) and frequency. Devices are chosen after the first frame through ChooseDevices, and
 * the captures start only after both the first show and that choice, as tracked by capturesLive_
 * and devicesChosen_.
 */
#include "tools/sonprobe/probewindow.h"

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
#include "tools/sonprobe/scopewindow.h"
#include "tools/sonprobe/timebase.h"
#include "tools/sonprobe/waterfallwindow.h"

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
    // 32x28 size keeps it small next to a device list.
    auto* b = new QPushButton(QStringLiteral("\u21bb"), parent);
    setThemeIconAfterFirstFrame(*b, QStringLiteral("view-refresh"), true);
    b->setToolTip(QStringLiteral("Settings"));
    b->setFixedSize(32, 28);
    return b;
}

QDoubleSpinBox* numericEdit(double min, double max, QWidget* parent)
{
    auto* e = new QDoubleSpinBox(parent);
    // Zero decimals keep every value whole. Keyboard tracking emits on each keystroke, which the
    // level edits can take: typing 2000 passes through 2, 20, 200 and 2000, all inside 0..3200.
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
    // Clearing first keeps a refill from appending the names after the old ones. The list is left
    // unselected, so only the caller's setCurrentIndex picks a device.
    list->clear();
    list->addItems(names);
    list->setCurrentIndex(-1);
}

}  // namespace

// stereoCapture, txCapture and audioOutput come from the audio system with no device set;
// chooseDevices sets their devices.
ProbeWindow::ProbeWindow(Dialogs& dialogs, AudioSystem& audio, QWidget* parent)
    : QWidget(parent),
      stereoCapture(audio.makeCapture(2)),
      txCapture(audio.makeCapture(1)),
      audioOutput(audio.makeOutput()),
      dialogs_(dialogs),
      audio_(audio)
{
    setObjectName(QStringLiteral("fgxmain"));
    setWindowTitle(QStringLiteral("Audio Diagnostics"));
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSize(8);
    setFont(f);
    // The window cannot be resized; both page layouts fit inside these 591x357 pixels.
    setFixedSize(591, 357);

    pages = new QTabWidget(this);
    radioPage = new QWidget;
    generatorPage = new QWidget;
    pages->addTab(radioPage, QStringLiteral("Audio from Radio to Linkvaro"));
    pages->addTab(generatorPage, QStringLiteral("Audio from Linkvaro to Radio"));
    pages->setTabToolTip(1, QStringLiteral("Settings"));
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(6, 6, 6, 6);
    top->addWidget(pages);
    buildRadioPage();
    buildGeneratorPage();
    // The window opens on the generator page, tab index 1.
    pages->setCurrentIndex(1);

    // Fixed connections of the graph: the captures feed their level meters.
    stereoMeter.setInput(stereoCapture.get());
    txMeter.setInput(txCapture.get());
    // stereoMeter reports channels 0 and 1 of stereoCapture, and txMeter reports channel 0 of
    // txCapture; the handlers map them onto the bars.
    connect(&stereoMeter, &LevelMeter::valueChanged, this, &ProbeWindow::ALVUMeter1ValueChange);
    connect(&txMeter, &LevelMeter::valueChanged, this, &ProbeWindow::ALVUMeter2ValueChange);
    // At the end of a WAV file the handler closes it and disables the output.
    connect(&wavePlayer, &WavePlayer::stopped, this, &ProbeWindow::ALWavePlayer1Stop);
    connect(&waveLogger, &WaveLogger::errorOccurred, this, [this](const QString& text) {
        // A writer that failed has ended its file: the recording is over.
        if (!waveLogger.isRunning()) {
            recordlab->hide();
            recordbut->hide();
        }
        showComponentError(text);
    });
    // A capture error only shows a message; it does not stop or restart the capture.
    for (AudioCapture* c : {stereoCapture.get(), txCapture.get()})
        connect(c, &AudioCapture::errorOccurred, this, &ProbeWindow::showComponentError);
    // An output error also turns the tone switch off and releases the WAV file when the output has
    // stopped.
    connect(audioOutput.get(), &AudioOutput::errorOccurred, this, &ProbeWindow::ALAudioOut1Error);

    // Until the devices are chosen the window shows one channel.
    setGenerators();
    showVantorChannels(false);
    // Device listing waits for the first painted frame so the window is on screen first;
    // chooseDevices starts the captures if the window is already shown.
    afterFirstFrame(*this, [this] { chooseDevices(); });

    // Centred on the desktop.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

ProbeWindow::~ProbeWindow()
{
    // The output is disabled and detached from the merger or player before they go away; stopping
    // waveLogger ends any open recording file.
    audioOutput->setEnabled(false);
    audioOutput->setSource(nullptr);
    waveLogger.stop();
}

void ProbeWindow::buildRadioPage()
{
    QWidget* page = radioPage;
    stereoLabel = new QLabel(QStringLiteral("Stereo:"), page);
    monoLabel = new QLabel(QStringLiteral("Mono:"), page);
    smdevices = new QComboBox(page);
    mmdevices = new QComboBox(page);
    // Lets both lists shrink to a minimum width rather than stretching to their longest device
    // name inside the fixed window.
    for (QComboBox* c : {smdevices, mmdevices}) c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    radioDevicesButton = pictureButton(page);

    mainLabel = new QLabel(QStringLiteral("Main"), page);
    subLabel = new QLabel(QStringLiteral("Sub"), page);
    txLabel = new QLabel(QStringLiteral("TX"), page);
    mainLevelBar = new LevelBar(page);
    subLevelBar = new LevelBar(page);
    txLevelBar = new LevelBar(page);
    mainScopeButton = glassButton(QStringLiteral("Scope"), page);
    subScopeButton = glassButton(QStringLiteral("Scope"), page);
    txScopeButton = glassButton(QStringLiteral("Scope"), page);
    mainWaterfallButton = glassButton(QStringLiteral("Waterfall"), page);
    subWaterfallButton = glassButton(QStringLiteral("Waterfall"), page);
    txWaterfallButton = glassButton(QStringLiteral("Waterfall"), page);
    mainRecordButton = glassButton(QStringLiteral("Record"), page);
    subRecordButton = glassButton(QStringLiteral("Record"), page);
    txRecordButton = glassButton(QStringLiteral("Record"), page);
    recordlab = new QLabel(QStringLiteral("Recording..."), page);
    recordlab->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    recordbut = glassButton(QStringLiteral("STOP"), page);
    recordlab->hide();
    recordbut->hide();

    auto* grid = new QGridLayout(page);
    grid->addWidget(stereoLabel, 0, 0);
    // The device lists span the three channel columns, and radioDevicesButton spans both list rows
    // in column 4.
    grid->addWidget(smdevices, 0, 1, 1, 3);
    grid->addWidget(radioDevicesButton, 0, 4, 2, 1, Qt::AlignTop);
    grid->addWidget(monoLabel, 1, 0);
    grid->addWidget(mmdevices, 1, 1, 1, 3);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
    grid->setColumnStretch(3, 1);

    // Gives one entry per channel column: the label, level bar and scope, waterfall and record
    // buttons, placed in rows 2 to 6.
    const struct {
        int column;
        QLabel* label;
        LevelBar* bar;
        QPushButton *scope, *waterfall, *rec;
    } cols[] = {{1, mainLabel, mainLevelBar, mainScopeButton, mainWaterfallButton, mainRecordButton},
                {2, subLabel, subLevelBar, subScopeButton, subWaterfallButton, subRecordButton},
                {3, txLabel, txLevelBar, txScopeButton, txWaterfallButton, txRecordButton}};
    for (const auto& c : cols) {
        // Every bar shows 0..30000, the scale of the rounded meter values it receives.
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

    // activated fires only on a user's choice, not on setCurrentIndex, which is why chooseDevices
    // calls these handlers itself.
    connect(smdevices, &QComboBox::activated, this, &ProbeWindow::smdevicesChange);
    connect(mmdevices, &QComboBox::activated, this, &ProbeWindow::mmdevicesChange);
    connect(mainScopeButton, &QPushButton::clicked, this, &ProbeWindow::AdvGlassButton1Click);
    connect(subScopeButton, &QPushButton::clicked, this, &ProbeWindow::AdvGlassButton2Click);
    connect(txScopeButton, &QPushButton::clicked, this, &ProbeWindow::AdvGlassButton3Click);
    connect(mainWaterfallButton, &QPushButton::clicked, this, &ProbeWindow::AdvGlassButton4Click);
    connect(subWaterfallButton, &QPushButton::clicked, this, &ProbeWindow::AdvGlassButton5Click);
    connect(txWaterfallButton, &QPushButton::clicked, this, &ProbeWindow::AdvGlassButton6Click);
    connect(mainRecordButton, &QPushButton::clicked, this, &ProbeWindow::AdvGlassButton7Click);
    connect(subRecordButton, &QPushButton::clicked, this, &ProbeWindow::AdvGlassButton8Click);
    connect(txRecordButton, &QPushButton::clicked, this, &ProbeWindow::AdvGlassButton9Click);
    connect(radioDevicesButton, &QPushButton::clicked, this, &ProbeWindow::AdvGlassButton10Click);
    connect(recordbut, &QPushButton::clicked, this, &ProbeWindow::recordbutClick);
}

void ProbeWindow::buildGeneratorPage()
{
    QWidget* page = generatorPage;
    sdevices = new QComboBox(page);
    sdevices->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    generatorDevicesButton = pictureButton(page);
    toneGeneratorLabel = new QLabel(QStringLiteral("Tone Generator"), page);
    tgen = new OnOffSwitch(page);
    leftToneLabel = new QLabel(QStringLiteral("Main  (Left)"), page);
    rightToneLabel = new QLabel(QStringLiteral("Sub  (Right)"), page);
    // Level sliders run from 0 to 3200 mV and frequency sliders from 10 to 5000 Hz; lfedit and
    // rfedit copy their range from the frequency sliders.
    lvslide = slider(0, 3200, page);
    lfslide = slider(10, 5000, page);
    rvslide = slider(0, 3200, page);
    rfslide = slider(10, 5000, page);
    lvedit = numericEdit(0, 3200, page);
    rvedit = numericEdit(0, 3200, page);
    lfedit = frequencyEdit(lfslide, page);
    rfedit = frequencyEdit(rfslide, page);
    leftVolumeUnit = new QLabel(QStringLiteral("mV"), page);
    leftFrequencyUnit = new QLabel(QStringLiteral("Hz"), page);
    rightVolumeUnit = new QLabel(QStringLiteral("mV"), page);
    rightFrequencyUnit = new QLabel(QStringLiteral("Hz"), page);
    calmvoicebutton = glassButton(QStringLiteral("Play WAV file"), page);

    auto* grid = new QGridLayout(page);
    grid->addWidget(sdevices, 0, 0, 1, 3);
    grid->addWidget(generatorDevicesButton, 0, 3);
    auto* tgenRow = new QHBoxLayout;
    tgenRow->addWidget(toneGeneratorLabel);
    tgenRow->addWidget(tgen);
    tgenRow->addStretch();
    grid->addLayout(tgenRow, 1, 0, 1, 4);
    grid->addWidget(leftToneLabel, 2, 0, 1, 4);
    grid->addWidget(lvslide, 3, 0);
    grid->addWidget(lvedit, 3, 1);
    grid->addWidget(leftVolumeUnit, 3, 2);
    grid->addWidget(lfslide, 4, 0);
    grid->addWidget(lfedit, 4, 1);
    grid->addWidget(leftFrequencyUnit, 4, 2);
    grid->addWidget(rightToneLabel, 5, 0, 1, 4);
    grid->addWidget(rvslide, 6, 0);
    grid->addWidget(rvedit, 6, 1);
    grid->addWidget(rightVolumeUnit, 6, 2);
    grid->addWidget(rfslide, 7, 0);
    grid->addWidget(rfedit, 7, 1);
    grid->addWidget(rightFrequencyUnit, 7, 2);
    grid->addWidget(calmvoicebutton, 8, 0, 1, 4, Qt::AlignHCenter);
    // The slider column takes the spare width, and the empty row 9 takes the spare height, which
    // keeps the controls at the top.
    grid->setColumnStretch(0, 1);
    grid->setRowStretch(9, 1);

    connect(sdevices, &QComboBox::activated, this, &ProbeWindow::sdevicesChange);
    connect(generatorDevicesButton, &QPushButton::clicked, this, &ProbeWindow::AdvGlassButton11Click);
    // Toggling the switch builds or stops the tone graph in tgenStateChanged.
    connect(tgen, &OnOffSwitch::toggled, this, &ProbeWindow::tgenStateChanged);
    // The edit and slider handlers call each other through setValue. The exchange ends because
    // setValue with an unchanged value emits nothing.
    connect(lvedit, &QDoubleSpinBox::valueChanged, this, &ProbeWindow::lveditChange);
    connect(lfedit, &QDoubleSpinBox::valueChanged, this, &ProbeWindow::lfeditChange);
    connect(rvedit, &QDoubleSpinBox::valueChanged, this, &ProbeWindow::rveditChange);
    connect(rfedit, &QDoubleSpinBox::valueChanged, this, &ProbeWindow::rfeditChange);
    connect(lvslide, &QSlider::valueChanged, this, &ProbeWindow::lvslideChange);
    connect(lfslide, &QSlider::valueChanged, this, &ProbeWindow::lfslideChange);
    connect(rvslide, &QSlider::valueChanged, this, &ProbeWindow::rvslideChange);
    connect(rfslide, &QSlider::valueChanged, this, &ProbeWindow::rfslideChange);
    connect(calmvoicebutton, &QPushButton::clicked, this, &ProbeWindow::calmvoicebuttonClick);
}

void ProbeWindow::FormCreate()
{
    // Repeats the start-up work: it resets the tone values and lists and chooses the devices
    // again.
    setGenerators();
    chooseDevices();
}

void ProbeWindow::setGenerators()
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
    // The slider handler is used for the left frequency because lfeditChange only moves the slider
    // and never sets leftGenerator.
    lfslideChange();
    rveditChange();
    lveditChange();
}

void ProbeWindow::chooseDevices()
{
    // The device lists are read anew on each call, so a device plugged in since the last choice
    // appears.
    const QStringList outputs = audio_.outputDevices();
    const QStringList inputs = audio_.inputDevices();
    const DeviceChoice choice = ChooseDevices(outputs, inputs);

    // The lists are filled anew on each choice, so they never repeat a device.
    fillList(sdevices, outputs);
    // The reset comes first, so a later choice without a Vantor output leaves Vantor mode.
    vantorMode_ = false;
    if (choice.vantorOutput >= 0) {
        sdevices->setCurrentIndex(choice.vantorOutput);
        // The Vantor output is set first. A Linkvaro output, when present, is set next and stays
        // in use.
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
    // mmdevices is refilled only in Vantor mode; otherwise it keeps its old entries and is hidden
    // by showVantorChannels.
    if (vantorMode_) {
        fillList(mmdevices, inputs);
        if (choice.monoInput >= 0) {
            mmdevices->setCurrentIndex(choice.monoInput);
            mmdevicesChange();
        }
    }

    showVantorChannels(vantorMode_);
    // From here on, showEvent starts the captures itself.
    devicesChosen_ = true;

    // The captures run from now on, on the device they have (once shown).
    if (capturesLive_) startCaptures();
}

void ProbeWindow::showVantorChannels(bool shown)
{
    // Covers the mono list, the Stereo and Mono labels, the sub and TX columns and the right tone
    // controls. The main column and the left tone stay visible in both modes.
    const QList<QWidget*> vantorOnly = {mmdevices, monoLabel, stereoLabel, subLevelBar, txLevelBar, subLabel, txLabel,
                                        subScopeButton, subWaterfallButton, subRecordButton,
                                        txScopeButton, txWaterfallButton, txRecordButton,
                                        rightToneLabel, rvslide, rfslide, rvedit, rfedit, rightVolumeUnit, rightFrequencyUnit};
    for (QWidget* w : vantorOnly) w->setVisible(shown);
}

void ProbeWindow::startCaptures()
{
    // Each start is guarded, so a capture already started by restartCapture is not started a
    // second time.
    if (!stereoCapture->isRunning()) stereoCapture->start();
    if (!txCapture->isRunning()) txCapture->start();
}

void ProbeWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only the first show arms the captures; showing the window again after a hide does nothing
    // more.
    if (capturesLive_)
        return;
    capturesLive_ = true;
    // After the events of the showing: the window is up before a device
    // opens. Before the first choice of devices, that choice starts them.
    if (devicesChosen_)
        QMetaObject::invokeMethod(this, &ProbeWindow::startCaptures, Qt::QueuedConnection);
}

void ProbeWindow::restartCapture(AudioCapture& capture, const QString& device)
{
    // Stopping before setDevice makes the new device take effect on the next start. Until the
    // window is shown, the device is only stored.
    if (capture.isRunning()) capture.stop();
    capture.setDevice(device);
    if (capturesLive_) capture.start();
}

void ProbeWindow::smdevicesChange()
{
    restartCapture(*stereoCapture, smdevices->currentText());
}

void ProbeWindow::mmdevicesChange()
{
    restartCapture(*txCapture, mmdevices->currentText());
}

void ProbeWindow::sdevicesChange()
{
    // Only the device changes; whether audioOutput plays is left as the tone switch or the WAV
    // player set it.
    audioOutput->setDevice(sdevices->currentText());
}

void ProbeWindow::ALVUMeter1ValueChange(int channel, double value)
{
    // Channel 0 of stereoCapture drives mainLevelBar and channel 1 drives subLevelBar; other
    // channels are ignored.
    if (channel == 1) subLevelBar->setValue(RoundHalfEven(value));
    else if (channel == 0) mainLevelBar->setValue(RoundHalfEven(value));
}

void ProbeWindow::ALVUMeter2ValueChange(int channel, double value)
{
    // Only channel 0 of txCapture has a bar.
    if (channel == 0) txLevelBar->setValue(RoundHalfEven(value));
}

void ProbeWindow::tgenStateChanged()
{
    // Each switch-on wires leftGenerator into merger input 0 and rightGenerator into input 1. It
    // then makes the merger the output source, replacing a WAV player that was the source.
    if (tgen->isChecked()) {
        leftGenerator.setEnabled(true);
        rightGenerator.setEnabled(true);
        generatorMerger.setInput(0, &leftGenerator);
        generatorMerger.setInput(1, &rightGenerator);
        audioOutput->setSource(&generatorMerger);
        audioOutput->setEnabled(true);
    } else {
        // Switching off leaves generatorMerger attached as the source; calmvoicebuttonClick
        // replaces it when a file is played.
        leftGenerator.setEnabled(false);
        rightGenerator.setEnabled(false);
        audioOutput->setEnabled(false);
    }
}

void ProbeWindow::lveditChange()
{
    lvslide->setValue(RoundHalfEven(lvedit->value()));
    // The level in mV times 10 gives the amplitude: 2000 mV gives 20000, and the slider maximum of
    // 3200 gives 32000.
    leftGenerator.setAmplitude(RoundHalfEven(lvedit->value() * 10));
}

void ProbeWindow::lvslideChange()
{
    // setValue on the edit re-enters lveditChange only when the value differs; the amplitude is
    // set here in either case.
    lvedit->setValue(lvslide->value());
    leftGenerator.setAmplitude(RoundHalfEven(lvedit->value() * 10));
}

void ProbeWindow::rveditChange()
{
    rvslide->setValue(RoundHalfEven(rvedit->value()));
    rightGenerator.setAmplitude(RoundHalfEven(rvedit->value() * 10));
}

void ProbeWindow::rvslideChange()
{
    rvedit->setValue(rvslide->value());
    rightGenerator.setAmplitude(RoundHalfEven(rvedit->value() * 10));
}

void ProbeWindow::rfeditChange()
{
    rfslide->setValue(RoundHalfEven(rfedit->value()));
    // Both right-frequency handlers set rightGenerator, so the frequency applies whichever control
    // moved.
    rightGenerator.setFrequency(rfedit->value());
}

void ProbeWindow::rfslideChange()
{
    rfedit->setValue(rfslide->value());
    rightGenerator.setFrequency(rfedit->value());
}

// The left frequency takes effect only through its slider.
void ProbeWindow::lfeditChange()
{
    lfslide->setValue(RoundHalfEven(lfedit->value()));
}

void ProbeWindow::lfslideChange()
{
    lfedit->setValue(lfslide->value());
    // The value read back from lfedit sets leftGenerator's frequency.
    leftGenerator.setFrequency(lfedit->value());
}

void ProbeWindow::calmvoicebuttonClick()
{
    // The tones are turned off before the file dialog, so they stay silent while it is open and
    // after a cancel.
    tgen->setChecked(false);
    leftGenerator.setEnabled(false);
    rightGenerator.setEnabled(false);
    const QString file = dialogs_.openFileName(this, QString(), QString(), QStringLiteral("WAV files (*.wav)"));
    // A cancelled dialog leaves audioOutput and any open file untouched.
    if (file.isEmpty()) return;
    // The output is off while wavePlayer opens the new file. If opening fails, the output stays
    // off.
    audioOutput->setEnabled(false);
    if (!wavePlayer.open(file)) {
        showComponentError(wavePlayer.lastError());
        return;
    }
    audioOutput->setSource(&wavePlayer);
    audioOutput->setEnabled(true);
}

void ProbeWindow::ALWavePlayer1Stop()
{
    // Closing the file at its end lets a later play open it again from the start.
    wavePlayer.close();
    audioOutput->setEnabled(false);
}

void ProbeWindow::record(AudioCapture& capture, int output)
{
    // waveLogger serves all three record buttons, so a new recording stops the previous one.
    const QString file = dialogs_.saveFileName(this, QString(), QString(), QString(),
                                               QStringLiteral("WAV files (*.wav)"));
    if (file.isEmpty()) return;
    waveLogger.stop();
    // channelSplitter takes the chosen channel of the capture, and waveLogger reads that same
    // index from it.
    channelSplitter.setInput(&capture, output);
    waveLogger.setInput(&channelSplitter, output);
    // Shown before starting, so a failing start can hide them again at once.
    recordlab->show();
    recordbut->show();
    // The file gets the sample rate of the capture being recorded.
    if (!waveLogger.start(file, capture.sampleRate())) {
        recordlab->hide();
        recordbut->hide();
    }
}

// Record buttons record channel 0 (main) and channel 1 (sub) of stereoCapture, and channel 0 of
// txCapture.
void ProbeWindow::AdvGlassButton7Click() { record(*stereoCapture, 0); }
void ProbeWindow::AdvGlassButton8Click() { record(*stereoCapture, 1); }
void ProbeWindow::AdvGlassButton9Click() { record(*txCapture, 0); }

void ProbeWindow::recordbutClick()
{
    recordlab->hide();
    recordbut->hide();
    waveLogger.stop();
}

// Scope and waterfall buttons pass the capture, channel index and title, with the same channel
// mapping as the record buttons.
void ProbeWindow::AdvGlassButton1Click() { CreateScope(stereoCapture.get(), 0, QStringLiteral("Main (Left)"), this); }
void ProbeWindow::AdvGlassButton2Click() { CreateScope(stereoCapture.get(), 1, QStringLiteral("Sub (Right)"), this); }
void ProbeWindow::AdvGlassButton3Click() { CreateScope(txCapture.get(), 0, QStringLiteral("TX mono"), this); }
void ProbeWindow::AdvGlassButton4Click() { CreateWaterfall(stereoCapture.get(), 0, QStringLiteral("Main (Left)"), this); }
void ProbeWindow::AdvGlassButton5Click() { CreateWaterfall(stereoCapture.get(), 1, QStringLiteral("Sub (Right)"), this); }
void ProbeWindow::AdvGlassButton6Click() { CreateWaterfall(txCapture.get(), 0, QStringLiteral("TX mono"), this); }

void ProbeWindow::ALAudioOut1Error(const QString& text)
{
    // An output whose device failed has ended its playing: the tone switch
    // shows Off and a WAV file is let go, so the next start opens the
    // device anew.
    if (!audioOutput->isEnabled()) {
        tgen->setChecked(false);
        wavePlayer.close();
    }
    showComponentError(text);
}

void ProbeWindow::showComponentError(const QString& text)
{
    // Each component error shows as an error box with a single Ok button.
    dialogs_.show(this, text, mb::Ok | mb::IconError);
}

void ProbeWindow::closeEvent(QCloseEvent* event)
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
