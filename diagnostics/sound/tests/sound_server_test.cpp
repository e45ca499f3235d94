// The Volume and Audio Test windows over sound servers of the test's own
// that are missing when the window opens, killed and started again with
// their devices in another order, frozen (SIGSTOP), and with a sink
// unloaded while the window is open.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <functional>

#include "diagnostics/sound/audiotestwindow.h"
#include "diagnostics/sound/volumewindow.h"
#include "platform/audio/fakeaudio.h"
#include "platform/mixer/pulsemixer.h"
#include "platform/mixer/tests/pulseserver.h"
#include "platform/wait.h"
#include "testing/loopbeat.h"

namespace qvn::caldera {
namespace {

using qvn::testing::PulseServer;

const QString kCodec = QStringLiteral("Speakers (USB Audio CODEC )");

void resetUnitState()
{
    VolumeFormReady = false;
    InputLevelPending = OutputLevelPending = false;
    LevelTickCount = 0;
}

// No server when the windows open: each says why in the mixer's words and
// marks no line the default; the Audio Test window gives its capture's
// failure too. When the server comes, the Volume window fills.
TEST(SoundWindowsWithoutAServer, SayTheServerCannotBeReachedAndMarkNoDefault)
{
    resetUnitState();
    PulseServer server;  // not started yet: its address has no server
    PulseMixer mixer(server.address());

    VolumeWindow volume(mixer);
    volume.Prepare(kCodec);
    ASSERT_TRUE(waitFor(5000, [&] { return !volume.statuslab->isHidden(); }));
    EXPECT_TRUE(volume.statuslab->text().startsWith(QStringLiteral("No sound server"))) << volume.statuslab->text().toStdString();
    EXPECT_EQ(volume.statuslab->text(), mixer.lastError());
    EXPECT_EQ(volume.incombo->count(), 0);
    EXPECT_EQ(volume.outcombo->count(), 0);
    EXPECT_TRUE(volume.indeflab->isHidden());
    EXPECT_TRUE(volume.outdeflab->isHidden());
    EXPECT_FALSE(volume.outdefbut->isEnabled());

    FakeAudioSystem audio;
    AudioTestWindow test(audio, mixer);
    audio.captures.last()->failStart = true;
    test.Prepare(kCodec);
    ASSERT_TRUE(waitFor(3000, [&] { return !test.instatus->isHidden(); }));
    EXPECT_FALSE(test.instatus->isHidden());
    EXPECT_TRUE(test.instatus->text().contains(mixer.lastError())) << test.instatus->text().toStdString();
    EXPECT_TRUE(test.instatus->text().contains(QStringLiteral("The input device cannot be opened")));
    EXPECT_EQ(test.outstatus->text(), mixer.lastError());
    Q_EMIT audio.outputsMade.last()->errorOccurred(QStringLiteral("The output device was removed"));
    EXPECT_TRUE(test.outstatus->text().contains(QStringLiteral("The output device was removed")));

    QString why;
    if (!server.start({PulseServer::nullSink(QStringLiteral("codec"), kCodec)}, &why))
        GTEST_SKIP() << why.toStdString();
    EXPECT_TRUE(waitFor(5000, [&] { return volume.outcombo->count() == 1; })) << mixer.lastError().toStdString();
    EXPECT_EQ(volume.outcombo->currentText(), kCodec);
    EXPECT_TRUE(volume.statuslab->isHidden());
    // The server's only sink is its default.
    EXPECT_TRUE(waitFor(3000, [&] { return !volume.outdeflab->isHidden(); }));
}

class VolumeWindowOnAServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetUnitState();
        QString why;
        if (!server.start(modules, &why))
            GTEST_SKIP() << why.toStdString();
        if (QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty())
            GTEST_SKIP() << "no pactl";
        mixer = std::make_unique<PulseMixer>(server.address());
        form = std::make_unique<VolumeWindow>(*mixer);
        form->Prepare(kCodec);
        ASSERT_TRUE(waitFor(5000, [&] { return form->outcombo->count() == 2; })) << mixer->lastError().toStdString();
        ASSERT_EQ(form->outcombo->currentText(), kCodec);
    }
    void TearDown() override
    {
        form.reset();
        mixer.reset();
    }

