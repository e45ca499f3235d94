// The audio graph's parts against the fake devices: blocks, generator,
// merger, splitter, level meter, WAV files and spectrum.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <cmath>
#include <numbers>
#include <utility>
#include <sndfile.h>

#include "platform/audio/components.h"
#include "platform/audio/fakeaudio.h"
#include "platform/audio/pulseaudio.h"
#include "platform/audio/spectrum.h"
#include "platform/audio/wavfile.h"

using namespace qvn;

namespace {

// Interleaved frames whose channel c of frame i is f(i, c).
QList<float> frames(int n, int channels, const std::function<float(int, int)>& f)
{
    QList<float> out;
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < channels; ++c) out << f(i, c);
    return out;
}

QList<float> sine(int n, double hz, int rate, double amplitude)
{
    return frames(n, 1, [&](int i, int) {
        return float(amplitude * std::sin(2 * std::numbers::pi * hz * i / rate));
    });
}

}  // namespace

// The sound server's device a name stands for: by identity, description, or
// a description cut short; no name, the default. A name that is none of the
// server's devices stands for none: a server that restarted with another
// device back first, or a device unplugged, opens nothing in its place.
TEST(PulseDeviceFor, IdentityDescriptionOrItsBeginningElseNothing)
{
    const QList<PulseDevice> both = {{"hda", QStringLiteral("Line Out (HD Audio)")},
                                     {"codec", QStringLiteral("Speakers (USB Audio CODEC ) Analog Stereo")}};
    const QList<PulseDevice> others = {both[0]};
    struct Case {
        QList<PulseDevice> devices;
        QString name;
        std::optional<QByteArray> device;
    } cases[] = {
        {both, QStringLiteral("codec"), QByteArray("codec")},
        {both, QStringLiteral("Speakers (USB Audio CODEC ) Analog Stereo"), QByteArray("codec")},
        {both, QStringLiteral("Speakers (USB Audio CODEC )"), QByteArray("codec")},
        {both, QString(), QByteArray()},
        {others, QString(), QByteArray()},
        {others, QStringLiteral("codec"), std::nullopt},
        {others, QStringLiteral("Speakers (USB Audio CODEC )"), std::nullopt},
        {{}, QStringLiteral("codec"), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PulseDeviceFor(c.devices, c.name), c.device) << c.name.toStdString() << " of " << c.devices.size();
}

TEST(AudioCapture, DeliversBlocksOfTheBufferSizeAndKeepsTheRest)
{
    FakeAudioCapture cap(2);
    cap.setBufferSize(4);
    QList<AudioBlock> blocks;
    QObject::connect(&cap, &AudioCapture::blockReady, [&](const AudioBlock& b) { blocks << b; });

    cap.feed(frames(3, 2, [](int i, int c) { return float(i * 10 + c); }));  // not running
    ASSERT_TRUE(cap.start());
    cap.feed(frames(3, 2, [](int i, int c) { return float(i * 10 + c); }));
    EXPECT_TRUE(blocks.isEmpty());
    cap.feed(frames(6, 2, [](int i, int c) { return float((i + 3) * 10 + c); }));
    ASSERT_EQ(blocks.size(), 2);
    EXPECT_EQ(blocks[0].frames(), 4);
    EXPECT_EQ(blocks[0].channels, 2);
    EXPECT_EQ(blocks[0].sampleRate, 48000);
    EXPECT_EQ(blocks[1].at(0, 1), 41.0f);  // frame 4, channel 1: the frames run on in order
    EXPECT_EQ(blocks[1].at(3, 0), 70.0f);

    // A new buffer size applies to the next block, one frame still pending.
    cap.setBufferSize(2);
    cap.feed(frames(1, 2, [](int, int c) { return float(90 + c); }));
    ASSERT_EQ(blocks.size(), 3);
    EXPECT_EQ(blocks[2].frames(), 2);
    EXPECT_EQ(blocks[2].at(0, 0), 80.0f);
    EXPECT_EQ(blocks[2].at(1, 1), 91.0f);
}

TEST(AudioCapture, HandlerThatRunsEventsMeanwhileLosesAndRepeatsNothing)
{
    // A handler may show a message box, during which the device delivers
    // more samples or is restarted: every frame still comes once, in order.
    FakeAudioCapture cap(1);
    cap.setBufferSize(2);
    ASSERT_TRUE(cap.start());
    QList<float> seen;
    bool nested = false;
    QObject::connect(&cap, &AudioCapture::blockReady, [&](const AudioBlock& b) {
        seen << b.samples;
        if (!std::exchange(nested, true)) cap.feed({4, 5, 6});
    });
    cap.feed({0, 1, 2, 3});
    EXPECT_EQ(seen, (QList<float>{0, 1, 2, 3, 4, 5}));

    // Restarted inside a handler: what was pending is dropped, nothing breaks.
    seen.clear();
    bool restarted = false;
    QObject::disconnect(&cap, &AudioCapture::blockReady, nullptr, nullptr);
    QObject::connect(&cap, &AudioCapture::blockReady, [&](const AudioBlock& b) {
        seen << b.samples;
        if (!std::exchange(restarted, true)) cap.start();
    });
    cap.feed({7, 8, 9, 10, 11});
    EXPECT_EQ(seen, (QList<float>{6, 7}));
    cap.feed({12, 13});
    EXPECT_EQ(seen, (QList<float>{6, 7, 12, 13}));
}

TEST(ToneGenerator, GivesTheToneAtItsAmplitudeAndSilenceWhenDisabled)
{
    ToneGenerator gen(48000);
    gen.setFrequency(1000);
    gen.setAmplitude(20000);
    QList<float> buf(48000);
    gen.read(buf.data(), int(buf.size()));
    EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](float v) { return v == 0.0f; }));

    gen.setEnabled(true);
    gen.read(buf.data(), int(buf.size()));
    float peak = 0;
    int rising = 0;
    for (qsizetype i = 0; i < buf.size(); ++i) {
        peak = std::max(peak, std::fabs(buf[i]));
        if (i > 0 && buf[i - 1] < 0 && buf[i] >= 0) ++rising;
    }
    EXPECT_NEAR(peak * kSampleFullScale, 20000, 5);
    EXPECT_NEAR(rising, 1000, 1);  // one second of 1000 Hz

    // A frequency change keeps the wave continuous (no jump between reads).
    const float last = buf.back();
    gen.setFrequency(440);
    float next = 0;
    gen.read(&next, 1);
    EXPECT_LT(std::fabs(next - last), 0.1f);
}

