/*
 * Builds and runs the audio test dialog: a tone generator feeds a two-input channel merger that
 * the output device plays, while the capture device feeds a level meter whose per-channel peaks
 * drive two ZoneBar widgets. The constructor wires that graph and the widget signals but starts no
 * device. Prepare sets the tone from the sliders and asks the mixer for its lines. Only when that
 * answer arrives does showLines fill both combos, point output and capture at the chosen devices
 * and start them. Later combo changes switch one side at a time, and errors from the mixer list
 * and from each device are kept per side and merged into that side's status label.
 */
#include "diagnostics/sound/audiotestwindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSlider>

#include "common/devicemanager.h"
#include "diagnostics/sound/volumewindow.h"
#include "platform/audio/audiosystem.h"
#include "platform/rounding.h"
#include "platform/widgets/devicecombo.h"

namespace qvn::caldera {

namespace {
// With the "Vol" slider at its default of 50 the generator amplitude is 50 * 350 = 17500; at 100
// it is 35000.
constexpr int kAmplitudePerStep = 350;  // generator amplitude for one step of "Vol"
}

// -- ZoneBar -----------------------------------------------------------------

ZoneBar::ZoneBar(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(18, 100);
}

void ZoneBar::setValue(int percent)
{
    // Out-of-range input is clamped, so 120 shows as 100 and -5 as 0; a repaint is requested only
    // when the clamped value actually changes.
    percent = qBound(0, percent, 100);
    if (percent != value_) {
        value_ = percent;
        update();
    }
}

void ZoneBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The rectangle is shrunk by one pixel on the right and bottom so the frame drawn last fits
    // inside the widget.
    const QRect r = rect().adjusted(0, 0, -1, -1);
    p.fillRect(r, QColor(0x20, 0x20, 0x20));
    // Green to 70 %, yellow to 90 %, red above; lit up to the value.
    struct Zone {
        int from, to;
        QColor color;
    } zones[] = {{0, 70, QColor(0x20, 0xC0, 0x20)}, {70, 90, QColor(0xE0, 0xD0, 0x20)}, {90, 100, QColor(0xE0, 0x30, 0x20)}};
    // h is the fillable height inside the one-pixel frame; each zone edge sits h * percent / 100
    // pixels above the line just inside the bottom frame.
    const int h = r.height() - 2;
    for (const Zone& z : zones) {
        // Each zone is lit from its lower bound up to the value or its upper bound, whichever is
        // lower. Once the value is at or below a zone's start, no higher zone can be lit, so the
        // loop stops. For a value of 80, green fills 0 to 70, yellow fills 70 to 80, and the red
        // zone breaks out.
        const int lit = qMin(value_, z.to);
        if (lit <= z.from)
            break;
        const int top = r.bottom() - 1 - h * lit / 100;
        const int bottom = r.bottom() - 1 - h * z.from / 100;
        p.fillRect(QRect(r.left() + 1, top, r.width() - 1, bottom - top), z.color);
    }
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(r);
}

int MeterPercent(double value)
{
    // Scales a value of full scale 65536 to a percentage, rounds half to even and clamps to
    // 0..100. For example, 32768 gives 50, 8192 gives 12.5 and so 12, 24576 gives 37.5 and so 38,
    // and 90000 is clamped to 100.
    return int(qBound(qint64(0), RoundHalfEven(value * 100.0 / 65536.0), qint64(100)));
}

// -- AudioTestWindow ---------------------------------------------------------------

