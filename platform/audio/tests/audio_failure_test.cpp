// A sound server that goes away while audio runs: the output and the capture
// say so rather than running on silently. Each run starts a sound server of
// its own (with one null sink) and kills it; without pulseaudio it skips.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSignalSpy>

#include "platform/audio/components.h"
#include "platform/audio/pulseaudio.h"
#include "platform/mixer/tests/pulseserver.h"
#include "platform/wait.h"

using namespace qvn;
using qvn::testing::PulseServer;

namespace {

const QString kSink = QStringLiteral("QVN-Failing-Output");
const QString kSource = QStringLiteral("QVN-Failing-Input");

class FailingServer : public ::testing::Test {
protected:
    bool startServer(QString* why = nullptr)
    {
        return server.start(PulseServer::sinkWithSource(QStringLiteral("qvn_failing"), kSink, kSource), why);
    }
    void SetUp() override
    {
        QString why;
        if (!startServer(&why))
            GTEST_SKIP() << why.toStdString();
        // This process talks to this server only (set before the first use).
        server.useForThisProcess();
        if (!waitFor(5000, [this] { return sys.outputDevices().contains(kSink) && sys.inputDevices().contains(kSource); }))
            GTEST_SKIP() << "the sound server's sink is not seen";
    }
    PulseServer server;
    PulseAudioSystem sys;
};

}  // namespace

TEST_F(FailingServer, OutputAndCaptureReportTheLostServer)
{
    ToneGenerator tone(48000);
    tone.setAmplitude(10000);
    tone.setEnabled(true);
    auto out = sys.makeOutput();
    QSignalSpy outErrors(out.get(), &AudioOutput::errorOccurred);
    out->setDevice(kSink);
    out->setSource(&tone);
    out->setEnabled(true);
    auto cap = sys.makeCapture(1);
    cap->setDevice(kSource);
    QSignalSpy capErrors(cap.get(), &AudioCapture::errorOccurred);
    ASSERT_TRUE(cap->start());
    waitFor(500);
    ASSERT_TRUE(outErrors.isEmpty());
    ASSERT_TRUE(capErrors.isEmpty());

    server.stop();  // the server is gone, as a device that went away
    EXPECT_TRUE(waitFor(5000, [&] { return !outErrors.isEmpty(); }));
    EXPECT_TRUE(waitFor(5000, [&] { return !capErrors.isEmpty(); }));
    // The failed streams are let go: neither counts as running any more.
    EXPECT_FALSE(out->isEnabled());
    EXPECT_FALSE(cap->isRunning());
    out->setEnabled(false);
    cap->stop();
}

// A server that comes back (a restarted sound service): the capture and the
// output that failed open again on their next start, after a short outage
// and after a long one.
TEST_F(FailingServer, CaptureAndOutputOpenAgainOnAServerThatCameBack)
{
    for (int outageMs : {500, 4500}) {
        SCOPED_TRACE(outageMs);
        ToneGenerator tone(48000);
        tone.setAmplitude(10000);
        tone.setEnabled(true);
        auto out = sys.makeOutput();
        out->setDevice(kSink);
        out->setSource(&tone);
        auto cap = sys.makeCapture(1);
        cap->setDevice(kSource);
        cap->setBufferSize(2400);
        QSignalSpy capErrors(cap.get(), &AudioCapture::errorOccurred);
        QElapsedTimer since;
        QSignalSpy blocks(cap.get(), &AudioCapture::blockReady);
        ASSERT_TRUE(cap->start());
        ASSERT_TRUE(waitFor(5000, [&] { return !blocks.isEmpty(); }));

        server.stop();
        ASSERT_TRUE(waitFor(5000, [&] { return !capErrors.isEmpty(); }));
        EXPECT_FALSE(out->open());
        waitFor(outageMs);
        ASSERT_TRUE(startServer());

        // Opened anew within a few seconds of the server's return.
        since.start();
        while (!out->open() && since.elapsed() < 8000)
            waitFor(300);
        EXPECT_TRUE(out->open());
        QSignalSpy outErrors(out.get(), &AudioOutput::errorOccurred);
        out->setEnabled(true);
        blocks.clear();
        bool capturing = false;
        since.start();
        while (!capturing && since.elapsed() < 8000)
            capturing = cap->start() && waitFor(1000, [&] { return !blocks.isEmpty(); });
        EXPECT_TRUE(capturing);
        waitFor(300);
        EXPECT_TRUE(out->isEnabled());
        EXPECT_TRUE(outErrors.isEmpty());
        out->setEnabled(false);
        cap->stop();
    }
}