TEST(ChannelMerger, PutsInputZeroLeftAndInputOneRight)
{
    ToneGenerator left(48000), right(48000);
    left.setEnabled(true);
    left.setAmplitude(16384);
    left.setFrequency(1000);
    ChannelMerger merger;
    merger.setInput(0, &left);
    merger.setInput(1, &right);  // disabled: silence
    QList<float> out(2 * 480);
    ASSERT_EQ(merger.read(out.data(), 480), 480);
    float leftPeak = 0, rightPeak = 0;
    for (int i = 0; i < 480; ++i) {
        leftPeak = std::max(leftPeak, std::fabs(out[2 * i]));
        rightPeak = std::max(rightPeak, std::fabs(out[2 * i + 1]));
    }
    EXPECT_NEAR(leftPeak, 0.5f, 0.001f);
    EXPECT_EQ(rightPeak, 0.0f);

    merger.setInput(0, nullptr);
    merger.read(out.data(), 480);
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), 0.0f);
}

TEST(SplitterAndMeter, SplitChannelsAndMeasureEachPeak)
{
    FakeAudioCapture cap(2);
    cap.setBufferSize(100);
    cap.start();
    ChannelSplitter splitter;
    LevelMeter meter;
    splitter.setInput(&cap);
    meter.setInput(&cap);
    QList<QPair<int, AudioBlock>> parts;
    QObject::connect(&splitter, &ChannelSplitter::blockReady,
                     [&](int ch, const AudioBlock& b) { parts.append({ch, b}); });
    QSignalSpy levels(&meter, &LevelMeter::valueChanged);

    cap.feed(frames(100, 2, [](int i, int c) { return c == 0 ? (i == 7 ? -0.5f : 0.1f) : 0.25f; }));
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[1].first, 1);
    EXPECT_EQ(parts[1].second.channels, 1);
    EXPECT_EQ(parts[1].second.frames(), 100);
    EXPECT_EQ(parts[1].second.samples[7], 0.25f);
    EXPECT_EQ(parts[0].second.samples[7], -0.5f);
    ASSERT_EQ(levels.size(), 2);
    EXPECT_EQ(levels[0][0].toInt(), 0);
    EXPECT_DOUBLE_EQ(levels[0][1].toDouble(), 16384.0);
    EXPECT_DOUBLE_EQ(levels[1][1].toDouble(), 8192.0);

    // Told to give one channel, it gives that one only (and none that the
    // block does not have).
    splitter.setInput(&cap, 1);
    cap.feed(frames(100, 2, [](int, int c) { return c == 1 ? 0.75f : 0.1f; }));
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(parts[2].first, 1);
    EXPECT_EQ(parts[2].second.samples[0], 0.75f);
    splitter.setInput(&cap, 2);
    cap.feed(frames(100, 2, [](int, int) { return 0.0f; }));
    EXPECT_EQ(parts.size(), 3);
    splitter.setInput(&cap);

    // Connected to another capture, the splitter no longer hears the first.
    FakeAudioCapture other(1);
    splitter.setInput(&other);
    cap.feed(frames(100, 2, [](int, int) { return 0.0f; }));
    EXPECT_EQ(parts.size(), 3);
}