AudioTestWindow::AudioTestWindow(AudioSystem& audio, SoundMixer& mixer, QWidget* owner)
    : QDialog(owner), audioOutput(audio.makeOutput()), audioCapture(audio.makeCapture(2)), mixer_(mixer)
{
    setObjectName(QStringLiteral("fkvstest"));
    setWindowTitle(QStringLiteral("Audio Test"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    // Input: two level bars and the recording lines.
    auto* input = new QGroupBox(QStringLiteral("Input"), this);
    leftLevelBar = new ZoneBar(input);
    leftLevelBar->setObjectName(QStringLiteral("bar1"));
    rightLevelBar = new ZoneBar(input);
    rightLevelBar->setObjectName(QStringLiteral("bar2"));
    incombo = new DeviceCombo(input);
    incombo->setObjectName(QStringLiteral("incombo"));
    auto* in = new QGridLayout(input);
    in->addWidget(leftLevelBar, 0, 0, Qt::AlignHCenter);
    in->addWidget(rightLevelBar, 0, 1, Qt::AlignHCenter);
    in->addWidget(new QLabel(QStringLiteral("L"), input), 1, 0, Qt::AlignHCenter);
    in->addWidget(new QLabel(QStringLiteral("R"), input), 1, 1, Qt::AlignHCenter);
    in->addWidget(incombo, 2, 0, 1, 2);
    instatus = new QLabel(input);
    instatus->setObjectName(QStringLiteral("instatus"));
    in->addWidget(instatus, 3, 0, 1, 2);
    // Row 0, which holds the bars, takes all spare height so the letters, combo and status stay
    // compact below it.
    in->setRowStretch(0, 1);

    // Output: volume and frequency, the hidden channel boxes, the playback lines.
    auto* output = new QGroupBox(QStringLiteral("Output"), this);
    vol = new QSlider(Qt::Vertical, output);
    vol->setObjectName(QStringLiteral("vol"));
    vol->setRange(0, 100);
    vol->setValue(50);
    freq = new QSlider(Qt::Vertical, output);
    freq->setObjectName(QStringLiteral("freq"));
    freq->setRange(300, 3000);
    freq->setValue(1000);
    freq->setTickInterval(250);
    freq->setTickPosition(QSlider::TicksRight);
    freq->setSingleStep(10);
    freq->setPageStep(250);
    for (QSlider* s : {vol, freq})
        s->setToolTip(QStringLiteral("TVrTrackBar"));
    outl = new QCheckBox(QStringLiteral("L"), output);
    outr = new QCheckBox(QStringLiteral("R"), output);
    // The L and R boxes are hidden but checked, so the tone goes to both channels; outlClick still
    // reads them to set the channel mask.
    for (QCheckBox* c : {outl, outr}) {
        c->setChecked(true);
        c->hide();
    }
    outcombo = new DeviceCombo(output);
    outcombo->setObjectName(QStringLiteral("outcombo"));
    auto* out = new QGridLayout(output);
    out->addWidget(vol, 0, 0, Qt::AlignHCenter);
    out->addWidget(freq, 0, 1, Qt::AlignHCenter);
    out->addWidget(new QLabel(QStringLiteral("Vol"), output), 1, 0, Qt::AlignHCenter);
    out->addWidget(new QLabel(QStringLiteral("Freq"), output), 1, 1, Qt::AlignHCenter);
    out->addWidget(outcombo, 2, 0, 1, 2);
    outstatus = new QLabel(output);
    outstatus->setObjectName(QStringLiteral("outstatus"));
    out->addWidget(outstatus, 3, 0, 1, 2);
    out->setRowStretch(0, 1);
    // Status labels show plain text only and start hidden; showStatus makes a label visible only
    // when it has a message.
    for (QLabel* l : {instatus, outstatus}) {
        l->setTextFormat(Qt::PlainText);
        l->setWordWrap(true);
        l->hide();
    }

    for (QComboBox* c : {incombo, outcombo}) {
        c->setEditable(false);
        c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        c->setMinimumContentsLength(10);
    }
    auto* row = new QHBoxLayout(this);
    row->addWidget(input);
    row->addWidget(output);
    // The window's size is its least; a wider font makes it grow.
    setFixedSize(sizeHint().expandedTo(QSize(389, 268)));

    // The graph: generator -> channel mask -> output; capture -> meter.
    outlClick();
    // outlClick, called just above, has already attached the generator to both merger inputs, so
    // the output has a complete source before it is ever enabled.
    audioOutput->setSource(&channelMask);
    levelMeter.setInput(audioCapture.get());
    // The buffer holds one twentieth of a second of frames, for example 2400 frames at 48000 Hz.
    audioCapture->setBufferSize(audioCapture->sampleRate() / 20);  // 20 meter readings a second
    // A captured peak of 16384 arrives at the bars as 32768 and shows as 50.
    connect(&levelMeter, &LevelMeter::valueChanged, this, [this](int channel, double peak) {
        // The meter counts 16-bit sample units; full scale is 65536 to the bars.
        ALVUMeter1ValueChange(channel, peak * 2.0);
    });

    connect(freq, &QSlider::valueChanged, this, &AudioTestWindow::freqChange);
    connect(vol, &QSlider::valueChanged, this, &AudioTestWindow::volChange);
    connect(incombo, &QComboBox::currentIndexChanged, this, &AudioTestWindow::incomboChange);
    connect(outcombo, &QComboBox::currentIndexChanged, this, &AudioTestWindow::outcomboChange);
    connect(outl, &QCheckBox::clicked, this, &AudioTestWindow::outlClick);
    // Both channel boxes share outlClick, which reads both boxes on every click.
    connect(outr, &QCheckBox::clicked, this, &AudioTestWindow::outlClick);
    connect(audioCapture.get(), &AudioCapture::errorOccurred, this, [this](const QString& text) {
        // A device error replaces that side's previous device error and is shown at once, next to
        // any mixer error for the side.
        deviceError_[0] = text;
        showStatus(QLatin1Char('I'));
    });
    connect(audioOutput.get(), &AudioOutput::errorOccurred, this, [this](const QString& text) {
        deviceError_[1] = text;
        showStatus(QLatin1Char('S'));
    });
}

AudioTestWindow::~AudioTestWindow()
{
    // Closing ends capture and playback.
    audioCapture->stop();
    // Playback is disabled and the output is detached from the channel mask before the members,
    // the merger among them, are destroyed.
    audioOutput->setEnabled(false);
    audioOutput->setSource(nullptr);
}

void AudioTestWindow::Prepare(const QString& deviceName)
{
    // These push the slider defaults, 1000 Hz and amplitude 17500, into the generator before any
    // device is opened.
    freqChange();
    volChange();
    // The lines come as an answer, so that a sound server that is slow or
    // frozen never holds the window; tone and capture start with them.
    mixer_.readLines(this, [this, deviceName](const QList<MixerLineInfo>& lines, const QString& error) {
        showLines(lines, error, deviceName);
    });
}

void AudioTestWindow::showLines(const QList<MixerLineInfo>& lines, const QString& error, const QString& deviceName)
{
    // Blocking both combos keeps their index changes from running incomboChange and outcomboChange
    // while the lists are refilled; the devices are set explicitly below instead.
    const QSignalBlocker blockIn(incombo);
    const QSignalBlocker blockOut(outcombo);
    // Output is handled first, then input. Each list keeps only lines of its own kind, in the same
    // order as the combo items, so a combo row indexes its list.
    for (auto [combo, kind] : {std::pair{outcombo, QLatin1Char('S')}, std::pair{incombo, QLatin1Char('I')}}) {
        MixerLineList& list = kind == QLatin1Char('I') ? inLines_ : outLines_;
        list = MixerLinesOfKind(lines, kind);
        // The mixer's error is kept for a side only when that side has no lines; a side that has
        // lines clears any earlier error.
        listError_[kind == QLatin1Char('I') ? 0 : 1] = list.isEmpty() ? error : QString();
        QStringList names;
        for (const MixerLineItem& item : std::as_const(list))
            names << item.name;
        combo->clear();
        combo->addItems(names);
        // The line sharing the longest prefix with the device name is chosen, the first one on a
        // tie. With no shared prefix the first line is taken, or there is no selection when the
        // list is empty. For "Speakers (USB Audio CODEC )", no input line begins with "S", so
        // input falls back to row 0.
        const int pick = LongestPrefixLine(names, deviceName);
        combo->setCurrentIndex(pick >= 0 ? pick : (names.isEmpty() ? -1 : 0));
    }
    // Capture and tone are stopped before the devices change, and the output's device error is
    // cleared so an old message does not outlive the switch; startCapture refreshes the input side
    // itself.
    audioCapture->stop();
    toneGenerator.setEnabled(false);
    audioOutput->setDevice(selectedDevice(QLatin1Char('S')));
    audioCapture->setDevice(selectedDevice(QLatin1Char('I')));
    deviceError_[1].clear();
    startCapture();
    toneGenerator.setEnabled(true);
    audioOutput->setEnabled(true);
    showStatus(QLatin1Char('S'));
}

// Starts the capture; a start that fails says so, in the capture's words
// when it gave any.
void AudioTestWindow::startCapture()
{
    deviceError_[0].clear();
    // The capture may already have reported its own reason through errorOccurred during start; the
    // generic text is used only when it did not.
    if (!audioCapture->start() && deviceError_[0].isEmpty())
        deviceError_[0] = QStringLiteral("The input device cannot be opened");
    showStatus(QLatin1Char('I'));
}

void AudioTestWindow::showStatus(QChar kind)
{
    const int side = kind == QLatin1Char('I') ? 0 : 1;
    QStringList texts;
    // The mixer error comes first, then the device error; an empty or repeated text is dropped, so
    // identical messages appear once.
    for (const QString& t : {listError_[side], deviceError_[side]})
        if (!t.isEmpty() && !texts.contains(t))
            texts << t;
    QLabel* label = side == 0 ? instatus : outstatus;
    label->setText(texts.join(QLatin1Char('\n')));
    label->setVisible(!texts.isEmpty());
}

QString AudioTestWindow::selectedDevice(QChar kind) const
{
    const bool input = kind == QLatin1Char('I');
    const MixerLineItem* line = SelectedMixerLine(input ? incombo : outcombo, input ? inLines_ : outLines_);
    if (!line)
        return {};
    // A line without an id is addressed by its name, and no selection yields an empty string; a
    // test expects the device then to report an empty device.
    return line->id.isEmpty() ? line->name : line->id;
}

void AudioTestWindow::freqChange()
{
    toneGenerator.setFrequency(freq->value());
}

void AudioTestWindow::volChange()
{
    // Amplitude grows linearly with the slider: 0 gives silence and 100 gives 35000.
    toneGenerator.setAmplitude(vol->value() * kAmplitudePerStep);
}

void AudioTestWindow::incomboChange()
{
    // Only the capture is stopped and restarted; the output and its tone keep running.
    audioCapture->stop();
    audioCapture->setDevice(selectedDevice(QLatin1Char('I')));
    startCapture();
}

void AudioTestWindow::outcomboChange()
{
    // Generator and output are disabled around the switch, so nothing plays while the device
    // changes. The output error is cleared and the status refreshed before re-enabling, so an
    // error reported afterwards appears through the errorOccurred handler.
    toneGenerator.setEnabled(false);
    audioOutput->setEnabled(false);
    audioOutput->setDevice(selectedDevice(QLatin1Char('S')));
    deviceError_[1].clear();
    showStatus(QLatin1Char('S'));
    toneGenerator.setEnabled(true);
    audioOutput->setEnabled(true);
}

void AudioTestWindow::outlClick()
{
    // An unchecked box leaves that merger input empty, which silences that channel.
    channelMask.setInput(0, outl->isChecked() ? &toneGenerator : nullptr);
    channelMask.setInput(1, outr->isChecked() ? &toneGenerator : nullptr);
}

void AudioTestWindow::ALVUMeter1ValueChange(int channel, double value)
{
    // Channels other than 0 and 1 are ignored.
    if (channel == 0)
        leftLevelBar->setValue(MeterPercent(value));
    else if (channel == 1)
        rightLevelBar->setValue(MeterPercent(value));
}

void RunAudioTest(AudioSystem& audio, SoundMixer& mixer, const QString& deviceName, QWidget* owner)
{
    AudioTestWindow form(audio, mixer, owner);
    // Centres the dialog on the owner's geometry; with no owner, its position is left as it is.
    if (owner)
        form.move(owner->geometry().center() - form.rect().center());
    // Prepare runs before exec, so the mixer's answer can arrive while the modal loop runs.
    // Returning from exec destroys the form, which stops capture and playback.
    form.Prepare(deviceName);
    form.exec();
}

}  // namespace qvn::caldera
