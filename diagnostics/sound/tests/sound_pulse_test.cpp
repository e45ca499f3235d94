// The volume and audio test windows over a sound server of the test's own,
// whose two outputs and two inputs show the same names when cut to 31
// characters: the line chosen is made default, set, played and recorded on.
// One server for the whole process (Qt's audio keeps its first connection).
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

#include "diagnostics/sound/audiotestwindow.h"
#include "diagnostics/sound/volumewindow.h"
#include "platform/audio/pulseaudio.h"
#include "platform/mixer/pulsemixer.h"
#include "platform/mixer/tests/pulseserver.h"
#include "platform/wait.h"

namespace qvn::caldera {
namespace {

using qvn::testing::PulseServer;

class SoundWindowsOnAServer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty()) {
            why = QStringLiteral("no pactl to see the server's streams");
            return;
        }
        server = new PulseServer;
        const QStringList modules{
            PulseServer::nullSink(QStringLiteral("hdmi2"), QStringLiteral("Built-in Audio Digital Stereo (HDMI 2)")),
            PulseServer::nullSink(QStringLiteral("hdmi3"), QStringLiteral("Built-in Audio Digital Stereo (HDMI 3)")),
            PulseServer::remapSource(QStringLiteral("line1"), QStringLiteral("hdmi2.monitor"),
                                     QStringLiteral("Built-in Audio Analog Stereo (Line In 1)")),
            PulseServer::remapSource(QStringLiteral("line2"), QStringLiteral("hdmi3.monitor"),
                                     QStringLiteral("Built-in Audio Analog Stereo (Line In 2)"))};
        if (!server->start(modules, &why)) {
            delete server;
            server = nullptr;
            return;
        }
        // Set before Qt's audio first talks to a sound server.
        server->useForThisProcess();
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        if (!server)
            GTEST_SKIP() << why.toStdString();
        mixer = std::make_unique<PulseMixer>(server->address());
        lines = mixer->lines();
        ASSERT_EQ(lines.size(), 4) << mixer->lastError().toStdString();
    }
    quint32 control(const QString& id) const
    {
        for (const MixerLineInfo& l : lines)
            if (l.id == id)
                return l.control;
        return ~0u;
    }
    // The sink (or source) index of each stream the server plays (records).
    static QList<quint32> streamsOn(const char* kind)
    {
        QProcess pactl;
        pactl.start(QStringLiteral("pactl"), {QStringLiteral("-s"), server->address(), QStringLiteral("list"),
                                              QStringLiteral("short"), QString::fromLatin1(kind)});
        pactl.waitForFinished(5000);
        QList<quint32> out;
        for (const QByteArray& row : pactl.readAllStandardOutput().split('\n'))
            if (const QList<QByteArray> cells = row.split('\t'); cells.size() > 1)
                out << cells[1].toUInt();
        return out;
    }

    static inline PulseServer* server = nullptr;
    static inline QString why;
    std::unique_ptr<PulseMixer> mixer;
    QList<MixerLineInfo> lines;
};

TEST_F(SoundWindowsOnAServer, VolumeWindowSetsTheChosenOfTwoAlikeOutputs)
{
    VolumeWindow form(*mixer);
    form.levelTimer->stop();
    form.Prepare(QStringLiteral("Built-in Audio Digital Stereo (HDMI 3)"));
    ASSERT_TRUE(waitFor(5000, [&] { return form.outcombo->count() == 2; }));
    EXPECT_EQ(form.outcombo->itemText(0), form.outcombo->itemText(1));
    form.outcombo->setCurrentIndex(1);
    // hdmi2, the server's first sink, is the default
    ASSERT_TRUE(waitFor(3000, [&] { return !form.outdefbut->isHidden() && form.outdefbut->isEnabled(); }));
    form.outdefbut->click();
    EXPECT_TRUE(waitFor(3000, [&] { return !form.outdeflab->isHidden(); }));
    EXPECT_EQ(mixer->defaultDevice(false), QStringLiteral("hdmi3"));

    form.volumeout->setValue(40);
    form.Timer1Timer();
    EXPECT_TRUE(waitFor(3000, [&] { return mixer->value(kPlaybackMixer, control(QStringLiteral("hdmi3"))) == 26214; }));
    EXPECT_EQ(mixer->value(kPlaybackMixer, control(QStringLiteral("hdmi2"))), kPulseVolumeNorm);
}

TEST_F(SoundWindowsOnAServer, AudioTestPlaysAndRecordsOnTheChosenLines)
{
    // The inputs the audio service lists are the mixer's recording lines:
    // no monitor among them.
    PulseAudioSystem audio;
    EXPECT_EQ(audio.inputDevices(), (QStringList{"Built-in Audio Analog Stereo (Line In 1)",
                                                 "Built-in Audio Analog Stereo (Line In 2)"}));

    // The first lines are the defaults, so that a device not found would
    // show as a stream on them.
    ASSERT_TRUE(mixer->setDefaultDevice(false, QStringLiteral("hdmi2")));
    ASSERT_TRUE(mixer->setDefaultDevice(true, QStringLiteral("line1")));
    AudioTestWindow form(audio, *mixer);
    form.Prepare(QStringLiteral("Built-in Audio Digital Stereo (HDMI 3)"));
    ASSERT_TRUE(waitFor(5000, [&] { return form.outcombo->count() == 2; }));
    ASSERT_EQ(form.incombo->count(), 2);
    form.outcombo->setCurrentIndex(1);
    form.incombo->setCurrentIndex(1);
    const QList<quint32> hdmi3{control(QStringLiteral("hdmi3"))};
    const QList<quint32> line2{control(QStringLiteral("line2"))};
    // Old streams may take a moment to leave.
    EXPECT_TRUE(waitFor(5000, [&] { return streamsOn("sink-inputs") == hdmi3; }))
        << streamsOn("sink-inputs").size();
    // The remapped source's own stream records from its sink's monitor: only
    // the streams on the two recording lines count.
    EXPECT_TRUE(waitFor(5000, [&] {
        QList<quint32> on = streamsOn("source-outputs");
        on.removeIf([&](quint32 s) { return s != control(QStringLiteral("line1")) && s != line2[0]; });
        return on == line2;
    }));
}

}  // namespace
}  // namespace qvn::caldera
