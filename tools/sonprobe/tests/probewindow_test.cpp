// Sonprobe's main window over the fake audio devices and dialogs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <sndfile.h>

#include "platform/wait.h"
#include "platform/audio/fakeaudio.h"
#include "testing/fakes.h"
#include "tools/sonprobe/probewindow.h"

using namespace qvn;
using namespace qvn::sonprobe;

namespace {

// Lists that put the window in Vantor mode: the tests expect the stereo capture on Main/Sub, the
// TX capture on Mic/Sub and the output on Linkvaro Plus, the other entries being ones it must pass
// over.
const QStringList kVantorOutputs = {"Speakers", "Speakers (Vantor Audio)", "Linkvaro Plus"};
const QStringList kVantorInputs = {"Webcam", "Vantor Mic/Sub (USB)", "Vantor Main/Sub (USB)"};

class ProbeWindowTest : public ::testing::Test {
protected:
    // The window as the program starts it: made, shown, then its events.
    void make(const QStringList& outputs, const QStringList& inputs, bool show = true)
    {
        audio.outputs = outputs;
        audio.inputs = inputs;
        // Building alone lists no devices; only showing, followed by the first frame, leads to the
        // choice.
        w = std::make_unique<ProbeWindow>(dialogs, audio);
        if (!show)
            return;
        w->show();
        // The devices are chosen after the first frame, and the captures start.
        ASSERT_TRUE(qvn::waitFor(2000, [&] { return w->devicesChosen(); }));
        QCoreApplication::processEvents();
    }
    // These casts hold because the FakeAudioSystem makes every capture and output the window
    // opens.
    FakeAudioCapture& in1() { return static_cast<FakeAudioCapture&>(*w->stereoCapture); }
    FakeAudioCapture& in2() { return static_cast<FakeAudioCapture&>(*w->txCapture); }
    FakeAudioOutput& out() { return static_cast<FakeAudioOutput&>(*w->audioOutput); }

    // Peak of one channel of what the output plays, in 16-bit units.
    double playedPeak(int frames, int channel)
    {
        const QList<float> s = out().pull(frames);
        // Samples come interleaved, so the loop steps by the channel count from the wanted
        // channel; a sample of 0.5 comes out as about 16384, as the WAV test expects.
        const int ch = out().source()->channels();
        double p = 0;
        for (qsizetype i = channel; i < s.size(); i += ch) p = std::max(p, double(std::fabs(s[i])));
        return p * kSampleFullScale;
    }

    qvn::testing::FakeDialogs dialogs;
    FakeAudioSystem audio;
    std::unique_ptr<ProbeWindow> w;
};

// Interleaved frames of constant channel values.
QList<float> constantFrames(int n, const QList<float>& perChannel)
{
    QList<float> out;
    // Appending the whole list each time gives n times the channel count values, frame after
    // frame.
    for (int i = 0; i < n; ++i) out << perChannel;
    return out;
}

}  // namespace

TEST_F(ProbeWindowTest, TheWindowIsShownBeforeTheDevicesAreListedAndTheCapturesStart)
{
    make(kVantorOutputs, kVantorInputs, false);
    // Nothing is listed or opened while the window is built.
    EXPECT_FALSE(w->devicesChosen());
    EXPECT_EQ(w->sdevices->count(), 0);
    EXPECT_FALSE(w->vantorMode());
    EXPECT_TRUE(w->mmdevices->isHidden());
    EXPECT_FALSE(in1().isRunning());
    w->show();
    // Showing does not start the captures by itself; they wait for the choice made after the first
    // frame.
    EXPECT_FALSE(in1().isRunning());
    ASSERT_TRUE(qvn::waitFor(2000, [&] { return w->devicesChosen(); }));
    EXPECT_EQ(in1().device(), "Vantor Main/Sub (USB)");
    EXPECT_FALSE(w->mmdevices->isHidden());
    // The captures start from queued events once the devices are chosen, so the loop must run
    // before they report running.
    QCoreApplication::processEvents();
    EXPECT_TRUE(in1().isRunning());
    EXPECT_TRUE(in2().isRunning());
    // Choosing again restarts them on their devices.
    w->AdvGlassButton10Click();
    EXPECT_TRUE(in1().isRunning());
    EXPECT_EQ(in2().device(), "Vantor Mic/Sub (USB)");
}