TEST(WaveFiles, LoggerWritesOneChannelAsPcm16AndThePlayerReadsItBack)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("sub.wav");
    FakeAudioCapture cap(2);
    cap.setSampleRate(44100);
    cap.setBufferSize(1000);
    cap.start();
    ChannelSplitter splitter;
    splitter.setInput(&cap);
    WaveLogger logger;
    logger.setInput(&splitter, 1);
    ASSERT_TRUE(logger.start(file, cap.sampleRate()));
    const auto right = [](int i, int c) { return c == 1 ? float(std::sin(i * 0.01) * 0.5) : 0.9f; };
    cap.feed(frames(2500, 2, right));  // two blocks; 500 frames still pending
    logger.stop();
    cap.feed(frames(1000, 2, right));  // after stop: not written

    SF_INFO info{};
    SNDFILE* f = sf_open(file.toLocal8Bit().constData(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    sf_close(f);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.samplerate, 44100);
    EXPECT_EQ(info.frames, 2000);

    WavePlayer player;
    ASSERT_TRUE(player.open(file));
    EXPECT_EQ(player.sampleRate(), 44100);
    EXPECT_EQ(player.durationMs(), 2000 * 1000 / 44100);
    FakeAudioOutput out;
    out.setSource(&player);
    out.setEnabled(true);
    QSignalSpy stopped(&player, &WavePlayer::stopped);
    const QList<float> first = out.pull(1500);
    ASSERT_EQ(first.size(), 1500);
    for (int i : {0, 123, 1499}) EXPECT_NEAR(first[i], right(i, 1), 1.0 / 16384);
    EXPECT_EQ(stopped.size(), 0);
    EXPECT_EQ(out.pull(1500).size(), 500);
    EXPECT_EQ(stopped.size(), 1);
    EXPECT_FALSE(player.isOpen());
}

TEST(WaveFiles, UnwritableOrUnreadableFilesFail)
{
    QTemporaryDir dir;
    WaveLogger logger;
    QSignalSpy errors(&logger, &WaveLogger::errorOccurred);
    EXPECT_FALSE(logger.start(dir.filePath("missing/folder/x.wav"), 48000));
    EXPECT_FALSE(logger.isRunning());
    EXPECT_EQ(errors.size(), 1);

    QFile junk(dir.filePath("junk.wav"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a wave file at all");
    junk.close();
    WavePlayer player;
    EXPECT_FALSE(player.open(junk.fileName()));
    EXPECT_FALSE(player.lastError().isEmpty());
}

TEST(Spectrum, ATonePeaksInItsBin)
{
    Spectrum spectrum(1024);
    QList<QList<float>> lines;
    QObject::connect(&spectrum, &Spectrum::lineReady, [&](const QList<float>& l) { lines << l; });
    AudioBlock block;
    block.sampleRate = 48000;
    block.channels = 1;
    block.samples = sine(3000, 3000.0, 48000, 1.0);
    spectrum.process(block);
    ASSERT_EQ(lines.size(), 1);  // 2048 samples per line; 952 wait for the next
    const QList<float>& l = lines[0];
    ASSERT_EQ(l.size(), 1024);
    const auto top = std::max_element(l.begin(), l.end()) - l.begin();
    EXPECT_EQ(top, 128);  // 3000 Hz / (48000 Hz / 2048)
    EXPECT_NEAR(l[top], 0.0f, 1.0f);
    EXPECT_LT(l[400], -60.0f);

    // Silence gives the floor once the tone's rest has gone through.
    block.samples = QList<float>(2048, 0.0f);
    spectrum.process(block);
    spectrum.process(block);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[2][500], Spectrum::kFloorDb);
}
