// The keyer against a fake unit port, a fake bus and fake sound devices.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <sndfile.h>
#include <time.h>
#include <utility>

#include "platform/bus/messagebus.h"
#include "platform/wait.h"
#include "testing/fakes.h"
#include "tools/talkgate/talkgatekeyer.h"
#include "tools/talkgate/tests/talkgatetest.h"
#include "tools/vantor/tests/fakeunitport.h"

using namespace qvn;
using namespace qvn::talkgate;
using qvn::talkgate::testing::DevicePump;
using qvn::talkgate::testing::writeWav;
using Msg = FakeMessageBus::Message;

namespace {

// The name the keyer must choose as its transmit device; each transmission test checks that
// playback ran on it.
const QString kTransmit = QStringLiteral("Speakers (VANTOR MAIN/SUB)");
// The other output: the keyer returns to it after every transmission and plays previews on it.
const QString kPreview = QStringLiteral("Speakers (Default)");

// Each test gets a fresh keyer wired to fakes. SetUp chooses both output devices and the
// microphone, and writes three 0.25 s message files (2000 frames at 8000 Hz).
class TalkgateKeyerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        audio.outputs = {kTransmit, kPreview};
        audio.inputs = {QStringLiteral("Mic")};
        // Every bus request counts as confirmed unless a test swaps this answer.
        bus.answer = [](const Msg&) { return true; };  // VANTOR confirms
        keyer = std::make_unique<TalkgateKeyer>(port, bus, audio, dialogs);
        // Message numbers start at 1 and map to the array: message 2 plays files[1].
        keyer->messageFile = [this](int n) { return files[size_t(n - 1)]; };
        // With both names offered, this chooser picks kTransmit as the transmit device. Offered
        // kPreview alone, it leaves TransmitDevice empty.
        keyer->chooseOutputDevice(audio.outputs);
        keyer->chooseCaptureDevice(audio.inputs);
        for (int i = 0; i < 3; ++i) {
            files[size_t(i)] = dir.path() + QStringLiteral("/m%1.wav").arg(i + 1);
            ASSERT_TRUE(writeWav(files[size_t(i)], 2000));
        }
    }
    // The first output the keyer asked the fake audio system for; playback and error tests reach
    // the device through it.
    FakeAudioOutput& out() { return *audio.outputsMade.at(0); }
    FakeAudioCapture& cap() { return *audio.captures.at(0); }
    void openPort()
    {
        // One poll tick opens the port when the fake unit is present.
        keyer->Timer1Timer();
        ASSERT_TRUE(keyer->PortOpen);
    }
    // Transmissions started, by message number.
    QList<int> started(const QSignalSpy& spy)
    {
        // Keeps only the starts, where the second argument is true. For example,
        // (2,true),(2,false),(3,true) gives {2,3}.
        QList<int> out;
        for (const auto& args : spy)
            if (args.at(1).toBool())
                out << args.at(0).toInt();
        return out;
    }

    // Holds the WAV files and recordings for one test and removes them afterwards.
    QTemporaryDir dir;
    vantor::testing::FakeUnitPort port;
    FakeMessageBus bus;
    FakeAudioSystem audio;
    qvn::testing::FakeDialogs dialogs;
    // Built last, after the fakes it borrows, so it is destroyed before them.
    std::unique_ptr<TalkgateKeyer> keyer;
    std::array<QString, 3> files;
};

}  // namespace

TEST_F(TalkgateKeyerTest, PollOpensThePortAndAsksForTheState)
{
    // The first tick opens the port and sends the state query.
    keyer->Timer1Timer();
    EXPECT_TRUE(keyer->PortOpen);
    EXPECT_EQ(port.sent, QList<QByteArray>{"$IN\r"});
    // A second tick while the port is open does not reopen it, but it does query again.
    keyer->Timer1Timer();
    EXPECT_EQ(port.opens, 1);
    EXPECT_EQ(port.sent.size(), 2);
}

