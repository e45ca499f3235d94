// Device choice, voice-key selection, reply lines and the settings file.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/inifile/inifile.h"
#include "tools/talkgate/talkgatelogic.h"
#include "tools/talkgate/talkgatesettings.h"

using namespace qvn;
using namespace qvn::talkgate;

TEST(TalkgateDeviceChoice, OutputListPicksPreviewAndTransmitDevices)
{
    struct Case {
        QStringList names;
        int index;
        std::optional<QString> device;
        QString transmit;
    };
    const Case cases[] = {
        // The Vantor's main/sub output transmits; "Default" is the preview device.
        {{"Speakers (VANTOR MAIN/SUB)", "Speakers (Default)"}, 1, "Speakers (Default)", "Speakers (VANTOR MAIN/SUB)"},
        // The first non-Vantor entry, unless a later one names the default.
        {{"Headset", "Speakers", "Vantor TX"}, 0, "Headset", ""},
        {{"Headset", "Default Device", "Other default"}, 2, "Other default", ""},
        // Only Vantor devices: the first is shown, no device is set; the last MAIN/SUB transmits.
        {{"Vantor Main/Sub A", "vantor main/sub B"}, 0, std::nullopt, "vantor main/sub B"},
        {{}, -1, std::nullopt, ""},
        // As the sound server describes them (docs/sound-devices.md): the Vantor
        // named by the shipped udev rule, and a unit without it.
        {{"Built-in Audio Analog Stereo", "Linkvaro-Vantor MAIN/SUB Analog Stereo"}, 0,
         "Built-in Audio Analog Stereo", "Linkvaro-Vantor MAIN/SUB Analog Stereo"},
        {{"Built-in Audio Analog Stereo", "USB Audio CODEC Analog Stereo"}, 0, "Built-in Audio Analog Stereo", ""},
    };
    for (const Case& c : cases) {
        const DeviceChoice got = ChooseOutputDevice(c.names);
        EXPECT_EQ(got.listIndex, c.index) << c.names.join(',').toStdString();
        EXPECT_EQ(got.device, c.device) << c.names.join(',').toStdString();
        EXPECT_EQ(got.transmitDevice, c.transmit) << c.names.join(',').toStdString();
    }
}

TEST(TalkgateDeviceChoice, CaptureListTakesFirstDefaultElseLastNonVantor)
{
    struct Case {
        QStringList names;
        int index;
        std::optional<QString> device;
    };
    const Case cases[] = {
        {{"Mic", "Default Mic", "Other default", "Line"}, 1, "Default Mic"},
        {{"Mic", "VANTOR In", "Line"}, 2, "Line"},
        {{"VANTOR In"}, 0, std::nullopt},
        {{}, -1, std::nullopt},
        {{"Built-in Audio Analog Stereo", "Linkvaro-Vantor MAIN/SUB Analog Stereo", "Linkvaro-Vantor MIC/SUB"}, 0,
         "Built-in Audio Analog Stereo"},
    };
    for (const Case& c : cases) {
        const DeviceChoice got = ChooseCaptureDevice(c.names);
        EXPECT_EQ(got.listIndex, c.index) << c.names.join(',').toStdString();
        EXPECT_EQ(got.device, c.device) << c.names.join(',').toStdString();
        EXPECT_TRUE(got.transmitDevice.isEmpty());
    }
}

TEST(TalkgateSelection, ReadFromByte5Bits5And6)
{
    EXPECT_EQ(SelectionOfStateLine("$IN000000000040ABCD"), 2);
    EXPECT_EQ(SelectionOfStateLine("$IN0000000000E0"), 3);   // bit 7 is not part of it
    EXPECT_EQ(SelectionOfStateLine("$IN00000000001F"), 0);
    EXPECT_EQ(SelectionOfStateLine("$IN0000000000"), std::nullopt);    // byte 5 missing
    EXPECT_EQ(SelectionOfStateLine("$IN00000000004G"), std::nullopt);  // not hex
    EXPECT_EQ(SelectionOfLParam(0x20), 1);
    EXPECT_EQ(SelectionOfLParam(qint32(0xFFFFFFC0)), 2);
    EXPECT_EQ(SelectionOfLParam(-1), 3);
}

