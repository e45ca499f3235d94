// A sound server that goes away while audio runs: the output and the capture
// say so rather than running on silently. Each run starts a sound server of
// its own (with one null sink) and kills it; without pulseaudio it skips.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "platform/audio/components.h"
#include "platform/audio/qtaudio.h"
#include "platform/wait.h"

using namespace qvn;

namespace {

const QString kSink = QStringLiteral("QVN-Failing-Output");
const QString kSource = QStringLiteral("QVN-Failing-Input");

class FailingServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString exe = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        if (exe.isEmpty())
            GTEST_SKIP() << "no pulseaudio";
        ASSERT_TRUE(dir.isValid());
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString socket = dir.path() + QStringLiteral("/native");
        // This process talks to this server only (set before the first use).
        qputenv("PULSE_RUNTIME_PATH", QFile::encodeName(dir.path()));
        qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(socket));
        // The server keeps its cookie and state in the temporary folder too.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path() + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
        // A server that finds another one on the session bus gives way to it.
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        server.setProcessEnvironment(env);
        server.setProgram(exe);
        server.setArguments({QStringLiteral("--daemonize=no"), QStringLiteral("--system=false"),
                             QStringLiteral("--exit-idle-time=-1"), QStringLiteral("-n"),
                             QStringLiteral("--log-level=error"),
                             QStringLiteral("-L"),
                             QStringLiteral("module-native-protocol-unix socket=%1 auth-anonymous=1").arg(socket),
                             QStringLiteral("-L"),
                             QStringLiteral("module-null-sink sink_name=qvn_failing "
                                            "sink_properties=device.description=%1").arg(kSink),
                             QStringLiteral("-L"),
                             QStringLiteral("module-remap-source source_name=qvn_failing_in master=qvn_failing.monitor "
                                            "source_properties=device.description=%1").arg(kSource)});
        server.start();
        ASSERT_TRUE(server.waitForStarted(5000));
        if (!waitFor(10000, [] { return QFile::exists(qEnvironmentVariable("PULSE_RUNTIME_PATH") + "/native"); }))
            GTEST_SKIP() << "the sound server did not start";
        if (!waitFor(5000, [this] { return sys.outputDevices().contains(kSink) && sys.inputDevices().contains(kSource); }))
            GTEST_SKIP() << "the sound server's sink is not seen";
    }
    void TearDown() override
    {
        if (server.state() != QProcess::NotRunning) {
            server.kill();
            server.waitForFinished(5000);
        }
    }
    QTemporaryDir dir;
    QProcess server;
    QtAudioSystem sys;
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

    server.kill();  // the server is gone, as a device that went away
    EXPECT_TRUE(waitFor(5000, [&] { return !outErrors.isEmpty(); }));
    EXPECT_TRUE(waitFor(5000, [&] { return !capErrors.isEmpty(); }));
    out->setEnabled(false);
    cap->stop();
}
