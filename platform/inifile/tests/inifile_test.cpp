#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <climits>
#include <gtest/gtest.h>

#include "platform/inifile/inifile.h"

using qvn::IniFile;

namespace {

class IniFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("test.ini"));

    void put(const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray contents() const
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
};

}  // namespace

TEST_F(IniFileTest, ReadsWithProfileRules)
{
    put("orphan=before any section\n"
        "[Main]\r\n"
        "  Top =  120  \r\n"
        "; top=999\r\n"
        "top=5\r\n"
        "name=\r\n"
        "no equals sign here\r\n"
        "[ other ] trailing text\r\n"
        "x=1\r\n"
        "[MAIN]\r\n"
        "left=7\r\n"
        "top=6\r\n");
    IniFile ini(path);
    // Names ignore letter case and surrounding blanks; values are trimmed.
    EXPECT_EQ(ini.readString("main", "TOP", "d"), "120");
    EXPECT_EQ(ini.readString("OTHER", "x", "d"), "1");
    // First section and first key win: the second [MAIN] is never read.
    EXPECT_EQ(ini.readString("main", "left", "d"), "d");
    // A present but empty value is empty, not the default.
    EXPECT_EQ(ini.readString("main", "name", "d"), "");
    // Lines before the first section, comments and lines without '=' hold no keys.
    EXPECT_EQ(ini.readString("", "orphan", "d"), "d");
    EXPECT_EQ(ini.readSection("Main"), (QStringList{"Top", "name"}));
    EXPECT_EQ(ini.readSections(), (QStringList{"Main", "other"}));
    EXPECT_TRUE(ini.valueExists("MAIN", "name"));
    EXPECT_FALSE(ini.valueExists("main", "left"));
}

TEST_F(IniFileTest, MissingFileReadsDefaultsAndIsNotCreatedByReads)
{
    IniFile ini(path);
    EXPECT_EQ(ini.readString("s", "k", "def"), "def");
    EXPECT_EQ(ini.readInteger("s", "k", -3), -3);
    EXPECT_TRUE(ini.readBool("s", "k", true));
    EXPECT_TRUE(ini.readSections().isEmpty());
    EXPECT_FALSE(ini.sectionExists("s"));
    EXPECT_TRUE(ini.deleteKey("s", "k"));
    EXPECT_TRUE(ini.eraseSection("s"));
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(IniFileTest, IntegersAndBooleans)
{
    struct Case {
        const char* text;
        int expected;  // with default 42
    };
    const Case cases[] = {
        {"5", 5},           {"-7", -7},      {"+3", 3},           {"0x1F", 31},
        {"0X10", 16},       {"$ff", 255},    {"0xFFFFFFFF", -1},  {"-2147483648", INT_MIN},
        {"2147483647", INT_MAX},             {"2147483648", 42},  {"0x100000000", 42},
        {"yes", 42},        {"", 42},        {"1.5", 42},         {"12abc", 42},
        {"0x", 42},         {"- 1", 42},     {"007", 7},
    };
    QByteArray file = "[n]\r\n";
    int i = 0;
    for (const Case& c : cases)
        file += "k" + QByteArray::number(i++) + "=" + c.text + "\r\n";
    put(file);
    IniFile ini(path);
    i = 0;
    for (const Case& c : cases)
        EXPECT_EQ(ini.readInteger("n", QStringLiteral("k%1").arg(i++), 42), c.expected) << c.text;

    // Booleans are integers: non-zero is true, no integer gives the default.
    put("[b]\r\nzero=0\r\ntwo=2\r\nminus=-1\r\nyes=yes\r\nfalse=false\r\n");
    EXPECT_FALSE(ini.readBool("b", "zero", true));
    EXPECT_TRUE(ini.readBool("b", "two", false));
    EXPECT_TRUE(ini.readBool("b", "minus", false));
    EXPECT_TRUE(ini.readBool("b", "yes", true));
    EXPECT_FALSE(ini.readBool("b", "yes", false));
    EXPECT_TRUE(ini.readBool("b", "false", true));
}

TEST_F(IniFileTest, WritesKeepOtherLinesAndUseCrLf)
{
    put("; settings\n"
        "[A]\n"
        "Keep=me\n"
        "Top=1\n"
        "top=2\n"
        "\n"
        "[b]\n"
        "x=y\n");
    IniFile ini(path);
    ASSERT_TRUE(ini.writeInteger("a", "TOP", -40));    // first duplicate, file's spelling kept
    ASSERT_TRUE(ini.writeBool("A", "tray", true));      // new key: after the section's last line
    ASSERT_TRUE(ini.writeBool("b", "gps", false));
    ASSERT_TRUE(ini.writeString("new", "port", "COM3"));  // new section at the end
    EXPECT_EQ(contents(),
              "; settings\r\n"
              "[A]\r\n"
              "Keep=me\r\n"
              "Top=-40\r\n"
              "top=2\r\n"
              "tray=1\r\n"
              "\r\n"
              "[b]\r\n"
              "x=y\r\n"
              "gps=0\r\n"
              "\r\n"
              "[new]\r\n"
              "port=COM3\r\n");
    EXPECT_EQ(ini.readInteger("A", "top", 0), -40);
}

TEST_F(IniFileTest, FirstWriteCreatesFileAndFolder)
{
    const QString deep = dir.filePath("x/y/z.ini");
    IniFile ini(deep);
    ASSERT_TRUE(ini.writeString("kvmain", "gpsport", "COM4"));
    ASSERT_TRUE(ini.writeInteger("kvmain", "top", 10));
    QFile f(deep);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "[kvmain]\r\ngpsport=COM4\r\ntop=10\r\n");
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(dir.filePath("x/y")).entryList(QDir::Files), QStringList{"z.ini"});
}

