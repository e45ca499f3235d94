// Through the real sound server: a tone played to the test null sink comes
// back from its remapped source; a WAV file plays to its end. The devices are
// the ones .ci/run starts; without them the tests skip.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include "platform/audio/components.h"
#include "platform/audio/pulseaudio.h"
#include "platform/audio/wavfile.h"
#include "platform/wait.h"

using namespace qvn;

namespace {
const QString kOutput = QStringLiteral("QVN-Test-Output");
const QString kInput = QStringLiteral("QVN-Test-Input");

class PulseAudio : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!sys.outputDevices().contains(kOutput) || !sys.inputDevices().contains(kInput))
            GTEST_SKIP() << "no PulseAudio test sink (started by .ci/run)";
    }
    PulseAudioSystem sys;
};
}  // namespace

TEST_F(PulseAudio, AToneSentToTheSinkIsCapturedAtItsLevel)
{
    ToneGenerator left(48000), right(48000);
    left.setFrequency(1000);
    left.setAmplitude(20000);
    left.setEnabled(true);
    ChannelMerger merger;
    merger.setInput(0, &left);
    merger.setInput(1, &right);
    auto out = sys.makeOutput();
    out->setDevice(kOutput);
    out->setSource(&merger);
    out->setEnabled(true);

    auto cap = sys.makeCapture(2);
    cap->setDevice(kInput);
    cap->setBufferSize(4800);
    LevelMeter meter;
    meter.setInput(cap.get());
    ASSERT_TRUE(cap->start());
    EXPECT_TRUE(waitFor(8000, [&] { return meter.value(0) > 15000; }))
        << "left level " << meter.value(0);
    EXPECT_LT(meter.value(1), 1000);
    cap->stop();
    out->setEnabled(false);
}

TEST_F(PulseAudio, AWaveFileIsPlayedToItsEnd)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("beep.wav");
    WaveLogger logger;
    ASSERT_TRUE(logger.start(file, 8000));
    AudioBlock block;
    block.sampleRate = 8000;
    block.channels = 1;
    block.samples = QList<float>(2400, 0.25f);  // 0.3 s
    logger.write(block);
    logger.stop();

    WavePlayer player;
    ASSERT_TRUE(player.open(file));
    QSignalSpy stopped(&player, &WavePlayer::stopped);
    auto out = sys.makeOutput();
    out->setDevice(kOutput);
    out->setSource(&player);
    out->setEnabled(true);
    EXPECT_TRUE(waitFor(8000, [&] { return stopped.size() == 1; }));
    out->setEnabled(false);
}