    const QStringList modules{PulseServer::nullSink(QStringLiteral("codec"), kCodec),
                              PulseServer::nullSink(QStringLiteral("hda"), QStringLiteral("Speakers (High Definition Audio)"))};
    PulseServer server;
    std::unique_ptr<PulseMixer> mixer;
    std::unique_ptr<VolumeWindow> form;
};

// The server is killed and comes back with another sink loaded first, which
// takes the old index of the chosen one: the window lists the lines again,
// keeps its line, and the level it writes reaches that line only.
TEST_F(VolumeWindowOnAServer, AfterARestartSetsTheChosenDeviceNotTheOneAtItsOldIndex)
{
    const QString codecIndex = server.deviceIndex(QStringLiteral("sinks"), QStringLiteral("codec"));
    server.stop();
    QStringList reordered = modules;
    reordered.prepend(PulseServer::nullSink(QStringLiteral("test_out"), QStringLiteral("QVN-Test-Output")));
    ASSERT_TRUE(server.start(reordered));
    ASSERT_EQ(server.deviceIndex(QStringLiteral("sinks"), QStringLiteral("test_out")), codecIndex);  // the fault this shows
    ASSERT_TRUE(waitFor(5000, [&] { return form->outcombo->count() == 3; }));
    EXPECT_EQ(form->outcombo->currentText(), kCodec);

    form->volumeout->setValue(40);
    form->Timer1Timer();
    EXPECT_TRUE(waitFor(3000, [&] { return server.sinkVolume(QStringLiteral("codec")) == 26214; }))
        << server.sinkVolume(QStringLiteral("codec")).value_or(-1);
    EXPECT_EQ(server.sinkVolume(QStringLiteral("test_out")), kPulseVolumeNorm);
    EXPECT_EQ(server.sinkVolume(QStringLiteral("hda")), kPulseVolumeNorm);
    EXPECT_TRUE(form->statuslab->isHidden());
}

// A frozen server: the window's event loop goes on answering (no mixer call
// waits on it), the polling stops after the first call that was not
// answered in time, and it goes on once the server answers again.
TEST_F(VolumeWindowOnAServer, AFrozenServerDoesNotFreezeTheWindow)
{
    server.freeze();
    qint64 longest = 0;
    {
        qvn::testing::LoopBeat beat;
        // The window polls each second and a bar moves now and then.
        waitFor(kPulseDeadlineMs + 2000, [&] {
            if (beat.elapsed() % 700 < 10)
                form->volumeout->setValue(int(beat.elapsed() / 100 % 100));
            return false;
        });
        longest = beat.longest();
    }
    EXPECT_LT(longest, 500) << "the window's event loop stood still for " << longest << " ms";
    EXPECT_FALSE(form->model->polling());
    EXPECT_EQ(form->statuslab->text(), QStringLiteral("The sound server does not answer"));

    server.thaw();
    EXPECT_TRUE(waitFor(5000, [&] { return form->model->polling() && form->statuslab->isHidden(); }));
    form->volumeout->setValue(40);
    form->Timer1Timer();
    EXPECT_TRUE(waitFor(3000, [&] { return server.sinkVolume(QStringLiteral("codec")) == 26214; }));
}

// A sink unloaded while the window is open leaves its list; the chosen line
// stays chosen.
TEST_F(VolumeWindowOnAServer, AnUnloadedSinkLeavesTheList)
{
    const auto module = server.pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                                      QStringLiteral("sink_name=extra"),
                                      QStringLiteral("sink_properties=device.description=Extra")});
    ASSERT_TRUE(module);
    ASSERT_TRUE(waitFor(5000, [&] { return form->outcombo->count() == 3; }));
    ASSERT_TRUE(server.pactl({QStringLiteral("unload-module"), *module}));
    EXPECT_TRUE(waitFor(5000, [&] { return form->outcombo->count() == 2; }));
    EXPECT_EQ(form->outcombo->currentText(), kCodec);
    EXPECT_TRUE(form->statuslab->isHidden());
}

}  // namespace
}  // namespace qvn::caldera