TEST_F(IniFileTest, ValuesAreEightBitSingleLines)
{
    put("[s]\r\nname=caf\xE9\r\n");
    IniFile ini(path);
    EXPECT_EQ(ini.readString("s", "name", ""), QString::fromUtf8("caf\u00e9"));
    ASSERT_TRUE(ini.writeString("s", "other", QString::fromUtf8("\u00fc line\r\n[evil]\nk=v")));
    EXPECT_EQ(contents(), "[s]\r\nname=caf\xE9\r\nother=\xFC line  [evil] k=v\r\n");
    EXPECT_FALSE(ini.sectionExists("evil"));
}

TEST_F(IniFileTest, EraseSectionAndDeleteKey)
{
    put("[a]\r\nk=1\r\nj=2\r\n[empty]\r\n[b]\r\nk=3\r\n[A]\r\nk=4\r\n");
    IniFile ini(path);
    EXPECT_FALSE(ini.sectionExists("empty"));  // a section without keys does not count
    EXPECT_TRUE(ini.sectionExists("B"));

    ASSERT_TRUE(ini.deleteKey("A", "K"));
    EXPECT_EQ(contents(), "[a]\r\nj=2\r\n[empty]\r\n[b]\r\nk=3\r\n[A]\r\nk=4\r\n");
    ASSERT_TRUE(ini.eraseSection("a"));
    EXPECT_EQ(contents(), "[empty]\r\n[b]\r\nk=3\r\n[A]\r\nk=4\r\n");
    // The later duplicate now is the first match.
    EXPECT_EQ(ini.readInteger("a", "k", 0), 4);
}

TEST_F(IniFileTest, UnreadableFileIsNeverOverwritten)
{
    // The "file" is a folder: it exists but cannot be read, so a write must
    // fail rather than replace it with a file holding only the new key.
    ASSERT_TRUE(QDir().mkpath(path));
    IniFile ini(path);
    EXPECT_EQ(ini.readInteger("s", "k", 9), 9);
    EXPECT_FALSE(ini.writeInteger("s", "k", 1));
    EXPECT_FALSE(ini.errorString().isEmpty());
    EXPECT_FALSE(ini.deleteKey("s", "k"));
    EXPECT_TRUE(QFileInfo(path).isDir());
}
