// The mixer against sound servers of the test's own: two outputs whose names
// are alike to 31 characters, a recording line, monitors left out, volumes
// and default devices by identity; a missing or silent server fails at once.
#include <gtest/gtest.h>

#include <functional>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/mixer/pulsemixer.h"
#include "platform/mixer/tests/pulseserver.h"
#include "platform/wait.h"

namespace qvn {
namespace {

using testing::PulseServer;

const QString kHdmi2 = QStringLiteral("Built-in Audio Digital Stereo (HDMI 2)");
const QString kHdmi3 = QStringLiteral("Built-in Audio Digital Stereo (HDMI 3)");
const QString kCut = QStringLiteral("Built-in Audio Digital Stereo (");  // both, cut to 31

class PulseMixerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A sound server that has just come up on a loaded machine now and
        // then drops its first client; the tests begin with one that serves.
        for (int attempt = 0; attempt < 3; ++attempt) {
            QString why;
            if (!server.start(modules, &why))
                GTEST_SKIP() << why.toStdString();
            mixer = std::make_unique<PulseMixer>(server.address());
            if (mixer->lines().size() == 3)
                return;
            mixer.reset();
            server.stop();
        }
        FAIL() << "no sound server of the test's own served its first client";
    }
    const MixerLineInfo* find(const QList<MixerLineInfo>& lines, const QString& id)
    {
        for (const MixerLineInfo& l : lines)
            if (l.id == id)
                return &l;
        return nullptr;
    }

    const QStringList modules{PulseServer::nullSink(QStringLiteral("hdmi2"), kHdmi2),
                              PulseServer::nullSink(QStringLiteral("hdmi3"), kHdmi3),
                              PulseServer::remapSource(QStringLiteral("mic"), QStringLiteral("hdmi2.monitor"),
                                                       QStringLiteral("Microphone (USB Audio CODEC )"))};
    PulseServer server;
    std::unique_ptr<PulseMixer> mixer;
};

TEST_F(PulseMixerTest, ListsAlikeOutputsApartByIdentityAndLeavesMonitorsOut)
{
    const QList<MixerLineInfo> lines = mixer->lines();
    ASSERT_EQ(lines.size(), 3) << mixer->lastError().toStdString();
    EXPECT_EQ(lines[0].device, kCut);
    EXPECT_EQ(lines[1].device, kCut);
    EXPECT_EQ(lines[0].id, QStringLiteral("hdmi2"));
    EXPECT_EQ(lines[1].id, QStringLiteral("hdmi3"));
    EXPECT_NE(lines[0].control, lines[1].control);
    for (int i : {0, 1}) {
        EXPECT_FALSE(lines[i].input);
        EXPECT_EQ(lines[i].mixer, kPlaybackMixer);
    }
    EXPECT_EQ(lines[2].device, QStringLiteral("Microphone (USB Audio CODEC )"));
    EXPECT_EQ(lines[2].id, QStringLiteral("mic"));
    EXPECT_TRUE(lines[2].input);
    EXPECT_EQ(lines[2].mixer, kRecordingMixer);
    EXPECT_TRUE(mixer->lastError().isEmpty());
}

