// Through the real sound server: a message plays on the transmit device to
// its last sample with the radio keyed around it, a transmit device that goes
// away ends the transmission, and a recording from the capture device lands
// in its WAV file. The devices are the ones .ci/run starts; without them the
// tests skip.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <sndfile.h>

#include "platform/audio/pulseaudio.h"
#include "platform/bus/messagebus.h"
#include "platform/wait.h"
#include "testing/fakes.h"
#include "tools/talkgate/talkgatekeyer.h"
#include "tools/talkgate/tests/talkgatetest.h"
#include "tools/vantor/tests/fakeunitport.h"

using namespace qvn;
using namespace qvn::talkgate;

namespace {
const QString kOutput = QStringLiteral("QVN-Test-Output");
const QString kInput = QStringLiteral("QVN-Test-Input");

// Runs pactl against the test server; its output, empty on failure.
QByteArray pactl(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("pactl"), args);
    if (!p.waitForFinished(5000) || p.exitCode() != 0)
        return {};
    return p.readAllStandardOutput();
}

// The sample rate of the test sink, so that a message at that rate passes
// the server unresampled; 0 when it cannot be told.
int testSinkRate()
{
    const QByteArray sinks = pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")});
    for (const QByteArray& line : sinks.split('\n'))
        if (line.contains("qvn_test_out")) {
            const auto m = QRegularExpression(QStringLiteral("(\\d+)Hz")).match(QString::fromLatin1(line));
            if (m.hasMatch())
                return m.captured(1).toInt();
        }
    return 0;
}

// A mono 16-bit WAV of noise, no sample zero, so every sample is told apart
// from the silence around it.
QList<qint16> writeNoiseWav(const QString& path, int frames, int rate)
{
    QList<qint16> samples(frames);
    QRandomGenerator gen(7);
    for (qint16& v : samples)
        v = qint16(gen.bounded(1, 12000) * (gen.bounded(2) ? 1 : -1));
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!f || sf_writef_short(f, samples.constData(), frames) != frames)
        samples.clear();
    if (f)
        sf_close(f);
    return samples;
}

class TalkgatePulse : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!audio.outputDevices().contains(kOutput) || !audio.inputDevices().contains(kInput))
            GTEST_SKIP() << "no PulseAudio test sink (started by .ci/run)";
        keyer = std::make_unique<TalkgateKeyer>(port, bus, audio, dialogs);
    }
    QTemporaryDir dir;
    PulseAudioSystem audio;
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

TEST_F(TalkgatePulse, TheWholeMessageIsPlayedBeforeTheRadioIsUnkeyed)
{
    const int rate = testSinkRate();
    if (rate <= 0)
        GTEST_SKIP() << "the test sink's rate is not known";
    const QString file = dir.path() + "/m.wav";
    const QList<qint16> message = writeNoiseWav(file, rate * 18 / 10, rate);  // 1.8 s
    ASSERT_FALSE(message.isEmpty());

    // What the sink plays, from its monitor, at the sink's own rate. The
    // record stream's long latency lets it take in the server's rewind when
    // the message's stream joins the sink, so the start is not missed.
    QProcess rec;
    rec.start(QStringLiteral("parec"), {QStringLiteral("-d"), QStringLiteral("qvn_test_out.monitor"),
                                        QStringLiteral("--rate=%1").arg(rate), QStringLiteral("--channels=1"),
                                        QStringLiteral("--format=s16le"), QStringLiteral("--latency-msec=500")});
    if (!rec.waitForStarted(3000))
        GTEST_SKIP() << "no parec";
    QByteArray captured;
    QObject::connect(&rec, &QProcess::readyReadStandardOutput, [&] { captured += rec.readAllStandardOutput(); });
    ASSERT_TRUE(waitFor(5000, [&] { return captured.size() > rate / 5; }));

    keyer->TransmitDevice = kOutput;
    keyer->Timer1Timer();  // holds the port: keys by RTS
    QList<bool> rts;
    bool playingAtUnkey = true;
    port.onSetLine = [&](int kind, bool on) {
        if (kind != 2)
            return;
        rts << on;
        if (!on)
            playingAtUnkey = keyer->output().isEnabled();
    };
    ASSERT_TRUE(keyer->TransmitMessage(file, 1));
    EXPECT_EQ(rts, (QList<bool>{true, false}));
    // The output was stopped before the unkey, so whatever the sink played
    // came out while the radio was keyed.
    EXPECT_FALSE(playingAtUnkey);
    waitFor(1500);
    rec.kill();
    rec.waitForFinished(3000);
    captured += rec.readAllStandardOutput();

    const auto* got = reinterpret_cast<const qint16*>(captured.constData());
    const qsizetype n = captured.size() / 2;
    qsizetype start = 0;
    while (start < n && got[start] == 0)
        ++start;
    ASSERT_LT(start, n) << "nothing was played";
    const QList<qint16> played(got + start, got + std::min(n, start + message.size()));
    qsizetype same = 0;
    while (same < played.size() && played[same] == message[same])
        ++same;
    EXPECT_EQ(same, message.size()) << "samples of " << message.size() << " played as sent";
}

TEST_F(TalkgatePulse, ATransmitDeviceLostDuringTheMessageEndsItAndUnkeys)
{
    // A sink of its own, unloaded 2 s into an 8 s message.
    const QByteArray module = pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                                     QStringLiteral("sink_name=qvn_lost"),
                                     QStringLiteral("sink_properties=device.description=QVN-Lost-Output")})
                                  .trimmed();
    if (module.isEmpty())
        GTEST_SKIP() << "no pactl";
    if (!waitFor(5000, [this] { return audio.outputDevices().contains("QVN-Lost-Output"); })) {
        pactl({QStringLiteral("unload-module"), QString::fromLatin1(module)});
        GTEST_SKIP() << "the new sink is not seen";
    }
    const QString file = dir.path() + "/long.wav";
    ASSERT_TRUE(talkgate::testing::writeWav(file, 8 * 16000, 16000));
    keyer->TransmitDevice = QStringLiteral("QVN-Lost-Output");
    keyer->Timer1Timer();
    QElapsedTimer t;
    qint64 unloadedAt = -1, unkeyedAt = -1;
    port.onSetLine = [&](int kind, bool on) {
        if (kind == 2 && !on)
            unkeyedAt = t.elapsed();
    };
    QTimer::singleShot(2000, keyer.get(), [&] {
        unloadedAt = t.elapsed();
        pactl({QStringLiteral("unload-module"), QString::fromLatin1(module)});
    });
    t.start();
    ASSERT_TRUE(keyer->TransmitMessage(file, 1));
    ASSERT_GE(unloadedAt, 0);
    EXPECT_GE(unkeyedAt, unloadedAt);
    EXPECT_LT(unkeyedAt - unloadedAt, 500);
    ASSERT_EQ(dialogs.calls.size(), 1);
    EXPECT_TRUE(dialogs.calls[0].text.startsWith("The message was cut short")) << dialogs.calls[0].text.toStdString();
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
