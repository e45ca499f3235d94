// Sonprobe's window against a sound server of the test's own, which goes
// away and comes back, or loses the sink the generators play to. Each run
// starts its own server; without pulseaudio it skips.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>

#include "platform/audio/pulseaudio.h"
#include "platform/mixer/tests/pulseserver.h"
#include "platform/wait.h"
#include "testing/fakes.h"
#include "tools/sonprobe/probewindow.h"

using namespace qvn;
using namespace qvn::sonprobe;
using qvn::testing::PulseServer;

namespace {

const QString kInput = QStringLiteral("Linkvaro Plus Input");
const QString kOutput = QStringLiteral("Linkvaro Plus Output");

class SonprobeServer : public ::testing::Test {
protected:
    bool startServer(QString* why = nullptr)
    {
        // The captures record the radio's sink; the generators play to a
        // sink of their own, which a test may unload.
        return server.start(PulseServer::sinkWithSource(QStringLiteral("qvn_probe_rx"), QStringLiteral("Radio"), kInput),
                            why);
    }
    // Loads the generators' sink; its module, empty on failure.
    QByteArray loadOutput()
    {
        const auto module = server.pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                                          QStringLiteral("sink_name=qvn_probe_tx"),
                                          QStringLiteral("sink_properties=\"device.description='%1'\"").arg(kOutput)});
        return module ? module->toUtf8() : QByteArray();
    }
    void SetUp() override
    {
        QString why;
        if (!startServer(&why))
            GTEST_SKIP() << why.toStdString();
        server.useForThisProcess();
        outputModule = loadOutput();
        if (outputModule.isEmpty())
            GTEST_SKIP() << "no pactl";
        if (!waitFor(5000, [this] { return audio.inputDevices().contains(kInput) && audio.outputDevices().contains(kOutput); }))
            GTEST_SKIP() << "the sound server's devices are not seen";
        w = std::make_unique<ProbeWindow>(dialogs, audio);
        w->show();
        ASSERT_TRUE(waitFor(5000, [this] { return w->devicesChosen(); }));
    }
    void TearDown() override { w.reset(); }

    PulseServer server;
    PulseAudioSystem audio;
    qvn::testing::FakeDialogs dialogs;
    QByteArray outputModule;
    std::unique_ptr<ProbeWindow> w;
};

}  // namespace

TEST_F(SonprobeServer, CapturesLostWithTheServerAreReportedAndTheRestartButtonOpensThemAgain)
{
    ASSERT_EQ(w->smdevices->currentText(), kInput);
    QSignalSpy stereo(w->stereoCapture.get(), &AudioCapture::blockReady);
    QSignalSpy mono(w->txCapture.get(), &AudioCapture::blockReady);
    ASSERT_TRUE(waitFor(8000, [&] { return !stereo.isEmpty() && !mono.isEmpty(); }));

    server.stop();
    EXPECT_TRUE(waitFor(5000, [&] { return !w->stereoCapture->isRunning() && !w->txCapture->isRunning(); }));
    EXPECT_TRUE(dialogs.texts().contains("The capture device stopped working"));
    // A tone started meanwhile cannot play: it says so and shows Off.
    dialogs.calls.clear();
    w->tgen->click();
    EXPECT_TRUE(waitFor(3000, [&] { return !w->tgen->isChecked(); }));
    EXPECT_FALSE(dialogs.calls.isEmpty());
    ASSERT_TRUE(startServer());

    // The restart button, pressed until the sound layer has reconnected:
    // both captures deliver again.
    stereo.clear();
    mono.clear();
    bool delivering = false;
    QElapsedTimer since;
    since.start();
    while (!delivering && since.elapsed() < 10000) {
        w->AdvGlassButton10Click();
        delivering = waitFor(1000, [&] { return !stereo.isEmpty() && !mono.isEmpty(); });
    }
    EXPECT_TRUE(delivering);
}

TEST_F(SonprobeServer, AToneWhoseSinkWasUnloadedShowsOffAndStartsAgain)
{
    ASSERT_EQ(w->sdevices->currentText(), kOutput);
    w->tgen->setChecked(true);
    ASSERT_TRUE(w->audioOutput->isEnabled());
    waitFor(300);
    ASSERT_TRUE(dialogs.calls.isEmpty());

    ASSERT_TRUE(server.pactl({QStringLiteral("unload-module"), QString::fromLatin1(outputModule)}));
    ASSERT_TRUE(waitFor(5000, [&] { return !dialogs.calls.isEmpty(); }));
    EXPECT_EQ(dialogs.texts(), QStringList{"The output device was removed"});
    EXPECT_FALSE(w->tgen->isChecked());
    EXPECT_FALSE(w->audioOutput->isEnabled());

    // The sink back: the next start of the tone plays again.
    ASSERT_FALSE(loadOutput().isEmpty());
    ASSERT_TRUE(waitFor(5000, [this] { return audio.outputDevices().contains(kOutput); }));
    w->tgen->setChecked(true);
    waitFor(500);
    EXPECT_TRUE(w->audioOutput->isEnabled());
    EXPECT_TRUE(w->tgen->isChecked());
    EXPECT_EQ(dialogs.calls.size(), 1);
}