TEST_F(PulseMixerTest, VolumesOfOneLineByItsControl)
{
    const QList<MixerLineInfo> lines = mixer->lines();
    const MixerLineInfo* hdmi2 = find(lines, QStringLiteral("hdmi2"));
    const MixerLineInfo* hdmi3 = find(lines, QStringLiteral("hdmi3"));
    const MixerLineInfo* mic = find(lines, QStringLiteral("mic"));
    ASSERT_TRUE(hdmi2 && hdmi3 && mic);

    const auto r = mixer->range(hdmi3->mixer, hdmi3->control);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->minimum, 0);
    EXPECT_EQ(r->maximum, kPulseVolumeNorm);

    ASSERT_TRUE(mixer->setValue(hdmi3->mixer, hdmi3->control, 45875));
    EXPECT_EQ(mixer->value(hdmi3->mixer, hdmi3->control), 45875);
    EXPECT_EQ(mixer->value(hdmi2->mixer, hdmi2->control), kPulseVolumeNorm);  // untouched
    ASSERT_TRUE(mixer->setValue(mic->mixer, mic->control, 13107));
    EXPECT_EQ(mixer->value(mic->mixer, mic->control), 13107);

    // No such line: a monitor (the sources around the remapped one), another
    // mixer, an index no sink has.
    for (quint32 control = 0; control < 8; ++control) {
        if (control != mic->control) {
            EXPECT_FALSE(mixer->value(kRecordingMixer, control)) << control;
        }
    }
    EXPECT_FALSE(mixer->value(7, hdmi2->control));
    EXPECT_FALSE(mixer->range(kPlaybackMixer, 999));
    EXPECT_FALSE(mixer->setValue(kPlaybackMixer, 999, 1));

    // Every call went over the one connection.
    EXPECT_EQ(mixer->connectionsOpened(), 1);
}

TEST_F(PulseMixerTest, DefaultDevicesByIdentity)
{
    EXPECT_EQ(mixer->defaultDevice(false), QStringLiteral("hdmi2"));
    ASSERT_TRUE(mixer->setDefaultDevice(false, QStringLiteral("hdmi3")));
    EXPECT_EQ(mixer->defaultDevice(false), QStringLiteral("hdmi3"));
    ASSERT_TRUE(mixer->setDefaultDevice(true, QStringLiteral("mic")));
    EXPECT_EQ(mixer->defaultDevice(true), QStringLiteral("mic"));

    // Not lines of that kind: refused, the defaults stay.
    const struct {
        bool input;
        const char* id;
    } refused[] = {{false, ""}, {false, "nothing"}, {false, "mic"}, {true, "hdmi3"}, {true, "hdmi3.monitor"}};
    for (const auto& c : refused)
        EXPECT_FALSE(mixer->setDefaultDevice(c.input, QString::fromLatin1(c.id))) << c.id;
    EXPECT_FALSE(mixer->lastError().isEmpty());
    EXPECT_EQ(mixer->defaultDevice(false), QStringLiteral("hdmi3"));
    EXPECT_EQ(mixer->defaultDevice(true), QStringLiteral("mic"));
}

TEST_F(PulseMixerTest, AServerThatWentAwayFailsThenTheMixerConnectsAgain)
{
    ASSERT_EQ(mixer->lines().size(), 3);
    server.stop();
    EXPECT_TRUE(mixer->lines().isEmpty());
    EXPECT_FALSE(mixer->lastError().isEmpty());
    EXPECT_EQ(mixer->defaultDevice(false), QString());
    EXPECT_FALSE(mixer->setValue(kPlaybackMixer, 0, 1));

    ASSERT_TRUE(server.start(modules));
    EXPECT_EQ(mixer->lines().size(), 3);
    EXPECT_TRUE(mixer->lastError().isEmpty());
    EXPECT_EQ(mixer->connectionsOpened(), 2);
}