TEST_F(ProbeWindowTest, VantorModeChoosesTheChannelDevicesAndShowsAllChannels)
{
    make(kVantorOutputs, kVantorInputs);
    EXPECT_EQ(w->windowTitle(), "Audio Diagnostics");
    EXPECT_EQ(w->pages->currentIndex(), 1);
    EXPECT_TRUE(w->vantorMode());
    EXPECT_EQ(w->sdevices->currentText(), "Linkvaro Plus");
    EXPECT_EQ(out().device(), "Linkvaro Plus");
    EXPECT_EQ(in1().device(), "Vantor Main/Sub (USB)");
    EXPECT_EQ(in2().device(), "Vantor Mic/Sub (USB)");
    EXPECT_TRUE(in1().isRunning());
    EXPECT_TRUE(in2().isRunning());
    for (QWidget* c : {static_cast<QWidget*>(w->mmdevices), static_cast<QWidget*>(w->subLevelBar),
                       static_cast<QWidget*>(w->txLevelBar), static_cast<QWidget*>(w->txRecordButton),
                       static_cast<QWidget*>(w->rfslide), static_cast<QWidget*>(w->rightToneLabel)})
        EXPECT_FALSE(c->isHidden()) << c->objectName().toStdString();

    // The picture button chooses again without repeating the list entries.
    w->radioDevicesButton->click();
    EXPECT_EQ(w->sdevices->count(), 3);
    EXPECT_EQ(w->smdevices->count(), 3);
}

TEST_F(ProbeWindowTest, SingleModeHidesSubAndTxAndKeepsDevicesWithoutAMatch)
{
    // No input here has the Vantor names, so the window is in single mode and picks the Linkvaro
    // entries.
    make({"Speakers", "Linkvaro USB"}, {"Mic", "Linkvaro In"});
    EXPECT_FALSE(w->vantorMode());
    EXPECT_EQ(in1().device(), "Linkvaro In");
    EXPECT_EQ(out().device(), "Linkvaro USB");
    for (QWidget* c : {static_cast<QWidget*>(w->mmdevices), static_cast<QWidget*>(w->subLevelBar),
                       static_cast<QWidget*>(w->txLevelBar), static_cast<QWidget*>(w->subLabel),
                       static_cast<QWidget*>(w->subScopeButton), static_cast<QWidget*>(w->txRecordButton),
                       static_cast<QWidget*>(w->rvedit), static_cast<QWidget*>(w->rightFrequencyUnit)})
        EXPECT_TRUE(c->isHidden());
    EXPECT_FALSE(w->mainLevelBar->isHidden());
    EXPECT_FALSE(w->mainLabel->isHidden());

    // A new choice that finds nothing leaves the lists unselected and the
    // devices as they were.
    audio.outputs = {"Speakers"};
    audio.inputs = {"Mic"};
    // Neither list now has a match, so nothing is selected and the open devices stay as they were.
    w->AdvGlassButton11Click();
    EXPECT_EQ(w->sdevices->currentIndex(), -1);
    EXPECT_EQ(w->smdevices->currentIndex(), -1);
    EXPECT_EQ(in1().device(), "Linkvaro In");
    EXPECT_EQ(out().device(), "Linkvaro USB");

    // A user's choice restarts the capture on the new device.
    w->smdevices->setCurrentIndex(0);
    // History is cleared first so that only the events of this change are compared: the device is
    // set, then started.
    in1().history.clear();
    w->smdevicesChange();
    EXPECT_EQ(in1().history, QStringList({"device:Mic", "start"}));
}