TEST_F(TalkgateKeyerTest, PortFreeMessageClosesThePortAndPausesTwoTicks)
{
    openPort();
    // A QVNTALKGATE broadcast with both values -1 makes the keyer give up the port at once.
    bus.deliver("QVNTALKGATE", -1, -1);
    EXPECT_FALSE(keyer->PortOpen);
    EXPECT_FALSE(port.isOpen());
    // These two ticks are skipped: no open and no query, so opens and sent stay at 1.
    keyer->Timer1Timer();
    keyer->Timer1Timer();
    EXPECT_EQ(port.opens, 1);
    EXPECT_EQ(port.sent.size(), 1);
    // With no further broadcast it takes the port again.
    keyer->Timer1Timer();
    EXPECT_EQ(port.opens, 2);
    EXPECT_EQ(port.sent.size(), 2);
}

TEST_F(TalkgateKeyerTest, PollWithoutUnitOrWithFailingWriteKeepsPortClosed)
{
    // With no unit present, polling neither opens the port nor writes to it.
    port.present = false;
    keyer->Timer1Timer();
    EXPECT_FALSE(keyer->PortOpen);
    EXPECT_TRUE(port.sent.isEmpty());

    port.present = true;
    openPort();
    // The port now refuses writes, so the next query fails and the keyer marks the port closed.
    port.open_ = false;  // unplugged: the write fails
    keyer->Timer1Timer();
    EXPECT_FALSE(keyer->PortOpen);
}