// The server is killed and comes back with another sink loaded first, so
// that the old indexes name other devices: the mixer notices the loss and
// says so, connects again by itself and says so, and refuses the control ids
// of the old connection; a new listing gives the new ones.
TEST_F(PulseMixerTest, NoticesALostServerComesBackByItselfAndRefusesOldIndexes)
{
    const QList<MixerLineInfo> before = mixer->lines();
    const MixerLineInfo* hdmi3 = find(before, QStringLiteral("hdmi3"));
    ASSERT_TRUE(hdmi3);
    const quint32 oldControl = hdmi3->control;
    int serverTold = 0;
    int linesTold = 0;
    QObject watcher;
    mixer->watchServer(&watcher, [&] { ++serverTold; });
    mixer->watchLines(&watcher, [&] { ++linesTold; });

    server.stop();
    // No call needed: the mixer sees the connection go.
    EXPECT_TRUE(waitFor(3000, [&] { return !mixer->lastError().isEmpty(); }));
    EXPECT_GE(serverTold, 1);
    EXPECT_FALSE(mixer->value(kPlaybackMixer, oldControl));

    QStringList reordered = modules;
    reordered.prepend(PulseServer::nullSink(QStringLiteral("first"), QStringLiteral("QVN-Test-Output")));
    ASSERT_TRUE(server.start(reordered));
    EXPECT_TRUE(waitFor(5000, [&] { return mixer->connectionsOpened() == 2 && linesTold > 0; }))
        << mixer->lastError().toStdString();
    EXPECT_TRUE(mixer->lastError().isEmpty()) << mixer->lastError().toStdString();

    // The old index is another sink's now: refused, not set.
    EXPECT_FALSE(mixer->setValue(kPlaybackMixer, oldControl, 1000));
    EXPECT_FALSE(mixer->lastError().isEmpty());
    const QList<MixerLineInfo> after = mixer->lines();
    ASSERT_EQ(after.size(), 4);
    const MixerLineInfo* first = find(after, QStringLiteral("first"));
    ASSERT_TRUE(first);
    EXPECT_EQ(mixer->value(kPlaybackMixer, first->control), kPulseVolumeNorm);
    EXPECT_NE(find(after, QStringLiteral("hdmi3"))->control, oldControl);
}

// The calls that do not wait: by identity, answered on the event loop.
TEST_F(PulseMixerTest, CallsThatDoNotWaitGoByIdentity)
{
    QObject receiver;
    struct {
        bool done = false;
        std::optional<qint64> value;
        QString error;
        int answers = 0;
    } got;
    mixer->writeValue(false, QStringLiteral("hdmi3"), 32768, &receiver, [&](bool done, const QString& error) {
        got.done = done;
        got.error = error;
        ++got.answers;
    });
    EXPECT_EQ(got.answers, 0);  // never inside the call
    ASSERT_TRUE(waitFor(3000, [&] { return got.answers == 1; }));
    EXPECT_TRUE(got.done) << got.error.toStdString();

    struct Read {
        bool input;
        const char* id;
        std::optional<qint64> value;
    } reads[] = {{false, "hdmi3", 32768}, {false, "hdmi2", kPulseVolumeNorm}, {true, "mic", kPulseVolumeNorm},
                 {true, "hdmi2.monitor", std::nullopt}, {false, "mic", std::nullopt}, {false, "none", std::nullopt}};
    for (const Read& r : reads) {
        got.answers = 0;
        mixer->readValue(r.input, QString::fromLatin1(r.id), &receiver,
                         [&](std::optional<qint64> value, const QString& error) {
                             got.value = value;
                             got.error = error;
                             ++got.answers;
                         });
        ASSERT_TRUE(waitFor(3000, [&] { return got.answers == 1; })) << r.id;
        EXPECT_EQ(got.value, r.value) << r.id;
        EXPECT_EQ(got.error.isEmpty(), r.value.has_value()) << r.id << ": " << got.error.toStdString();
    }

    got.answers = 0;
    mixer->writeDefaultDevice(true, QStringLiteral("mic"), &receiver, [&](bool done, const QString&) {
        got.done = done;
        ++got.answers;
    });
    QString def;
    mixer->readDefaultDevice(true, &receiver, [&](const QString& id, const QString&) {
        def = id;
        ++got.answers;
    });
    ASSERT_TRUE(waitFor(3000, [&] { return got.answers == 2; }));
    EXPECT_TRUE(got.done);
    EXPECT_EQ(def, QStringLiteral("mic"));

    // A receiver that is gone gets nothing.
    auto gone = std::make_unique<QObject>();
    bool called = false;
    mixer->readLines(gone.get(), [&](const QList<MixerLineInfo>&, const QString&) { called = true; });
    gone.reset();
    waitFor(300, [] { return false; });
    EXPECT_FALSE(called);
}

