// Through the real sound server: a tone played to the test null sink comes
// back from its remapped source; a WAV file plays to its end. The devices are
// the ones .ci/run starts; without them the tests skip.
#include <gtest/gtest.h>

#include <QElapsedTimer>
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

namespace {
// Counts the calls queued to an object from other threads.
class QueuedCalls : public QObject {
public:
    explicit QueuedCalls(QObject* watched) { watched->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::MetaCall) ++count;
        return false;
    }
    int count = 0;
};
}  // namespace

// The server hands a capture over in 20 ms fragments; the capture's own
// thread is woken for the blocks it delivers, not for each fragment, at
// most every second fragment, and a smaller block takes effect at once.
TEST_F(PulseAudio, ACaptureWakesItsThreadPerBlockAndTakesANewBlockSizeAtOnce)
{
    auto cap = sys.makeCapture(2);
    cap->setDevice(kInput);
    cap->setBufferSize(48000);  // 1 s
    QList<int> sizes;
    QObject::connect(cap.get(), &AudioCapture::blockReady, [&](const AudioBlock& b) { sizes << b.frames(); });
    QueuedCalls calls(cap.get());
    ASSERT_TRUE(cap->start());
    ASSERT_TRUE(waitFor(8000, [&] { return !sizes.isEmpty(); }));
    // About 50 fragments came for one block: the state changes of the
    // opening and one call for the block, a few more at most.
    EXPECT_LE(calls.count, 5);
    EXPECT_EQ(sizes, QList<int>{48000});

    // A block of 10 ms comes with the next fragments, not once the rest of
    // the next second's block would have come.
    cap->setBufferSize(480);
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(waitFor(3000, [&] { return sizes.size() > 1; }));
    EXPECT_LT(t.elapsed(), 400);
    EXPECT_EQ(sizes.value(1), 480);

    // Blocks smaller than a fragment come two fragments at a time: about
    // 25 calls for a second of audio, where each fragment took one (50).
    calls.count = 0;
    const qsizetype before = sizes.size();
    ASSERT_TRUE(waitFor(8000, [&] { return sizes.size() >= before + 100; }));
    EXPECT_LE(calls.count, 30);
    EXPECT_EQ(sizes.count(480), sizes.size() - 1);
    cap->stop();
}
