/*
 * Runs the settings routines against real files in a temporary folder. It covers defaults when no
 * file exists, keys with bad values, the exact bytes and key order that saves produce, the DVD
 * rules, and write failures on a path that is a folder. The LocalNames cases cover key matching,
 * the 99-character cut, mixed line ends, older encodings and a save on a full disk. put writes raw
 * bytes and contents reads them back, so results are compared byte for byte.
 */
#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "diagnostics/settings/calsettings.h"
#include "testing/smallfs.h"
#include "testing/usbids.h"

using namespace qvn;

namespace {

class CalSettingsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Only a path inside the temporary folder; cases that need an existing file write it with put
    // first.
    QString ini = dir.filePath(QString::fromLatin1(kExecutableIniName));

    void put(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray contents(const QString& path) const
    {
        QFile f(path);
        // A missing file reads as "<missing>", so a comparison fails visibly instead of matching
        // empty content.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
};

}  // namespace

TEST_F(CalSettingsTest, NoSettingsFileGivesTheDefaults)
{
    const MainWindowSettings s = loadMainWindowSettings(ini, 33, 44, false);
    EXPECT_EQ(s.top, 33);
    EXPECT_EQ(s.left, 44);
    EXPECT_TRUE(s.TraySetting);
    EXPECT_TRUE(s.GpsSetting);
    EXPECT_TRUE(s.GpsPortSetting.isEmpty());
    EXPECT_FALSE(s.StartupModeSetting);
    // With no file, every rect field keeps the current value passed in.
    EXPECT_EQ(loadComTestWindowRect(ini, {1, 2, 516, 241}), (WindowRect{1, 2, 516, 241}));
    // Loading never creates the file.
    EXPECT_FALSE(QFile::exists(ini));
}

TEST_F(CalSettingsTest, ReadsMainWindowKeys)
{
    // The section name differs in case, left is not a number, and gpsport has blanks around it.
    // The expectations show that the section is found regardless of case, a bad integer falls back
    // to the current value, and the string is trimmed.
    put(ini, "[KVMAIN]\r\ntop=10\r\nleft=oops\r\ntray=0\r\ngps=0\r\ngpsport= COM7 \r\n"
             "[startup]\r\nmode=1\r\n");
    MainWindowSettings s = loadMainWindowSettings(ini, 1, 2, false);
    EXPECT_EQ(s.top, 10);
    EXPECT_EQ(s.left, 2);  // no integer: the current position
    EXPECT_FALSE(s.TraySetting);
    EXPECT_FALSE(s.GpsSetting);
    EXPECT_EQ(s.GpsPortSetting, "COM7");
    EXPECT_TRUE(s.StartupModeSetting);

    // "yes" is no integer: the default (on); "+DVD" forces the tray off.
    put(ini, "[kvmain]\r\ntray=yes\r\n");
    EXPECT_TRUE(loadMainWindowSettings(ini, 0, 0, false).TraySetting);
    EXPECT_FALSE(loadMainWindowSettings(ini, 0, 0, true).TraySetting);
}

TEST_F(CalSettingsTest, MainWindowCloseWritesKeysInOrderAndLeavesTrayUnderDvd)
{
    MainWindowSettings s;
    s.top = 120;
    s.left = -5;
    s.TraySetting = false;
    s.GpsSetting = false;
    s.GpsPortSetting = "COM12";
    ASSERT_TRUE(saveMainWindowSettings(ini, s, false));
    // Keys appear in batch order, with booleans as 0 and 1 and CR LF line ends.
    EXPECT_EQ(contents(ini), "[kvmain]\r\ntop=120\r\nleft=-5\r\ntray=0\r\ngps=0\r\ngpsport=COM12\r\n");

    // Under "+DVD" the tray key keeps its earlier value; the other four are written.
    s.top = 7;
    s.TraySetting = true;
    s.GpsSetting = true;
    s.GpsPortSetting.clear();
    ASSERT_TRUE(saveMainWindowSettings(ini, s, true));
    // tray stays 0 although TraySetting is now true, because the DVD save skipped it.
    EXPECT_EQ(contents(ini), "[kvmain]\r\ntop=7\r\nleft=-5\r\ntray=0\r\ngps=1\r\ngpsport=\r\n");

    ASSERT_TRUE(saveStartupMode(ini, true, false));
    // The DVD call returns true but writes nothing, so mode stays 1.
    ASSERT_TRUE(saveStartupMode(ini, false, true));  // "+DVD": left alone
    EXPECT_TRUE(loadMainWindowSettings(ini, 0, 0, false).StartupModeSetting);
    // A new section is appended after a blank line.
    EXPECT_TRUE(contents(ini).endsWith("\r\n\r\n[startup]\r\nmode=1\r\n"));
}

TEST_F(CalSettingsTest, ComTestWindowRectRoundTripAndWriteError)
{
    put(ini, "[kvmain]\r\ntop=1\r\n");
    ASSERT_TRUE(saveComTestWindowRect(ini, {100, 200, 600, 300}));
    EXPECT_EQ(loadComTestWindowRect(ini, {}), (WindowRect{100, 200, 600, 300}));
    // The existing kvmain section is kept, and kvctest follows it after a blank line.
    EXPECT_EQ(contents(ini),
              "[kvmain]\r\ntop=1\r\n\r\n[kvctest]\r\ntop=100\r\nleft=200\r\nwidth=600\r\nheight=300\r\n");

    const QString blocked = dir.filePath("folder.ini");
    // A folder at the ini path makes every write fail and yields an error text.
    ASSERT_TRUE(QDir().mkpath(blocked));
    QString error;
    EXPECT_FALSE(saveComTestWindowRect(blocked, {1, 2, 3, 4}, &error));
    EXPECT_FALSE(error.isEmpty());
    // The main window's close tries every key and reports failure.
    EXPECT_FALSE(saveMainWindowSettings(blocked, {}, false));
}

TEST_F(CalSettingsTest, LocalNamesLookup)
{
    const QString path = dir.filePath(QString::fromLatin1(kLocalNamesName));
    const QByteArray longName(150, 'n');
    const QString rig = "USB\\" + qvn::testing::vidPid(SILABS_VENDOR_ID, QVN_PRODUCT_ID_A) + "\\0001";
    const QString loader = "USB\\" + qvn::testing::vidPid(QVN_VENDOR_ID, QVN_PID_BOOTLOADER) + "\\X";
    // The lines mix CR LF, bare LF and bare CR endings, and include a line without a TAB, a
    // duplicate key, an empty name, a name holding a second TAB, and a Latin-1 byte without a
    // mark. That makes eight lines in all.
    put(path, rig.toLatin1() + "\tRig one\r\n"
              "no tab on this line\r\n" +
              rig.toLatin1() + "\tsecond, ignored\r\n"
              "FTDIBUS\\A\\0000\t" + longName + "\n" +
              loader.toLower().toLatin1() + "\tlower\r"
              "EMPTY\t\r\n"
              "TABS\ta\tb\r\n"
              "LATIN\tFunkger\xE4t\r\n");
    LocalNames names;
    ASSERT_TRUE(names.load(path));
    EXPECT_EQ(names.lines().size(), 8);

    struct Case {
        QString id;
        std::optional<QString> name;
    };
    // The empty id finds nothing because no line begins with a TAB.
    const Case cases[] = {
        {rig, QString("Rig one")},                              // first of two lines
        {"FTDIBUS\\A\\0000", QString(99, 'n')},                 // cut to 99 characters
        {loader, std::nullopt},                                 // letter case differs
        {loader.toLower(), QString("lower")},
        {"no tab on this line", std::nullopt},
        {"EMPTY", QString("")},
        {"TABS", QString("a\tb")},
        {"LATIN", QString::fromUtf8("Funkger\u00e4t")},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(names.lookup(c.id), c.name) << c.id.toStdString();
}

TEST_F(CalSettingsTest, LocalNamesRenameAndSave)
{
    const QString path = dir.filePath("Drivers/" + QString::fromLatin1(kLocalNamesName));
    LocalNames names;
    // The Drivers folder does not exist yet, so save must create it.
    ASSERT_TRUE(names.load(path));  // missing file: empty list
    EXPECT_TRUE(names.lines().isEmpty());

    names.setName("DEV\\A", "first");
    names.setName("DEV\\B", QString(150, 'x'));
    // DEV\A keeps its first place. The CR and LF each become a blank, which gives two blanks
    // before "[line]" in the file, and é is written as UTF-8.
    names.setName("DEV\\A", QString::fromUtf8("r\u00e9named\r\n[line]"));
    ASSERT_TRUE(names.save(path));
    EXPECT_EQ(contents(path), "DEV\\A\tr\xC3\xA9named  [line]\r\nDEV\\B\t" + QByteArray(150, 'x') + "\r\n");

    // Renaming again replaces the first line with the key; the long name was stored whole.
    put(path, "K\tone\r\nK\ttwo\r\n");
    ASSERT_TRUE(names.load(path));
    names.setName("K", "three");
    ASSERT_TRUE(names.save(path));
    // Only the first K line changes.
    EXPECT_EQ(contents(path), "K\tthree\r\nK\ttwo\r\n");

    const QString blocked = dir.filePath("blocked");
    ASSERT_TRUE(QDir().mkpath(blocked));
    QString error;
    EXPECT_FALSE(names.save(blocked, &error));
    // Saving onto a folder fails with the system's text for EISDIR, and loading that folder fails
    // too.
    EXPECT_EQ(error, QString::fromLocal8Bit(strerror(EISDIR)));
    EXPECT_FALSE(names.load(blocked, &error));
}

TEST_F(CalSettingsTest, LocalNamesKeepEveryCharacterAndOlderFilesReadAsWritten)
{
    const QString path = dir.filePath(QString::fromLatin1(kLocalNamesName));
    // Characters beyond Latin-1, including one outside the Basic Multilingual Plane, must survive
    // a save and load.
    const QString names[] = {QString::fromUtf8("Funk \u20ac \u2013 \u2122"),
                             QString::fromUtf8("Caf\u00e9 \u2603 \u03a9"), QString::fromUtf8("\U0001F4FB Rig")};
    LocalNames written;
    for (int i = 0; i < 3; ++i)
        written.setName(QStringLiteral("DEV\\%1").arg(i), names[i]);
    ASSERT_TRUE(written.save(path));
    LocalNames read;
    ASSERT_TRUE(read.load(path));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(read.lookup(QStringLiteral("DEV\\%1").arg(i)), names[i]) << i;

    // A file of the older 8-bit form, and one with a mark, read as written;
    // the next save writes UTF-8.
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    // Each older form must load to the same name and then be saved again as UTF-8 without a mark.
    const Case cases[] = {
        {"Latin-1", "DEV\\0\tFunkger\xE4t\r\n"},
        {"UTF-8 with mark", "\xEF\xBB\xBF" "DEV\\0\tFunkger\xC3\xA4t\r\n"},
        {"UTF-16 LE with mark",
         "\xFF\xFE" + QByteArray(QStringEncoder(QStringEncoder::Utf16LE)(QString::fromUtf8("DEV\\0\tFunkger\u00e4t\r\n")))},
    };
    const QString expected = QString::fromUtf8("Funkger\u00e4t");
    for (const Case& c : cases) {
        put(path, c.bytes);
        ASSERT_TRUE(read.load(path)) << c.what;
        EXPECT_EQ(read.lookup("DEV\\0"), expected) << c.what;
        ASSERT_TRUE(read.save(path));
        EXPECT_EQ(contents(path), "DEV\\0\t" + expected.toUtf8() + "\r\n") << c.what;
    }
}

TEST_F(CalSettingsTest, LocalNamesSaveOnAFullDiskKeepsTheFileAndTellsWhy)
{
    qvn::testing::SmallFs fs(64);
    // Skipped where the small filesystem cannot be set up.
    if (!fs.available())
        GTEST_SKIP() << "needs a small tmpfs (root)";
    const QString path = fs.path() + "/" + QString::fromLatin1(kLocalNamesName);
    LocalNames names;
    names.setName("DEV\\A", "Radio");
    ASSERT_TRUE(names.save(path));
    // After fill there is no room left, so the larger list cannot be written.
    fs.fill();
    names.setName("DEV\\B", QString(200, 'x'));
    QString error;
    EXPECT_FALSE(names.save(path, &error));
    // The error is the system's text for ENOSPC, and the atomic save leaves the earlier one-line
    // file as it was.
    EXPECT_EQ(error, QString::fromLocal8Bit(strerror(ENOSPC)));
    EXPECT_EQ(contents(path), "DEV\\A\tRadio\r\n");
}