TEST_F(TalkgateKeyerTest, UnitSelectionsStartEachMessageOncePerChange)
{
    DevicePump pump(audio);
    struct Case {
        const char* name;
        QList<QByteArray> bytes5;  // byte 5 of successive state replies
        QList<int> sent;
    };
    // Hex digits 10 and 11 of the reply are byte 5. Its 0x60 bits pick the message: 0x20 is 1,
    // 0x40 is 2, 0x60 is 3. Other bits alone select nothing. A selection starts only when it
    // differs from the last one. "4G" is not hex, so that line is dropped and the next "40" is a
    // repeat.
    const Case cases[] = {
        {"same selection twice", {"40", "40"}, {2}},
        {"back to none and again", {"40", "00", "40"}, {2, 2}},
        {"change between messages", {"20", "60"}, {1, 3}},
        {"other bits do not select", {"1F", "9F"}, {}},
        {"malformed line changes nothing", {"40", "4G", "40"}, {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new keyer per case, so no case inherits the last selection from the one before. The
        // transmit device is set directly instead of being chosen.
        keyer = std::make_unique<TalkgateKeyer>(port, bus, audio, dialogs);
        keyer->messageFile = [this](int n) { return files[size_t(n - 1)]; };
        keyer->TransmitDevice = kTransmit;
        openPort();
        QSignalSpy spy(keyer.get(), &TalkgateKeyer::transmitting);
        for (const QByteArray& b : c.bytes5)
            port.feed("$IN0000000000" + b + "ABCD\r");
        EXPECT_EQ(started(spy), c.sent);
    }
}

TEST_F(TalkgateKeyerTest, StateLineSplitOverChunksWithNoiseBeforeIt)
{
    DevicePump pump(audio);
    openPort();
    QSignalSpy spy(keyer.get(), &TalkgateKeyer::transmitting);
    // The keyer buffers bytes until a carriage return. The "xy" before "$IN" must not become part
    // of the line.
    port.feed("xy$IN00000000");
    EXPECT_TRUE(spy.isEmpty());
    port.feed("0040ABCD");
    port.feed("\r");
    EXPECT_EQ(started(spy), QList<int>{2});
    // The stored line has neither the noise nor the carriage return.
    EXPECT_EQ(keyer->LastUnitLine, "$IN000000000040ABCD");
    EXPECT_EQ(keyer->VoiceKeySelection, 2);
}

TEST_F(TalkgateKeyerTest, EveryLineOfAChunkIsHandledInOrder)
{
    DevicePump pump(audio);
    openPort();
    QSignalSpy spy(keyer.get(), &TalkgateKeyer::transmitting);
    // A selection followed by another reply in one chunk; then selections 3
    // and 0 arrive in one chunk while message 1 plays: 3 is not lost.
    port.feed("$IN000000000020ABCD\r$AC\r");
    EXPECT_EQ(started(spy), QList<int>{1});
    EXPECT_EQ(keyer->LastUnitLine, "$AC");
    // Back to none, then 0x20 again: message 1 starts a second time.
    port.feed("$IN000000000000ABCD\r$IN000000000020ABCD\r");
    // Runs on the first pump tick of message 2 and clears itself, so it feeds its chunk once.
    // Selections 0 and 3 arrive while a playback is running.
    pump.onPlay = [&](FakeAudioOutput&) {
        pump.onPlay = nullptr;
        port.feed("$IN000000000000ABCD\r$IN000000000060ABCD\r");
    };
    port.feed("$IN000000000000ABCD\r$IN000000000040ABCD\r");
    // Message 3 starts only after 2 ends. It is not dropped, even though it arrived during
    // playback.
    EXPECT_EQ(started(spy), (QList<int>{1, 1, 2, 3}));
    EXPECT_EQ(keyer->VoiceKeySelection, 3);
}

TEST_F(TalkgateKeyerTest, TransmissionHoldingThePortKeysByRtsOnTheTransmitDevice)
{
    DevicePump pump(audio);
    openPort();
    bool rtsDuring = false;
    QString deviceDuring;
    pump.onPlay = [&](FakeAudioOutput& o) {
        // Line kind 2 is the RTS line, as the onSetLine check in the last test also treats it.
        rtsDuring = port.lines[2];
        deviceDuring = o.device();
    };
    QSignalSpy colours(keyer.get(), &TalkgateKeyer::transmitting);
    ASSERT_TRUE(keyer->TransmitMessage(files[1], 2));
    EXPECT_TRUE(rtsDuring);
    EXPECT_EQ(deviceDuring, kTransmit);
    // RTS drops once the message ends, and the output goes back to the preview device, disabled.
    EXPECT_FALSE(port.lines[2]);
    EXPECT_EQ(out().device(), kPreview);
    EXPECT_FALSE(out().isEnabled());
    // Holding the port, the keyer keys by RTS alone and sends no bus request.
    EXPECT_TRUE(bus.requests.isEmpty());
    // At least the whole file of 2000 frames was pulled before unkeying.
    EXPECT_GE(pump.played, 2000);
    ASSERT_EQ(colours.size(), 2);
    EXPECT_EQ(colours[0], (QVariantList{2, true}));
    EXPECT_EQ(colours[1], (QVariantList{2, false}));
    EXPECT_FALSE(keyer->PlaybackBusy);
}

TEST_F(TalkgateKeyerTest, TransmissionWithoutThePortAsksVantorToKey)
{
    DevicePump pump(audio);
    qsizetype requestedDuring = -1;
    // One request already sent while audio plays means the key went out before the sound, and the
    // unkey after it.
    pump.onPlay = [&](FakeAudioOutput&) { requestedDuring = bus.requests.size(); };
    ASSERT_TRUE(keyer->TransmitMessage(files[0], 1));
    EXPECT_EQ(requestedDuring, 1);
    EXPECT_EQ(bus.requests, (QList<Msg>{{"QVNVANTOR", 4097, 0}, {"QVNVANTOR", 4096, 0}}));
    // With the port never opened, no line was ever set.
    EXPECT_TRUE(port.lines.empty());
}

TEST_F(TalkgateKeyerTest, KeyingNotConfirmedByVantorPlaysNothing)
{
    DevicePump pump(audio);
    struct Case {
        const char* name;
        bool keyConfirmed, unkeyConfirmed;
        // Only compared against zero.
        int played;  // more than zero frames played
        QStringList said;
    };
    const Case cases[] = {
        {"no answer to the key", false, true, 0, {KeyNotConfirmedText()}},
        {"no answer to the unkey", true, false, 1, {UnkeyNotConfirmedText()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bus.requests.clear();
        dialogs.calls.clear();
        pump.played = 0;
        // 4097 is the key request and 4096 the unkey, so each case refuses only one of them.
        bus.answer = [&c](const Msg& m) { return m.wParam == 4097 ? c.keyConfirmed : c.unkeyConfirmed; };
        QSignalSpy keyed(keyer.get(), &TalkgateKeyer::keyed);
        // The result follows the key confirmation alone. An unconfirmed unkey still counts as
        // transmitted, but it is reported in a dialog.
        EXPECT_EQ(keyer->TransmitMessage(files[0], 1), c.keyConfirmed);
        EXPECT_EQ(pump.played > 0, c.played > 0);
        // Either way VANTOR is asked to unkey at the end.
        EXPECT_EQ(bus.requests, (QList<Msg>{{"QVNVANTOR", 4097, 0}, {"QVNVANTOR", 4096, 0}}));
        EXPECT_EQ(dialogs.texts(), c.said);
        EXPECT_FALSE(keyer->PlaybackBusy);
    }
}

TEST_F(TalkgateKeyerTest, PortLostWhileKeyingFallsBackToVantor)
{
    DevicePump pump(audio);
    openPort();
    // The port looks open to the keyer, but the fake now fails its writes.
    port.open_ = false;  // the unit went away
    // The RTS write fails, so the keyer drops the port and keys through QVNVANTOR instead. The
    // transmission still succeeds.
    ASSERT_TRUE(keyer->TransmitMessage(files[0], 1));
    EXPECT_FALSE(keyer->PortOpen);
    EXPECT_EQ(bus.requests, (QList<Msg>{{"QVNVANTOR", 4097, 0}, {"QVNVANTOR", 4096, 0}}));
}

TEST_F(TalkgateKeyerTest, BroadcastSelectionTransmitsAndPausesPolling)
{
    DevicePump pump(audio);
    QSignalSpy spy(keyer.get(), &TalkgateKeyer::transmitting);
    bus.deliver("QVNTALKGATE", 0x0102, 0x03040540);  // byte 5 = 0x40: message 2
    // The same selection broadcast twice starts the message only once.
    bus.deliver("QVNTALKGATE", 0x0102, 0x03040540);
    EXPECT_EQ(started(spy), QList<int>{2});
    // A broadcast selection holds off polling for two ticks, as the port-free message does.
    EXPECT_EQ(keyer->PollPause, 2);
    bus.deliver("QVNTALKGATE", 0, 0);
    // The selection is cleared and then given again, which rearms it, so message 2 starts a second
    // time.
    bus.deliver("QVNTALKGATE", 0, 0x40);
    EXPECT_EQ(started(spy), (QList<int>{2, 2}));
    // Values no state carries are ignored; its own key requests too.
    bus.deliver("QVNTALKGATE", 0x10000, 0x20);
    bus.deliver("QVNVANTOR", 4097, 0);
    EXPECT_EQ(started(spy), (QList<int>{2, 2}));
    EXPECT_EQ(keyer->VoiceKeySelection, 2);
}

TEST_F(TalkgateKeyerTest, MissingFileOrRunningPlaybackStartsNothing)
{
    DevicePump pump(audio);
    // A missing file and an empty path are refused before anything is keyed.
    EXPECT_FALSE(keyer->TransmitMessage(dir.path() + "/none.wav", 1));
    EXPECT_FALSE(keyer->TransmitMessage(QString(), 1));
    EXPECT_FALSE(keyer->PreviewMessage(dir.path()));  // a folder is no file
    EXPECT_TRUE(bus.requests.isEmpty());

    bool nestedTransmit = true, nestedPreview = true, tried = false;
    pump.onPlay = [&](FakeAudioOutput&) {
        // std::exchange makes the nested attempts happen on the first pump tick only.
        if (std::exchange(tried, true))
            return;
        // Both are refused because a playback is already running.
        nestedTransmit = keyer->TransmitMessage(files[1], 2);
        nestedPreview = keyer->PreviewMessage(files[1]);
    };
    ASSERT_TRUE(keyer->TransmitMessage(files[0], 1));
    EXPECT_FALSE(nestedTransmit);
    EXPECT_FALSE(nestedPreview);
    // Only the outer transmission keyed and unkeyed.
    EXPECT_EQ(bus.requests.size(), 2);
}

TEST_F(TalkgateKeyerTest, UnreadableFileUnkeysAtOnce)
{
    const QString bad = dir.path() + "/bad.wav";
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a sound file");
    f.close();
    // The file exists, so keying happens and the call returns true. The unreadable contents end it
    // straight away with an unkey.
    ASSERT_TRUE(keyer->TransmitMessage(bad, 3));
    EXPECT_EQ(bus.requests, (QList<Msg>{{"QVNVANTOR", 4097, 0}, {"QVNVANTOR", 4096, 0}}));
    EXPECT_FALSE(keyer->PlaybackBusy);
}

TEST_F(TalkgateKeyerTest, NoTransmitDeviceKeysNothingAndSaysWhy)
{
    DevicePump pump(audio);
    keyer->chooseOutputDevice({kPreview});
    ASSERT_TRUE(keyer->TransmitDevice.isEmpty());
    openPort();
    QSignalSpy spy(keyer.get(), &TalkgateKeyer::transmitting);
    // By the button and by the unit's voice-key selection alike.
    EXPECT_FALSE(keyer->TransmitMessage(files[0], 1));
    // The unit's selection of message 2 is refused the same way and shows the same dialog, giving
    // two texts in all.
    port.feed("$IN000000000040ABCD\r");
    EXPECT_TRUE(spy.isEmpty());
    EXPECT_TRUE(port.lines.empty());
    EXPECT_TRUE(bus.requests.isEmpty());
    EXPECT_EQ(pump.played, 0);
    EXPECT_EQ(dialogs.texts(), QStringList(2, NoTransmitDeviceText()));
    EXPECT_FALSE(keyer->PlaybackBusy);
}

TEST_F(TalkgateKeyerTest, OutputErrorEndsTheTransmissionAndSaysSo)
{
    // No device pulls: only the output's error can end the wait.
    QTimer::singleShot(20, &out(), [this] { emit out().errorOccurred("The output device was removed"); });
    ASSERT_TRUE(keyer->TransmitMessage(files[0], 1));
    EXPECT_EQ(bus.requests.size(), 2);
    ASSERT_EQ(dialogs.calls.size(), 1);
    EXPECT_EQ(dialogs.calls[0].text, "The message was cut short: The output device was removed");
}

TEST_F(TalkgateKeyerTest, PlaybackThatNeverEndsIsCutAfterItsLengthAndUnkeys)
{
    // No device pulls and none reports an error (a stalled sound device).
    keyer->playoutMarginMs = 300;
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(keyer->TransmitMessage(files[0], 1));  // 0.25 s of sound
    EXPECT_GE(t.elapsed(), 500);
    EXPECT_LT(t.elapsed(), 5000);
    EXPECT_EQ(bus.requests, (QList<Msg>{{"QVNVANTOR", 4097, 0}, {"QVNVANTOR", 4096, 0}}));
    EXPECT_FALSE(out().isEnabled());
    EXPECT_FALSE(keyer->PlaybackBusy);
    // The cut is reported in a single dialog.
    EXPECT_EQ(dialogs.calls.size(), 1);
}

TEST_F(TalkgateKeyerTest, WaitOpenedDuringTransmissionDoesNotHoldTheKey)
{
    // A dialog opened while the message plays (a file browser, a recording)
    // runs its own wait above the transmission's: the radio is unkeyed when
    // the message ends, not when that dialog closes.
    DevicePump pump(audio);
    openPort();
    const QString longer = dir.path() + "/long.wav";
    // 40000 frames at 400 frames every 2 ms is 100 pump ticks, about 200 ms.
    ASSERT_TRUE(writeWav(longer, 40000));  // about 200 ms of pumping
    bool unkeyedInside = false, freeInside = false, opened = false;
    // Fires 20 ms into playback and runs its own nested wait. The message must end, and RTS drop,
    // inside that wait.
    QTimer::singleShot(20, keyer.get(), [&] {
        opened = keyer->PlaybackBusy && port.lines[2];
        unkeyedInside = waitFor(3000, [&] { return !port.lines[2]; });
        freeInside = !keyer->PlaybackBusy;
    });
    ASSERT_TRUE(keyer->TransmitMessage(longer, 1));
    EXPECT_TRUE(opened);
    EXPECT_TRUE(unkeyedInside);
    EXPECT_TRUE(freeInside);
    EXPECT_EQ(out().device(), kPreview);
}

TEST_F(TalkgateKeyerTest, PreviewPlaysOnThePreviewDeviceWithoutKeying)
{
    DevicePump pump(audio);
    openPort();
    QString deviceDuring;
    pump.onPlay = [&](FakeAudioOutput& o) { deviceDuring = o.device(); };
    // The row icons are hidden while a preview plays and shown again afterwards.
    QSignalSpy icons(keyer.get(), &TalkgateKeyer::rowIconsVisible);
    ASSERT_TRUE(keyer->PreviewMessage(files[2]));
    EXPECT_EQ(deviceDuring, kPreview);
    // A preview never touches the port lines or the bus.
    EXPECT_TRUE(port.lines.empty());
    EXPECT_TRUE(bus.requests.isEmpty());
    ASSERT_EQ(icons.size(), 2);
    EXPECT_FALSE(icons[0][0].toBool());
    EXPECT_TRUE(icons[1][0].toBool());
}

namespace {
// The frame count from the file's header, or -1 when libsndfile cannot open the file.
sf_count_t framesIn(const QString& path)
{
    SF_INFO info{};
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!f)
        return -1;
    sf_close(f);
    return info.frames;
}
}  // namespace

TEST_F(TalkgateKeyerTest, RecordingWithChosenNameWritesTheWavUntilStop)
{
    // The save dialog returns a name without an extension, and the keyer adds ".wav".
    dialogs.files = {dir.path() + "/msg1"};
    keyer->saveFolder = dir.path();
    // Once recording starts, one event-loop turn later 4096 samples are fed and recording is
    // stopped. RecordMessage waits until then.
    QObject::connect(keyer.get(), &TalkgateKeyer::recordingChanged, keyer.get(), [this](bool on) {
        if (!on)
            return;
        QTimer::singleShot(0, keyer.get(), [this] {
            cap().feed(QList<float>(4096, 0.5f));
            keyer->stopRecording();
        });
    });
    QString file;
    ASSERT_TRUE(keyer->RecordMessage(file));
    EXPECT_EQ(file, dir.path() + "/msg1.wav");
    // Mono, so 4096 samples become 4096 frames.
    EXPECT_EQ(framesIn(file), 4096);
    EXPECT_FALSE(cap().isRunning());
    EXPECT_FALSE(keyer->isRecording());
    ASSERT_EQ(dialogs.calls.size(), 1);
    EXPECT_EQ(dialogs.calls[0].kind, "save");
    EXPECT_EQ(cap().device(), "Mic");
}

TEST_F(TalkgateKeyerTest, RecordingRefusedOrCancelledLeavesFilesAlone)
{
    // An existing file and No to "Overwrite file?".
    QString file = dir.path() + "/m1";
    dialogs.buttons = {id::No};
    EXPECT_FALSE(keyer->RecordMessage(file));
    EXPECT_EQ(file, files[0]);
    EXPECT_EQ(dialogs.texts(), QStringList{"Overwrite file?"});
    // Refusing leaves the original 2000 frames in place, and the capture never starts.
    EXPECT_EQ(framesIn(files[0]), 2000);
    EXPECT_TRUE(cap().history.filter("start").isEmpty());

    // The save dialog cancelled.
    QString empty;
    // An empty name brings up the save dialog, which returns nothing here, so nothing is recorded.
    dialogs.files = {QString()};
    EXPECT_FALSE(keyer->RecordMessage(empty));
    EXPECT_TRUE(empty.isEmpty());
}

TEST_F(TalkgateKeyerTest, RecordingIntoAnUnwritablePlaceSaysSo)
{
    QString file = dir.path() + "/no/such/folder/x.wav";
    // The folder does not exist, so writing fails before capture starts, and one dialog says so.
    EXPECT_FALSE(keyer->RecordMessage(file));
    EXPECT_EQ(dialogs.calls.size(), 1);
    EXPECT_FALSE(cap().isRunning());
    EXPECT_FALSE(keyer->isRecording());
}

TEST_F(TalkgateKeyerTest, CaptureThatFailsDuringARecordingEndsItAndSaysSo)
{
    QString file = dir.path() + "/failing.wav";
    QObject::connect(keyer.get(), &TalkgateKeyer::recordingChanged, keyer.get(), [this](bool on) {
        if (!on)
            return;
        QTimer::singleShot(0, keyer.get(), [this] {
            cap().feed(QList<float>(4096, 0.5f));
            // The error arrives after the samples, so they are written before the recording stops.
            emit cap().errorOccurred("The capture device stopped working");
        });
    });
    QTimer guard;  // the STOP button, should the failure be missed
    guard.callOnTimeout([this] { keyer->stopRecording(); });
    guard.start(3000);
    // A recording ended by a capture failure still returns true.
    EXPECT_TRUE(keyer->RecordMessage(file));
    EXPECT_FALSE(keyer->isRecording());
    EXPECT_FALSE(cap().isRunning());
    EXPECT_EQ(dialogs.texts(), QStringList{"The capture device stopped working"});
    EXPECT_EQ(framesIn(file), 4096);  // what came before the failure is kept
}

TEST_F(TalkgateKeyerTest, ApplicationQuittingDuringTransmissionUnkeys)
{
    // Once the application quits, event loops return at once: the
    // transmission must end and unkey rather than wait (and spin) for ever.
    QTimer::singleShot(50, [] { QCoreApplication::exit(0); });
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(keyer->TransmitMessage(files[0], 1));  // no device plays
    EXPECT_LT(t.elapsed(), 3000);
    EXPECT_EQ(bus.requests, (QList<Msg>{{"QVNVANTOR", 4097, 0}, {"QVNVANTOR", 4096, 0}}));
    EXPECT_FALSE(keyer->PlaybackBusy);
    // Let the next tests wait again: a run of the main loop clears the quit.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    // This exec returns at the queued exit and clears the quit state left by the exit above.
    QCoreApplication::exec();
}

namespace {
double processCpuSeconds()
{
    timespec t{};
    // CPU time used by this process, not wall time, so a sleeping wait adds almost nothing.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}
}  // namespace

// A failure during a transmission or a recording is told once the keyer's
// wait has returned: the box never sits on top of the wait, and while it is
// up the process sleeps.
TEST_F(TalkgateKeyerTest, AFailureIsToldAfterTheWaitAndTheBoxCostsNoCpu)
{
    struct Box {
        int waitDepth = -1;
        double cpu = -1;
    };
    QList<Box> boxes;
    // Each dialog runs a 400 ms event loop of its own, as a modal box would, and records the wait
    // depth and the CPU used.
    dialogs.onCall = [&](const qvn::testing::FakeDialogs::Call& c) {
        Box b;
        b.waitDepth = c.waitDepth;
        const double cpu0 = processCpuSeconds();
        QEventLoop box;  // the box's own loop, as a modal box runs it
        QTimer::singleShot(400, &box, &QEventLoop::quit);
        box.exec();
        b.cpu = processCpuSeconds() - cpu0;
        boxes << b;
    };

    // The output fails while the message plays.
    QTimer::singleShot(20, &out(), [this] { emit out().errorOccurred("The output device stopped working"); });
    ASSERT_TRUE(keyer->TransmitMessage(files[0], 1));
    // The output never finishes (a stalled device).
    keyer->playoutMarginMs = 100;
    // A 100 ms margin and no pump, so this message times out instead of failing.
    ASSERT_TRUE(keyer->TransmitMessage(files[1], 2));
    // The capture fails while a recording runs.
    QObject::connect(keyer.get(), &TalkgateKeyer::recordingChanged, keyer.get(), [this](bool on) {
        if (on)
            QTimer::singleShot(20, keyer.get(), [this] { emit cap().errorOccurred("The capture device stopped working"); });
    });
    QString file = dir.path() + "/failing.wav";
    QTimer guard;  // the STOP button, should the failure be missed
    guard.callOnTimeout([this] { keyer->stopRecording(); });
    guard.start(3000);
    EXPECT_TRUE(keyer->RecordMessage(file));

    // The three failures arrive in call order: the output error, the timeout, and the capture
    // error.
    EXPECT_EQ(dialogs.texts(), (QStringList{"The message was cut short: The output device stopped working",
                                            "The message was cut short: The sound device did not finish the message in time.",
                                            "The capture device stopped working"}));
    ASSERT_EQ(boxes.size(), 3);
    for (const Box& b : boxes) {
        // 0 means each box appeared with no keyer wait running beneath it.
        EXPECT_EQ(b.waitDepth, 0);
        EXPECT_LT(b.cpu, 0.1);  // a busy core would take about 0.4 s
    }
}

// A sound device that cannot be opened (the sound server gone) keys nothing
// and records nothing, and says why; once it can be opened again the next
// transmission and recording go ahead.
TEST_F(TalkgateKeyerTest, ASoundDeviceThatCannotBeOpenedKeysNothingAndSaysSo)
{
    DevicePump pump(audio);
    openPort();
    // Both devices now refuse to open, so transmitting and recording fail before RTS is raised.
    out().failOpen = true;
    cap().failStart = true;
    QList<bool> rts;
    port.onSetLine = [&](int kind, bool on) {
        if (kind == 2)
            rts << on;
    };
    EXPECT_FALSE(keyer->TransmitMessage(files[0], 1));
    QString file = dir.path() + "/rec.wav";
    EXPECT_FALSE(keyer->RecordMessage(file));
    EXPECT_TRUE(rts.isEmpty());
    EXPECT_EQ(pump.played, 0);
    EXPECT_EQ(out().device(), kPreview);
    EXPECT_FALSE(keyer->PlaybackBusy);
    EXPECT_FALSE(keyer->isRecording());
    // Each failure shows the same text once.
    EXPECT_EQ(dialogs.texts(), QStringList(2, SoundUnavailableText()));

    out().failOpen = false;
    cap().failStart = false;
    // With the devices working again, recording runs for 50 ms and stops.
    QTimer::singleShot(50, keyer.get(), [this] { keyer->stopRecording(); });
    EXPECT_TRUE(keyer->RecordMessage(file));
    EXPECT_TRUE(keyer->TransmitMessage(files[0], 1));
    // RTS is raised and lowered only for this transmission. The failed attempt left no trace.
    EXPECT_EQ(rts, (QList<bool>{true, false}));
    EXPECT_GT(pump.played, 0);
    // No new dialog appears after recovery.
    EXPECT_EQ(dialogs.calls.size(), 2);
}
