// Every window that keeps a chosen sound device, against a sound server of
// the test's own that restarts and brings its devices back one at a time:
// another device ("Line Out (HD Audio)") first, the chosen one a moment
// later. While the chosen one is missing, what the window does with it
// (a level set, a tone, a message) reaches no other device; once it is back,
// it reaches the chosen one again. Without pulseaudio it skips.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "diagnostics/sound/audiotestwindow.h"
#include "diagnostics/sound/volumewindow.h"
#include "platform/audio/pulseaudio.h"
#include "platform/bus/messagebus.h"
#include "platform/mixer/pulsemixer.h"
#include "platform/mixer/tests/pulseserver.h"
#include "platform/wait.h"
#include "testing/fakes.h"
#include "tools/sonprobe/probewindow.h"
#include "tools/talkgate/talkgatekeyer.h"
#include "tools/talkgate/tests/talkgatetest.h"
#include "tools/vantor/tests/fakeunitport.h"

namespace qvn {
namespace {

using qvn::testing::PulseServer;

const QString kOther = QStringLiteral("Line Out (HD Audio)");

class DevicesBack : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        if (!server.start({other()}, &why))
            GTEST_SKIP() << why.toStdString();
        if (QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty())
            GTEST_SKIP() << "no pactl";
        // This process's audio talks to this server only (set before its first use).
        server.useForThisProcess();
        ASSERT_TRUE(dir.isValid());
        file = dir.path() + QStringLiteral("/m.wav");
        ASSERT_TRUE(talkgate::testing::writeWav(file, 4800, 16000));  // 0.3 s
    }
    static QString other() { return PulseServer::nullSink(QStringLiteral("other"), kOther); }
    static QString chosen(const QString& description)
    {
        return PulseServer::nullSink(QStringLiteral("chosen"), description);
    }
    // Whether a client plays to the sink of this name.
    bool playingOn(const QString& sink) const
    {
        return server.clientStreams(QStringLiteral("sink-inputs")).contains(server.deviceIndex(QStringLiteral("sinks"), sink));
    }
    bool listed(const QString& description) { return audio.outputDevices().contains(description); }

    PulseServer server;
    PulseAudioSystem audio;
    QTemporaryDir dir;
    QString file;
};

// What a row opens, and what the checks see.
struct Windows {
    std::unique_ptr<PulseMixer> mixer;
    std::unique_ptr<caldera::VolumeWindow> volume;
    std::unique_ptr<caldera::AudioTestWindow> audioTest;
    qvn::testing::FakeDialogs dialogs;
    std::unique_ptr<sonprobe::ProbeWindow> probe;
    vantor::testing::FakeUnitPort port;
    FakeMessageBus bus;
    std::unique_ptr<talkgate::TalkgateKeyer> keyer;
    QList<bool> rts;  // the radio keyed and unkeyed
};