// The server restarts and brings another device back first, the chosen one
// a moment later: while it is missing, an output or capture set to it (by
// its identity, as Caldera's audio test names it, or by its description, as
// Sonprobe and Talkgate do) opens on no other device and says so; once it is
// back, it opens there.
TEST_F(FailingServer, AMissingDeviceIsOpenedOnNoOtherAndOnItselfOnceItIsBack)
{
    server.stop();
    ASSERT_TRUE(server.start(PulseServer::sinkWithSource(QStringLiteral("other"), QStringLiteral("Line Out (HD Audio)"),
                                                         QStringLiteral("Line In (HD Audio)"))));
    ASSERT_TRUE(waitFor(8000, [this] { return sys.outputDevices() == QStringList{"Line Out (HD Audio)"}; }));

    struct Case {
        const char* name;
        bool output;
        QString device;
    } cases[] = {
        {"output by identity", true, QStringLiteral("qvn_failing")},
        {"output by description", true, kSink},
        {"capture by identity", false, QStringLiteral("qvn_failing_in")},
        {"capture by description", false, kSource},
    };
    ToneGenerator tone(48000);
    tone.setAmplitude(10000);
    tone.setEnabled(true);
    // Starts the case's output (checked, then enabled) or capture: how many
    // of the two steps say it runs.
    const auto start = [&tone](const Case& c, AudioOutput& out, AudioCapture& cap) {
        if (c.output) {
            out.setDevice(c.device);
            out.setSource(&tone);
            const bool opens = out.open();
            out.setEnabled(true);
            return int(opens) + int(out.isEnabled());
        }
        cap.setDevice(c.device);
        const bool started = cap.start();
        return int(started) + int(cap.isRunning());
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto out = sys.makeOutput();
        auto cap = sys.makeCapture(1);
        QSignalSpy outErrors(out.get(), &AudioOutput::errorOccurred);
        QSignalSpy capErrors(cap.get(), &AudioCapture::errorOccurred);
        EXPECT_EQ(start(c, *out, *cap), 0);
        EXPECT_EQ(outErrors.size() + capErrors.size(), 1);
        waitFor(200);
        EXPECT_TRUE(server.clientStreams(QStringLiteral("sink-inputs")).isEmpty());
        EXPECT_TRUE(server.clientStreams(QStringLiteral("source-outputs")).isEmpty());
    }

    // The chosen devices come back.
    for (const QString& module : PulseServer::sinkWithSource(QStringLiteral("qvn_failing"), kSink, kSource))
        ASSERT_TRUE(server.load(module));
    ASSERT_TRUE(waitFor(5000, [this] { return sys.inputDevices().contains(kSource); }));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto out = sys.makeOutput();
        auto cap = sys.makeCapture(1);
        EXPECT_EQ(start(c, *out, *cap), 2);
        if (c.output)
            EXPECT_EQ(server.clientStreams(QStringLiteral("sink-inputs")),
                      QStringList{server.deviceIndex(QStringLiteral("sinks"), QStringLiteral("qvn_failing"))});
        else
            EXPECT_EQ(server.clientStreams(QStringLiteral("source-outputs")),
                      QStringList{server.deviceIndex(QStringLiteral("sources"), QStringLiteral("qvn_failing_in"))});
        out->setEnabled(false);
        cap->stop();
    }
}