TEST(TalkgateNames, WavExtensionAddedOnlyWhenMissing)
{
    EXPECT_EQ(WithWavExtension("/r/msg1"), "/r/msg1.wav");
    EXPECT_EQ(WithWavExtension("/r/msg1.WAV"), "/r/msg1.WAV");
    EXPECT_EQ(WithWavExtension("/r.d/msg"), "/r.d/msg.wav");
    EXPECT_EQ(WavFilterForDialog(), "WAV Files (*.wav)");
    EXPECT_EQ(ColorOf(TransmitButtonColor), QColor(0xEF, 0x9E, 0x25));
    EXPECT_EQ(ColorOf(IdleButtonColor), QColor(0x7A, 0xBD, 0xF3));
}

class TalkgateSettingsFile : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString data() const { return dir.path() + "/data/"; }
    QString docs() const { return dir.path() + "/docs"; }
    QString ini() const { return data() + "Talkgate.ini"; }
};

TEST_F(TalkgateSettingsFile, FirstRunMakesRecordingsFolderOnce)
{
    TalkgateSettings s = LoadTalkgateSettings(ini(), docs(), data());
    const QString rec = docs() + "/VanTor Voice Keyer Recordings";
    EXPECT_TRUE(QDir(rec).exists());
    EXPECT_EQ(s.defaultDir, rec);
    EXPECT_EQ(s.titles[0], "Empty");
    EXPECT_EQ(s.files[2], "");
    EXPECT_EQ(s.left, 200);
    EXPECT_EQ(s.top, 200);
    IniFile f(ini());
    EXPECT_EQ(f.readInteger("Form", "madedir", 0), 2);

    // Later runs leave the folder setting as it is.
    f.writeString("Form", "defaultdir", "/else");
    QDir(rec).removeRecursively();
    s = LoadTalkgateSettings(ini(), docs(), data());
    EXPECT_EQ(s.defaultDir, "/else");
    EXPECT_FALSE(QDir(rec).exists());
}

TEST_F(TalkgateSettingsFile, ARecordingsFolderThatCannotBeMadeIsToldAndTriedAgain)
{
    // The documents folder is a file: the recordings folder cannot be made.
    QDir().mkpath(data());
    QFile blocker(docs());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QString writeError, folderError;
    TalkgateSettings s = LoadTalkgateSettings(ini(), docs(), data(), &writeError, &folderError);
    EXPECT_TRUE(writeError.isEmpty());
    EXPECT_EQ(folderError, "Cannot create folder " + docs() + "/VanTor Voice Keyer Recordings. Not a directory");
    EXPECT_EQ(s.defaultDir, data());
    EXPECT_EQ(IniFile(ini()).readInteger("Form", "madedir", 0), 0);

    // Once the folder can be made, the next start makes it.
    ASSERT_TRUE(QFile::remove(docs()));
    folderError.clear();
    s = LoadTalkgateSettings(ini(), docs(), data(), &writeError, &folderError);
    EXPECT_TRUE(folderError.isEmpty());
    EXPECT_EQ(s.defaultDir, docs() + "/VanTor Voice Keyer Recordings");
    EXPECT_EQ(IniFile(ini()).readInteger("Form", "madedir", 0), 2);
}

TEST_F(TalkgateSettingsFile, SaveAndLoadRoundTrip)
{
    TalkgateSettings s;
    s.titles = {"CQ", "QRZ", "73"};
    s.files = {"/rec/cq.wav", "", "/x/73.wav"};
    s.left = 321;
    s.top = 45;
    ASSERT_TRUE(SaveTalkgateSettings(ini(), s, data()));
    IniFile f(ini());
    f.writeInteger("Form", "madedir", 2);
    const TalkgateSettings r = LoadTalkgateSettings(ini(), docs(), data());
    EXPECT_EQ(r.titles, s.titles);
    EXPECT_EQ(r.files, s.files);
    EXPECT_EQ(r.left, 321);
    EXPECT_EQ(r.top, 45);
    EXPECT_EQ(r.defaultDir, "/rec/");  // the folder of message 1's file

    // Without a file for message 1 the per-user folder is the starting folder.
    s.files[0].clear();
    ASSERT_TRUE(SaveTalkgateSettings(ini(), s, data()));
    EXPECT_EQ(IniFile(ini()).readString("Form", "defaultdir", ""), data());
}

TEST_F(TalkgateSettingsFile, UnwritableFileIsReportedNotThrown)
{
    // A folder where the file should be: every write fails.
    QDir().mkpath(ini());
    TalkgateSettings s;
    EXPECT_FALSE(SaveTalkgateSettings(ini(), s, data()));
}
