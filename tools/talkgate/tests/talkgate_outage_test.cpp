// Talkgate against a sound server of the test's own that goes away and
// comes back: while it is gone nothing is keyed and the user is told; once it
// is back, messages go out and recordings are made again. Without pulseaudio
// it skips.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>

#include "platform/audio/pulseaudio.h"
#include "platform/bus/messagebus.h"
#include "platform/mixer/tests/pulseserver.h"
#include "platform/wait.h"
#include "testing/fakes.h"
#include "tools/talkgate/talkgatekeyer.h"
#include "tools/talkgate/tests/talkgatetest.h"
#include "tools/vantor/tests/fakeunitport.h"

using namespace qvn;
using namespace qvn::talkgate;
using qvn::testing::PulseServer;

namespace {

const QString kTransmit = QStringLiteral("QVN-Outage-Output");
const QString kInput = QStringLiteral("QVN-Outage-Input");

class TalkgateOutage : public ::testing::Test {
protected:
    bool startServer(QString* why = nullptr)
    {
        return server.start(PulseServer::sinkWithSource(QStringLiteral("qvn_outage"), kTransmit, kInput), why);
    }
    void SetUp() override
    {
        QString why;
        if (!startServer(&why))
            GTEST_SKIP() << why.toStdString();
        server.useForThisProcess();
        if (!waitFor(5000, [this] { return audio.outputDevices().contains(kTransmit) && audio.inputDevices().contains(kInput); }))
            GTEST_SKIP() << "the sound server's devices are not seen";
        keyer = std::make_unique<TalkgateKeyer>(port, bus, audio, dialogs);
        keyer->TransmitDevice = kTransmit;
        // A server just started on a busy machine may take a while to start a
        // stream; a message cut short for that is not what this test is about.
        keyer->playoutMarginMs = 10000;
        keyer->capture().setDevice(kInput);
        keyer->Timer1Timer();  // holds the port: keys by RTS
        port.onSetLine = [this](int kind, bool on) {
            if (kind == 2)
                rts << on;
        };
        file = dir.path() + "/m.wav";
        ASSERT_TRUE(talkgate::testing::writeWav(file, 4800, 16000));  // 0.3 s
    }
    // Records until the capture has delivered a block (at most 5 s).
    bool record()
    {
        QString name = dir.path() + "/rec.wav";
        QMetaObject::Connection c = QObject::connect(&keyer->capture(), &AudioCapture::blockReady, keyer.get(),
                                                     [this] { keyer->stopRecording(); });
        QTimer::singleShot(5000, keyer.get(), [this] { keyer->stopRecording(); });
        const bool ok = keyer->RecordMessage(name);
        QObject::disconnect(c);
        return ok;
    }

    PulseServer server;
    PulseAudioSystem audio;
    QTemporaryDir dir;
    QString file;
    vantor::testing::FakeUnitPort port;
    FakeMessageBus bus;
    qvn::testing::FakeDialogs dialogs;
    std::unique_ptr<TalkgateKeyer> keyer;
    QList<bool> rts;
};

}  // namespace

TEST_F(TalkgateOutage, NothingIsKeyedWhileTheServerIsGoneAndMessagesGoOutOnceItIsBack)
{
    ASSERT_TRUE(keyer->TransmitMessage(file, 1));
    ASSERT_EQ(rts, (QList<bool>{true, false}));
    ASSERT_TRUE(dialogs.calls.isEmpty());

    server.stop();
    waitFor(500);
    rts.clear();
    EXPECT_FALSE(keyer->TransmitMessage(file, 1));
    EXPECT_FALSE(record());
    EXPECT_TRUE(rts.isEmpty());
    EXPECT_EQ(dialogs.texts(), QStringList(2, SoundUnavailableText()));

    // Gone for longer than a single retry some seconds later would bridge.
    waitFor(4000);
    ASSERT_TRUE(startServer());
    dialogs.calls.clear();
    // Within a few seconds of the server's return a message goes out whole.
    bool sent = false;
    QElapsedTimer since, played;
    since.start();
    while (!sent && since.elapsed() < 10000) {
        rts.clear();
        dialogs.calls.clear();
        played.start();
        sent = keyer->TransmitMessage(file, 1);
        if (!sent)
            waitFor(500);
    }
    ASSERT_TRUE(sent);
    EXPECT_GE(played.elapsed(), 250);
    EXPECT_EQ(rts, (QList<bool>{true, false}));
    EXPECT_TRUE(dialogs.calls.isEmpty()) << dialogs.texts().join('|').toStdString();
    EXPECT_TRUE(record());
    EXPECT_TRUE(dialogs.calls.isEmpty()) << dialogs.texts().join('|').toStdString();
}