TEST_F(ProbeWindowTest, EditsAndSlidersSetTheGenerators)
{
    make(kVantorOutputs, kVantorInputs);
    // Volume edits and sliders are in mV with 10 units each, so the slider's 2000 is an amplitude
    // of 20000.
    EXPECT_EQ(w->leftGenerator.amplitude(), 20000);
    EXPECT_EQ(w->rightGenerator.amplitude(), 20000);
    EXPECT_EQ(w->leftGenerator.frequency(), 1000);
    EXPECT_EQ(w->rightGenerator.frequency(), 1000);
    EXPECT_EQ(w->lvslide->value(), 2000);

    w->lvedit->clear();
    // Unlike the frequency, the volume applies as it is typed: 1200 becomes amplitude 12000
    // without Enter.
    QTest::keyClicks(w->lvedit, "1200");
    EXPECT_EQ(w->lvslide->value(), 1200);
    EXPECT_EQ(w->leftGenerator.amplitude(), 12000);

    w->rvslide->setValue(3100);
    EXPECT_EQ(w->rvedit->value(), 3100);
    EXPECT_EQ(w->rightGenerator.amplitude(), 31000);

    w->rfedit->setValue(440);
    EXPECT_EQ(w->rfslide->value(), 440);
    EXPECT_EQ(w->rightGenerator.frequency(), 440);

    // The left frequency goes through its slider and the slider's range.
    w->lfedit->setValue(1500);
    EXPECT_EQ(w->leftGenerator.frequency(), 1500);
    // The slider's top is 5000, so 8000 is clamped there and the clamped value is written back
    // into the edit.
    w->lfedit->setValue(8000);
    EXPECT_EQ(w->lfslide->value(), 5000);
    EXPECT_EQ(w->lfedit->value(), 5000);
    EXPECT_EQ(w->leftGenerator.frequency(), 5000);

    // The picture button resets edits and generators.
    w->AdvGlassButton10Click();
    EXPECT_EQ(w->leftGenerator.frequency(), 1000);
    EXPECT_EQ(w->rightGenerator.amplitude(), 20000);
}