TEST_F(DevicesBack, WhatAWindowDoesWithAMissingDeviceReachesNoOtherAndTheChosenOneOnceItIsBack)
{
    struct Row {
        const char* window;
        QString description;  // the chosen device's
        // Opens the window on the chosen device, which is there.
        std::function<bool(Windows&)> open;
        // Once the server is back with the other device only: the window
        // shows the chosen one as missing.
        std::function<bool(Windows&)> missing;
        // What the window does with its device.
        std::function<void(Windows&)> use;
        // What reached the chosen device once it is back.
        std::function<bool(Windows&)> reached;
    };
    const QString codec = QStringLiteral("Speakers (USB Audio CODEC )");
    const auto resetVolumeUnit = [] {
        caldera::VolumeFormReady = false;
        caldera::InputLevelPending = caldera::OutputLevelPending = false;
    };
    const Row rows[] = {
        {"Volume", codec,
         [&](Windows& w) {
             resetVolumeUnit();
             w.mixer = std::make_unique<PulseMixer>(server.address());
             w.volume = std::make_unique<caldera::VolumeWindow>(*w.mixer);
             w.volume->levelTimer->stop();
             w.volume->Prepare(codec);
             return waitFor(5000, [&] { return w.volume->outcombo->currentText() == codec; });
         },
         [&](Windows& w) {
             // The list as a restarted server first gives it: the chosen line
             // missing, nothing chosen in its place, its bar hidden.
             return waitFor(8000, [&] { return w.volume->outcombo->count() == 1; }) &&
                    w.volume->outcombo->currentIndex() == -1 && w.volume->volumeout->isHidden();
         },
         [](Windows& w) {
             w.volume->volumeout->setValue(0);
             w.volume->volumeout->setValue(40);
             w.volume->Timer1Timer();
         },
         [&](Windows& w) {
             // Chosen again without a touch.
             if (!waitFor(5000, [&] { return w.volume->outcombo->currentText() == codec; }))
                 return false;
             w.volume->volumeout->setValue(0);
             w.volume->volumeout->setValue(40);
             w.volume->Timer1Timer();
             return waitFor(3000, [&] { return server.sinkVolume(QStringLiteral("chosen")) == 26214; });
         }},
        {"Audio Test", codec,
         [&](Windows& w) {
             w.mixer = std::make_unique<PulseMixer>(server.address());
             w.audioTest = std::make_unique<caldera::AudioTestWindow>(audio, *w.mixer);
             w.audioTest->Prepare(codec);
             return waitFor(5000, [&] { return w.audioTest->outcombo->currentText() == codec && playingOn("chosen"); });
         },
         [](Windows&) { return true; },
         // The output list's handler, as a new pick of the line it shows.
         [](Windows& w) { w.audioTest->outcomboChange(); },
         [&](Windows& w) {
             w.audioTest->outcomboChange();
             return waitFor(3000, [&] { return playingOn("chosen"); });
         }},
        {"Sonprobe", QStringLiteral("Linkvaro Plus Output"),
         [&](Windows& w) {
             w.probe = std::make_unique<sonprobe::ProbeWindow>(w.dialogs, audio);
             w.probe->show();
             return waitFor(5000, [&] { return w.probe->devicesChosen(); }) &&
                    w.probe->sdevices->currentText() == QStringLiteral("Linkvaro Plus Output");
         },
         [](Windows&) { return true; },
         [](Windows& w) {
             w.probe->tgen->setChecked(false);
             w.probe->tgen->setChecked(true);
         },
         [&](Windows& w) {
             w.probe->tgen->setChecked(false);
             w.probe->tgen->setChecked(true);
             return waitFor(3000, [&] { return playingOn("chosen"); }) && w.probe->tgen->isChecked();
         }},
        {"Talkgate", QStringLiteral("Linkvaro-Vantor MAIN/SUB"),
         [&](Windows& w) {
             w.keyer = std::make_unique<talkgate::TalkgateKeyer>(w.port, w.bus, audio, w.dialogs);
             w.keyer->playoutMarginMs = 10000;
             w.keyer->chooseOutputDevice(audio.outputDevices());
             w.keyer->Timer1Timer();  // holds the port: keys by RTS
             w.port.onSetLine = [&w](int kind, bool on) {
                 if (kind == 2)
                     w.rts << on;
             };
             return w.keyer->TransmitDevice == QStringLiteral("Linkvaro-Vantor MAIN/SUB");
         },
         [](Windows&) { return true; },
         [&](Windows& w) {
             // Nothing keyed, and it is said.
             w.rts.clear();
             w.dialogs.calls.clear();
             EXPECT_FALSE(w.keyer->TransmitMessage(file, 1));
             EXPECT_TRUE(w.rts.isEmpty());
             EXPECT_EQ(w.dialogs.texts(), QStringList{talkgate::SoundUnavailableText()});
         },
         [&](Windows& w) {
             w.rts.clear();
             return w.keyer->TransmitMessage(file, 1) && w.rts == QList<bool>{true, false};
         }},
    };

    for (const Row& row : rows) {
        SCOPED_TRACE(row.window);
        server.stop();
        ASSERT_TRUE(server.start({other(), chosen(row.description)}));
        ASSERT_TRUE(waitFor(8000, [&] { return listed(row.description); }));
        Windows w;
        ASSERT_TRUE(row.open(w));

        // The server restarts with the other device only.
        server.stop();
        ASSERT_TRUE(server.start({other()}));
        ASSERT_TRUE(waitFor(8000, [&] { return listed(kOther); }));
        EXPECT_TRUE(row.missing(w));
        row.use(w);
        waitFor(300);
        EXPECT_FALSE(playingOn(QStringLiteral("other")));
        EXPECT_EQ(server.sinkVolume(QStringLiteral("other")), kPulseVolumeNorm);

        // The chosen device comes back.
        ASSERT_TRUE(server.load(chosen(row.description)));
        ASSERT_TRUE(waitFor(5000, [&] { return listed(row.description); }));
        EXPECT_TRUE(row.reached(w));
        EXPECT_FALSE(playingOn(QStringLiteral("other")));
        EXPECT_EQ(server.sinkVolume(QStringLiteral("other")), kPulseVolumeNorm);
    }
}

}  // namespace
}  // namespace qvn
