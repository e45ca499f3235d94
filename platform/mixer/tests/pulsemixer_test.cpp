#include <gtest/gtest.h>

#include "platform/mixer/pulsemixer.h"

namespace qvn {
namespace {

// What pactl 16 prints for one null sink, its monitor and one remapped source
// (trimmed to the fields the mixer reads, plus a few it must ignore).
const char* kSinks = R"J([{"index":0,"state":"IDLE","name":"usbcodec","description":"Speakers (USB Audio CODEC ) with a long description",
  "channel_map":"front-left,front-right","volume":{"front-left":{"value":32768,"value_percent":"50%"},
  "front-right":{"value":40000,"value_percent":"61%"}},"monitor_source":"usbcodec.monitor"},
  {"index":3,"name":"hda","description":"Speakers (High Definition Audio)","channel_map":"mono",
  "volume":{"mono":{"value":65536}},"monitor_source":"hda.monitor"}])J";
const char* kSources = R"J([{"index":0,"name":"usbcodec.monitor","description":"Monitor of Speakers","monitor_source":"usbcodec",
  "channel_map":"front-left,front-right","volume":{"front-left":{"value":65536}}},
  {"index":1,"name":"mic","description":"Microphone (USB Audio CODEC )","monitor_source":"",
  "channel_map":"front-left,front-right","volume":{"front-left":{"value":13107},"front-right":{"value":13107}}}])J";

struct ScriptedPactl {
    QList<QStringList> calls;
    QString defaultSink = QStringLiteral("hda");
    bool fail = false;
    std::optional<QByteArray> operator()(const QStringList& args)
    {
        calls.append(args);
        if (fail)
            return std::nullopt;
        if (args == QStringList{"-f", "json", "list", "sinks"})
            return QByteArray(kSinks);
        if (args == QStringList{"-f", "json", "list", "sources"})
            return QByteArray(kSources);
        if (args == QStringList{"get-default-sink"})
            return defaultSink.toUtf8() + "\n";
        if (args == QStringList{"get-default-source"})
            return QByteArray("mic\n");
        return QByteArray();
    }
};

TEST(PulseMixer, ListsSinksAndSourcesWithoutMonitorsAndCutsNames)
{
    ScriptedPactl pactl;
    PulseMixer mixer([&](const QStringList& a) { return pactl(a); });
    const QList<MixerLineInfo> lines = mixer.lines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0].device, QStringLiteral("Speakers (USB Audio CODEC ) wit"));  // 31 characters
    EXPECT_FALSE(lines[0].input);
    EXPECT_EQ(lines[0].mixer, kPlaybackMixer);
    EXPECT_EQ(lines[1].control, 3u);
    EXPECT_EQ(lines[2].device, QStringLiteral("Microphone (USB Audio CODEC )"));
    EXPECT_TRUE(lines[2].input);
    EXPECT_EQ(lines[2].mixer, kRecordingMixer);
    EXPECT_EQ(lines[2].control, 1u);
}

TEST(PulseMixer, ReadsTheFirstChannelAndWritesEveryChannel)
{
    ScriptedPactl pactl;
    PulseMixer mixer([&](const QStringList& a) { return pactl(a); });
    EXPECT_EQ(mixer.value(kPlaybackMixer, 0), 32768);
    EXPECT_EQ(mixer.value(kPlaybackMixer, 3), 65536);  // a mono line
    EXPECT_EQ(mixer.value(kRecordingMixer, 1), 13107);
    EXPECT_FALSE(mixer.value(kRecordingMixer, 0));  // a monitor is no line
    EXPECT_FALSE(mixer.value(7, 0));
    const auto r = mixer.range(kRecordingMixer, 1);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->maximum, kPulseVolumeNorm);

    EXPECT_TRUE(mixer.setValue(kRecordingMixer, 1, 45875));
    EXPECT_EQ(pactl.calls.last(), (QStringList{"set-source-volume", "1", "45875"}));
    EXPECT_TRUE(mixer.setValue(kPlaybackMixer, 3, 0));
    EXPECT_EQ(pactl.calls.last(), (QStringList{"set-sink-volume", "3", "0"}));
}

TEST(PulseMixer, DefaultDevicesByDeviceName)
{
    ScriptedPactl pactl;
    PulseMixer mixer([&](const QStringList& a) { return pactl(a); });
    EXPECT_EQ(mixer.defaultDevice(false), QStringLiteral("Speakers (High Definition Audio"));
    EXPECT_EQ(mixer.defaultDevice(true), QStringLiteral("Microphone (USB Audio CODEC )"));
    pactl.defaultSink = QStringLiteral("gone");
    EXPECT_EQ(mixer.defaultDevice(false), QString());

    EXPECT_TRUE(mixer.setDefaultDevice(false, QStringLiteral("Speakers (USB Audio CODEC ) wit")));
    EXPECT_EQ(pactl.calls.last(), (QStringList{"set-default-sink", "usbcodec"}));
    EXPECT_FALSE(mixer.setDefaultDevice(true, QStringLiteral("No such device")));
}

TEST(PulseMixer, NoServerMeansNoLinesAndFailedWrites)
{
    ScriptedPactl pactl;
    pactl.fail = true;
    PulseMixer mixer([&](const QStringList& a) { return pactl(a); });
    EXPECT_TRUE(mixer.lines().isEmpty());
    EXPECT_FALSE(mixer.value(kPlaybackMixer, 0));
    EXPECT_FALSE(mixer.setValue(kPlaybackMixer, 0, 1));
    EXPECT_EQ(mixer.defaultDevice(false), QString());
    EXPECT_TRUE(parsePulseLines("not json").isEmpty());
    EXPECT_TRUE(parsePulseLines(R"J({"index":1})J").isEmpty());
}

}  // namespace
}  // namespace qvn