// A frozen server: a call waits at most the deadline once; after that calls
// fail at once until the server answers again, which the mixer says.
TEST_F(PulseMixerTest, AFrozenServerCostsOneDeadlineThenCallsFailAtOnce)
{
    const QList<MixerLineInfo> lines = mixer->lines();
    const MixerLineInfo* hdmi2 = find(lines, QStringLiteral("hdmi2"));
    ASSERT_TRUE(hdmi2);
    server.freeze();
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(mixer->value(kPlaybackMixer, hdmi2->control));
    EXPECT_LT(t.elapsed(), kPulseDeadlineMs + 1000);
    EXPECT_EQ(mixer->lastError(), QStringLiteral("The sound server does not answer"));
    t.restart();
    EXPECT_FALSE(mixer->value(kPlaybackMixer, hdmi2->control));
    EXPECT_EQ(mixer->defaultDevice(false), QString());
    EXPECT_LT(t.elapsed(), 100);

    bool answered = false;
    QObject watcher;
    mixer->watchServer(&watcher, [&] { answered = mixer->lastError().isEmpty(); });
    server.thaw();
    EXPECT_TRUE(waitFor(5000, [&] { return answered; }));
    EXPECT_EQ(mixer->value(kPlaybackMixer, hdmi2->control), kPulseVolumeNorm);
    EXPECT_EQ(mixer->connectionsOpened(), 1);  // the same connection throughout
}

// A socket that takes connections and never says a word.
class SilentSocket {
public:
    explicit SilentSocket(const QString& path)
    {
        const QByteArray name = QFile::encodeName(path);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        memcpy(addr.sun_path, name.constData(), size_t(name.size()));
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd_, 4) == 0;
    }
    ~SilentSocket()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool ok() const { return ok_; }

private:
    int fd_ = -1;
    bool ok_ = false;
};

// Tests run side by side, each with a server of its own; with a display and
// no session bus of its own a server used to find another test's server on a
// bus started for the display and give way to it.
TEST(PulseServerOfATest, SeveralAtOnceEachServeTheirOwnClients)
{
    PulseServer servers[3];
    for (int i = 0; i < 3; ++i) {
        QString why;
        if (!servers[i].start({PulseServer::nullSink(QStringLiteral("own%1").arg(i), QStringLiteral("Own %1").arg(i))},
                              &why)) {
            if (why == QStringLiteral("no pulseaudio"))
                GTEST_SKIP() << why.toStdString();
            FAIL() << "server " << i << ": " << why.toStdString();
        }
    }
    for (int i = 0; i < 3; ++i) {
        PulseMixer mixer(servers[i].address());
        const QList<MixerLineInfo> lines = mixer.lines();
        ASSERT_EQ(lines.size(), 1) << i << ": " << mixer.lastError().toStdString();
        EXPECT_EQ(lines[0].id, QStringLiteral("own%1").arg(i));
    }
}

TEST(PulseMixerServerless, MissingOrSilentServerIsAFailureNotAHang)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString socket = dir.path() + QStringLiteral("/native");

    struct Case {
        const char* what;
        bool silent;
        const char* error;
    } cases[] = {{"missing", false, "No sound server"}, {"silent", true, "does not answer"}};
    for (const Case& c : cases) {
        SilentSocket silent(c.silent ? socket : dir.path() + QStringLiteral("/unused"));
        ASSERT_TRUE(silent.ok());
        PulseMixer mixer(QStringLiteral("unix:") + socket);
        EXPECT_TRUE(mixer.lines().isEmpty()) << c.what;
        EXPECT_TRUE(mixer.lastError().contains(QLatin1String(c.error))) << c.what << ": "
                                                                        << mixer.lastError().toStdString();
        EXPECT_FALSE(mixer.value(kPlaybackMixer, 0)) << c.what;
        EXPECT_FALSE(mixer.setDefaultDevice(false, QStringLiteral("hdmi2"))) << c.what;
        EXPECT_EQ(mixer.connectionsOpened(), 0) << c.what;
        QFile::remove(socket);
    }
}

}  // namespace
}  // namespace qvn
