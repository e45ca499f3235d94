// Through the real sound server: a message plays on the transmit device to
// its end with the radio keyed around it, and a recording from the capture
// device lands in its WAV file. The devices are the ones .ci/run starts;
// without them the tests skip.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <sndfile.h>

#include "platform/audio/qtaudio.h"
#include "platform/bus/messagebus.h"
#include "testing/fakes.h"
#include "tools/talkgate/talkgatekeyer.h"
#include "tools/talkgate/tests/talkgatetest.h"
#include "tools/vantor/tests/fakeunitport.h"

using namespace qvn;
using namespace qvn::talkgate;

namespace {
const QString kOutput = QStringLiteral("QVN-Test-Output");
const QString kInput = QStringLiteral("QVN-Test-Input");

class TalkgatePulse : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!audio.outputDevices().contains(kOutput) || !audio.inputDevices().contains(kInput))
            GTEST_SKIP() << "no PulseAudio test sink (started by .ci/run)";
        keyer = std::make_unique<TalkgateKeyer>(port, bus, audio, dialogs);
    }
    QTemporaryDir dir;
    QtAudioSystem audio;
    vantor::testing::FakeUnitPort port;
    FakeMessageBus bus;
    qvn::testing::FakeDialogs dialogs;
    std::unique_ptr<TalkgateKeyer> keyer;
};
}  // namespace

TEST_F(TalkgatePulse, MessagePlaysToItsEndOnTheTransmitDevice)
{
    const QString file = dir.path() + "/m.wav";
    ASSERT_TRUE(talkgate::testing::writeWav(file, 4800, 16000));  // 0.3 s
    keyer->TransmitDevice = kOutput;
    keyer->Timer1Timer();  // holds the port: keys by RTS
    bool rtsDuring = false;
    QTimer probe;
    probe.callOnTimeout([&] { rtsDuring = rtsDuring || port.lines[2]; });
    probe.start(20);
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(keyer->TransmitMessage(file, 1));
    EXPECT_GE(t.elapsed(), 200);
    EXPECT_LT(t.elapsed(), 5000);
    EXPECT_TRUE(rtsDuring);
    EXPECT_FALSE(port.lines[2]);
}

TEST_F(TalkgatePulse, RecordingFromTheCaptureDeviceWritesTheFile)
{
    keyer->capture().setDevice(kInput);
    QString file = dir.path() + "/rec";
    // Stopped after two blocks came from the device (or after 8 s at most).
    int blocks = 0;
    QObject::connect(&keyer->capture(), &AudioCapture::blockReady, keyer.get(), [&] {
        if (++blocks == 2)
            keyer->stopRecording();
    });
    QTimer::singleShot(8000, keyer.get(), [this] { keyer->stopRecording(); });
    ASSERT_TRUE(keyer->RecordMessage(file));
    EXPECT_EQ(file, dir.path() + "/rec.wav");
    SF_INFO info{};
    SNDFILE* f = sf_open(QFile::encodeName(file).constData(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    sf_close(f);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(blocks, 2);
    EXPECT_GE(info.frames, 2 * 4096);
}
