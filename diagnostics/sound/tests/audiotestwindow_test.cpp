#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QSlider>
#include <cmath>

#include "diagnostics/sound/audiotestwindow.h"
#include "platform/audio/fakeaudio.h"
#include "platform/mixer/fakesoundmixer.h"

namespace qvn::caldera {
namespace {

// Lets the mixer's answers arrive.
void answer()
{
    for (int i = 0; i < 10; ++i)
        QCoreApplication::sendPostedEvents();
}

class AudioTestWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mixer.add("Microphone (Realtek High Definition Audio)", true, 0, {0, 65536}, "hda_in");
        mixer.add("Microphone (USB Audio CODEC )", true, 0, {0, 65536}, "usb_in");
        mixer.add("Speakers (Realtek High Definition Audio)", false, 0, {0, 65536}, "hda_out");
        mixer.add("Speakers (USB Audio CODEC )", false, 0, {0, 65536}, "usb_out");
    }
    FakeAudioCapture& capture() { return *audio.captures.last(); }
    FakeAudioOutput& output() { return *audio.outputsMade.last(); }
    // Peak of one channel of what the output plays, in 16-bit units.
    static double peak(const QList<float>& stereo, int channel)
    {
        double p = 0;
        for (int i = channel; i < stereo.size(); i += 2)
            p = std::max(p, double(std::fabs(stereo[i])));
        return p * 32768.0;
    }

    FakeAudioSystem audio;
    FakeSoundMixer mixer;
};

TEST_F(AudioTestWindowTest, PicksTheDeviceLinesAndPlaysAndListensAtOnce)
{
    AudioTestWindow form(audio, mixer);
    form.Prepare("Speakers (USB Audio CODEC )");
    answer();
    EXPECT_EQ(form.windowTitle(), "Audio Test");
    // 389x268 is the least size; the texts decide the rest.
    EXPECT_GE(form.width(), 389);
    EXPECT_GE(form.height(), 268);
    EXPECT_EQ(form.outcombo->currentText(), "Speakers (USB Audio CODEC )");
    EXPECT_EQ(output().device(), "usb_out");  // the line's device by its identity
    // No recording line starts with "S": the first one (no search by a contained character).
    EXPECT_EQ(form.incombo->currentIndex(), 0);
    EXPECT_EQ(capture().device(), "hda_in");
    EXPECT_TRUE(capture().isRunning());
    EXPECT_TRUE(output().isEnabled());
    EXPECT_EQ(form.toneGenerator.frequency(), 1000.0);
    EXPECT_EQ(form.toneGenerator.amplitude(), 17500);

    // The tone plays on both channels alike, at the generator's frequency.
    const QList<float> played = output().pull(480);
    EXPECT_NEAR(peak(played, 0), 17500, 20);
    for (int i = 0; i < played.size(); i += 2)
        ASSERT_EQ(played[i], played[i + 1]);
    int rising = 0;  // 1000 Hz at 48000 Hz: 10 cycles in 480 frames
    for (int i = 2; i < played.size(); i += 2)
        rising += played[i - 2] < 0 && played[i] >= 0;
    EXPECT_NEAR(rising, 10, 1);

    form.vol->setValue(100);
    EXPECT_EQ(form.toneGenerator.amplitude(), 35000);
    form.vol->setValue(0);
    EXPECT_EQ(peak(output().pull(480), 0), 0.0);
    form.freq->setValue(3000);
    EXPECT_EQ(form.toneGenerator.frequency(), 3000.0);

    // Another input line restarts only the capture.
    const int outputs = audio.outputsMade.size();
    form.incombo->setCurrentIndex(1);
    EXPECT_EQ(capture().device(), "usb_in");
    EXPECT_TRUE(capture().isRunning());
    EXPECT_EQ(audio.outputsMade.size(), outputs);
    form.outcombo->setCurrentIndex(0);
    EXPECT_EQ(output().device(), "hda_out");
    EXPECT_TRUE(output().isEnabled());
}

TEST_F(AudioTestWindowTest, ANameNoLineStartsWithTakesTheFirstLines)
{
    AudioTestWindow form(audio, mixer);
    form.Prepare("Zed");
    answer();
    EXPECT_EQ(form.outcombo->currentIndex(), 0);
    EXPECT_EQ(form.incombo->currentIndex(), 0);

    FakeSoundMixer none;
    AudioTestWindow empty(audio, none);
    empty.Prepare("Speakers");
    answer();
    EXPECT_EQ(empty.outcombo->count(), 0);
    EXPECT_EQ(capture().device(), "");  // the default device
}

// Lines whose names are alike to the 31 characters shown: tone and capture
// run on the lines chosen, not on the first of that name.
TEST(AudioTestAlikeNames, PlaysAndRecordsOnTheChosenLine)
{
    const char* cut = "Built-in Audio Digital Stereo (";
    FakeSoundMixer mixer;
    mixer.add(cut, false, 0, {0, 65536}, "hdmi2");
    mixer.add(cut, false, 0, {0, 65536}, "hdmi3");
    mixer.add(cut, true, 0, {0, 65536}, "hdmi2_in");
    mixer.add(cut, true, 0, {0, 65536}, "hdmi3_in");
    FakeAudioSystem audio;
    AudioTestWindow form(audio, mixer);
    form.Prepare("Built-in Audio Digital Stereo (HDMI 3)");
    answer();
    EXPECT_EQ(audio.outputsMade.last()->device(), "hdmi2");  // equal names: the first line
    form.outcombo->setCurrentIndex(1);
    EXPECT_EQ(audio.outputsMade.last()->device(), "hdmi3");
    EXPECT_TRUE(audio.outputsMade.last()->isEnabled());
    form.incombo->setCurrentIndex(1);
    EXPECT_EQ(audio.captures.last()->device(), "hdmi3_in");
}

TEST_F(AudioTestWindowTest, MeterValuesMoveTheirBars)
{
    struct Case {
        double value;
        int percent;
    } cases[] = {{32768, 50}, {65536, 100}, {90000, 100}, {0, 0}, {8192, 12}, {24576, 38}};
    for (const Case& c : cases)
        EXPECT_EQ(MeterPercent(c.value), c.percent) << c.value;

    AudioTestWindow form(audio, mixer);
    form.Prepare("Speakers (USB Audio CODEC )");
    answer();
    form.ALVUMeter1ValueChange(1, 32768);
    EXPECT_EQ(form.rightLevelBar->value(), 50);
    form.ALVUMeter1ValueChange(2, 65536);  // no third bar
    EXPECT_EQ(form.leftLevelBar->value(), 0);

    // A captured block: full scale on the left, half on the right.
    QList<float> block;
    for (int i = 0; i < capture().bufferSize(); ++i)
        block << (i % 2 ? 1.0f : -1.0f) << 0.25f;
    capture().feed(block);
    EXPECT_EQ(form.leftLevelBar->value(), 100);
    EXPECT_EQ(form.rightLevelBar->value(), 25);
}

}  // namespace
}  // namespace qvn::caldera