TEST_F(ProbeWindowTest, TypedFrequencyAppliesWhenFinishedAndIsTheTone)
{
    make(kVantorOutputs, kVantorInputs);
    struct Case {
        const char* what;
        bool left;
        const char* typed;
        bool byEnter;  // else by leaving the edit
        int hz;
    } cases[] = {
        {"right 1500", false, "1500", true, 1500},
        {"right 700", false, "700", true, 700},
        {"right 440 by leaving", false, "440", false, 440},
        {"left 1500", true, "1500", true, 1500},
        {"left 440 by leaving", true, "440", false, 440},
        {"left at the top of the range", true, "5000", true, 5000},
        {"below the range: the lowest frequency", false, "5", true, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDoubleSpinBox* edit = c.left ? w->lfedit : w->rfedit;
        QSlider* slide = c.left ? w->lfslide : w->rfslide;
        ToneGenerator& gen = c.left ? w->leftGenerator : w->rightGenerator;
        const double before = gen.frequency();
        // Selecting everything first makes the typed text replace the old value rather than join
        // it.
        edit->selectAll();
        QTest::keyClicks(edit, c.typed);
        // Nothing is written into the edit or applied while the user types.
        EXPECT_EQ(edit->text().toStdString(), c.typed);
        EXPECT_EQ(gen.frequency(), before);
        if (c.byEnter) {
            QTest::keyClick(edit, Qt::Key_Return);
        } else {
            // A focus-out event stands for the user leaving the edit by Tab.
            QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
            QApplication::sendEvent(edit, &out);
        }
        EXPECT_EQ(edit->value(), c.hz);
        EXPECT_EQ(slide->value(), c.hz);
        EXPECT_EQ(gen.frequency(), c.hz);
    }

    // The tone played is that frequency: a second of it crosses zero
    // upwards once per cycle.
    w->rvedit->setValue(1000);
    w->tgen->click();
    const QList<float> s = out().pull(48000);
    int rising = 0;
    // Odd indices are the right channel, last set to 10 Hz by the final case, so a second holds
    // about 10 rising crossings.
    for (qsizetype i = 3; i < s.size(); i += 2) rising += s[i - 2] < 0 && s[i] >= 0;
    EXPECT_NEAR(rising, 10, 1);  // right: the last case
    rising = 0;
    // Even indices are the left channel, last set to 5000 Hz, hence about 5000 crossings.
    for (qsizetype i = 2; i < s.size(); i += 2) rising += s[i - 2] < 0 && s[i] >= 0;
    EXPECT_NEAR(rising, 5000, 1);  // left
}

TEST_F(ProbeWindowTest, LevelMetersDriveTheBars)
{
    make(kVantorOutputs, kVantorInputs);
    // With blocks of 10 frames, each feed of 10 frames is exactly one block for the meters.
    in1().setBufferSize(10);
    in2().setBufferSize(10);
    in1().feed(constantFrames(10, {0.5f, 0.25f}));
    in2().feed(constantFrames(10, {-0.125f}));
    // The bars show the absolute peak in 16-bit units: 0.5 gives 16384, 0.25 gives 8192 and -0.125
    // gives 4096.
    EXPECT_EQ(w->mainLevelBar->value(), 16384);  // Main: left
    EXPECT_EQ(w->subLevelBar->value(), 8192);   // Sub: right
    EXPECT_EQ(w->txLevelBar->value(), 4096);   // TX
}

TEST_F(ProbeWindowTest, ToneGeneratorsPlayLeftAndRightWhileOn)
{
    make(kVantorOutputs, kVantorInputs);
    EXPECT_FALSE(w->tgen->isChecked());
    EXPECT_FALSE(out().isEnabled());
    w->rvedit->setValue(1000);
    w->tgen->click();
    ASSERT_TRUE(out().isEnabled());
    ASSERT_EQ(out().source(), &w->generatorMerger);
    // The left amplitude is the default 20000 and the right is 10000 from the 1000 mV set above;
    // the tolerance allows for sampling the sine off its peak.
    EXPECT_NEAR(playedPeak(4800, 0), 20000, 10);
    EXPECT_NEAR(playedPeak(4800, 1), 10000, 10);
    w->tgen->click();
    EXPECT_FALSE(out().isEnabled());
    EXPECT_FALSE(w->leftGenerator.isEnabled());
}

TEST_F(ProbeWindowTest, PlayWaveFile)
{
    make(kVantorOutputs, kVantorInputs);
    w->tgen->click();
    // Cancelled: the tones stay off and nothing plays.
    dialogs.files.push_back(QString());
    w->calmvoicebutton->click();
    EXPECT_FALSE(w->tgen->isChecked());
    EXPECT_FALSE(w->leftGenerator.isEnabled());
    EXPECT_FALSE(out().isEnabled());

    QTemporaryDir dir;
    const QString file = dir.filePath("voice.wav");
    {
        WaveLogger logger;
        ASSERT_TRUE(logger.start(file, 8000));
        // The file holds 800 mono samples of 0.5 at 8000 Hz, played back at a peak of about 16384.
        AudioBlock b{8000, 1, QList<float>(800, 0.5f)};
        logger.write(b);
    }
    dialogs.files.push_back(file);
    w->calmvoicebutton->click();
    ASSERT_TRUE(out().isEnabled());
    EXPECT_EQ(out().source(), &w->wavePlayer);
    EXPECT_NEAR(playedPeak(500, 0), 16384, 1);
    EXPECT_TRUE(out().isEnabled());
    playedPeak(500, 0);  // reaches the end
    EXPECT_FALSE(out().isEnabled());
    EXPECT_FALSE(w->wavePlayer.isOpen());

    // A file that is not a WAV file: the player says why; nothing plays.
    dialogs.files.push_back(dir.filePath("missing.wav"));
    w->calmvoicebutton->click();
    EXPECT_FALSE(out().isEnabled());
    EXPECT_EQ(dialogs.calls.last().kind, "message");
}

TEST_F(ProbeWindowTest, RecordWritesTheChosenChannel)
{
    make(kVantorOutputs, kVantorInputs);
    QTemporaryDir dir;
    in1().setBufferSize(100);
    in2().setBufferSize(100);

    // Reads every frame back as floats with libsndfile; a file that will not open gives an empty
    // list.
    const auto readBack = [](const QString& file, SF_INFO& info) {
        QList<float> s;
        SNDFILE* f = sf_open(file.toLocal8Bit().constData(), SFM_READ, &info);
        if (!f) return s;
        s.resize(qsizetype(info.frames * info.channels));
        sf_readf_float(f, s.data(), info.frames);
        sf_close(f);
        return s;
    };

    dialogs.files.push_back(dir.filePath("sub"));  // no extension is added
    w->subRecordButton->click();
    EXPECT_FALSE(w->recordlab->isHidden());
    EXPECT_FALSE(w->recordbut->isHidden());
    // Sub is the right channel of the stereo capture, so 200 frames give 200 mono samples of 0.25;
    // the 100 frames fed after stopping are not written.
    in1().feed(constantFrames(200, {0.5f, 0.25f}));
    w->recordbut->click();
    EXPECT_TRUE(w->recordlab->isHidden());
    in1().feed(constantFrames(100, {0.5f, 0.25f}));
    SF_INFO info{};
    QList<float> s = readBack(dir.filePath("sub"), info);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.samplerate, in1().sampleRate());
    ASSERT_EQ(s.size(), 200);
    EXPECT_FLOAT_EQ(s[0], 0.25f);

    dialogs.files.push_back(dir.filePath("tx.wav"));
    w->txRecordButton->click();
    // Frames fed to the stereo capture while TX records must not reach the file, which holds only
    // the 100 TX samples.
    in1().feed(constantFrames(100, {0.5f, 0.25f}));
    in2().feed(constantFrames(100, {-0.125f}));
    w->recordbutClick();
    s = readBack(dir.filePath("tx.wav"), info);
    ASSERT_EQ(s.size(), 100);
    EXPECT_FLOAT_EQ(s[0], -0.125f);

    // A writer that fails (a full disk) ends the recording: said, and the
    // recording labels go.
    dialogs.files.push_back(dir.filePath("full.wav"));
    w->mainRecordButton->click();
    ASSERT_FALSE(w->recordbut->isHidden());
    // The logger is stopped before the error is emitted, standing in for a writer that has failed
    // on its own.
    w->waveLogger.stop();
    emit w->waveLogger.errorOccurred("No space left on device");
    EXPECT_TRUE(w->recordlab->isHidden());
    EXPECT_TRUE(w->recordbut->isHidden());
    EXPECT_EQ(dialogs.texts().last(), "No space left on device");

    // Cancelled: no recording starts.
    dialogs.files.push_back(QString());
    w->mainRecordButton->click();
    EXPECT_TRUE(w->recordlab->isHidden());
    EXPECT_FALSE(w->waveLogger.isRunning());
}

// An output whose device failed ends the tone or the WAV file: the switch
// shows Off, the failure is said, and the next start plays again.
TEST_F(ProbeWindowTest, AGeneratorWhoseOutputEndedShowsOff)
{
    make(kVantorOutputs, kVantorInputs);
    // Setting the state, not clicking, shows that the state change alone starts the tones.
    w->tgen->setChecked(true);
    ASSERT_TRUE(out().isEnabled());
    // The fake's failure ends the output as a removed device would, and the window must turn its
    // switch off.
    out().fail("The output device was removed");
    EXPECT_FALSE(w->tgen->isChecked());
    EXPECT_FALSE(w->leftGenerator.isEnabled());
    EXPECT_EQ(dialogs.texts(), QStringList{"The output device was removed"});

    w->tgen->setChecked(true);
    EXPECT_TRUE(out().isEnabled());
    // A peak above 1000 shows the tone really plays after the restart.
    EXPECT_GT(playedPeak(480, 0), 1000);
}
