/*
 * Tests for IniFile, each in a fresh temporary folder that the fixture removes afterwards. The
 * fixture's put writes exact bytes in place of the file, and contents reads back exactly what a
 * write left, so the tests can check encodings and line ends byte for byte. The tests cover the
 * profile read rules, integer parsing, where writes place lines, decoding by byte-order mark,
 * failed saves, unreadable paths and writers in several processes. They use forked children or
 * runChildWithin where a write must run apart from the test process, and the last test counts file
 * opens and replaces to check what is reused between accesses.
 */
#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QThread>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/inifile/inifile.h"
#include "testing/childprocess.h"
#include "testing/fileaccess.h"
#include "testing/smallfs.h"

using qvn::IniFile;

namespace {

class IniFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // dir is declared before path, so it is built first and filePath has a folder to resolve
    // against.
    QString path = dir.filePath(QStringLiteral("test.ini"));

    // The bytes are written as given, with no conversion, and the file is closed when f leaves
    // scope, before any IniFile reads it.
    void put(const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // A missing file gives a marker that no expected text equals, so a test that expects a file
    // fails plainly.
    QByteArray contents() const
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
};

}  // namespace

TEST_F(IniFileTest, ReadsWithProfileRules)
{
    // The section header "[ other ] trailing text" reads as "other": only the text between the
    // brackets counts, trimmed.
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
    // "top=5" folds to the same name as "Top", so it is listed once, with the first spelling. "no
    // equals sign here" holds no key.
    EXPECT_EQ(ini.readSection("Main"), (QStringList{"Top", "name"}));
    // "[MAIN]" folds to "Main" and is left out as a duplicate.
    EXPECT_EQ(ini.readSections(), (QStringList{"Main", "other"}));
    EXPECT_TRUE(ini.valueExists("MAIN", "name"));
    // "left" lives only in the second [MAIN], which is never searched.
    EXPECT_FALSE(ini.valueExists("main", "left"));
}

TEST_F(IniFileTest, MissingFileReadsDefaultsAndIsNotCreatedByReads)
{
    IniFile ini(path);
    EXPECT_EQ(ini.readString("s", "k", "def"), "def");
    EXPECT_EQ(ini.readInteger("s", "k", -3), -3);
    // The default true becomes the integer default 1, which reads back as true.
    EXPECT_TRUE(ini.readBool("s", "k", true));
    EXPECT_TRUE(ini.readSections().isEmpty());
    EXPECT_FALSE(ini.sectionExists("s"));
    // A batch of removals only, with no file, returns true before any folder or lock file is made.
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
    // Worked cases: "0xFFFFFFFF" gives magnitude 4294967295, whose 32-bit pattern is -1.
    // "2147483648" passes the 0x80000000 bound but is above INT32_MAX once positive. "0x" has size
    // 2, so it stays decimal and fails on 'x'. In "- 1" the blank after the sign is no digit.
    const Case cases[] = {
        {"5", 5},           {"-7", -7},      {"+3", 3},           {"0x1F", 31},
        {"0X10", 16},       {"$ff", 255},    {"0xFFFFFFFF", -1},  {"-2147483648", INT_MIN},
        {"2147483647", INT_MAX},             {"2147483648", 42},  {"0x100000000", 42},
        {"yes", 42},        {"", 42},        {"1.5", 42},         {"12abc", 42},
        {"0x", 42},         {"- 1", 42},     {"007", 7},
    };
    // Keys k0, k1, ... in one section, in the order of cases, so the read loop finds each case by
    // its index.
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
    // "yes" is no integer, so readBool returns whichever default it is given.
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
    // The section [A] ends at "[b]". Its trailing blank line is skipped, so "tray" goes after
    // "top=2". The last line of the file, "gps=0", is not blank, so a blank line is added before
    // "[new]".
    ASSERT_TRUE(ini.writeInteger("a", "TOP", -40));    // first duplicate, file's spelling kept
    ASSERT_TRUE(ini.writeBool("A", "tray", true));      // new key: after the section's last line
    ASSERT_TRUE(ini.writeBool("b", "gps", false));
    ASSERT_TRUE(ini.writeString("new", "port", "COM3"));  // new section at the end
    // Every line is written with CR LF, although the file was read with LF alone.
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
    // Both keys land in one new section, the second added after the first.
    EXPECT_EQ(f.readAll(), "[kvmain]\r\ngpsport=COM4\r\ntop=10\r\n");
    // No temporary file is left beside it; the writers' lock file stays.
    EXPECT_EQ(QDir(dir.filePath("x/y")).entryList(QDir::Files), (QStringList{"z.ini", "z.ini.lock"}));
}

TEST_F(IniFileTest, ValuesAreUtf8SingleLinesAndOlderLatin1FilesStillRead)
{
    // The lone byte is not valid UTF-8, so the whole file is read as Latin-1.
    put("[s]\r\nname=caf\xE9\r\n");
    IniFile ini(path);
    EXPECT_EQ(ini.readString("s", "name", ""), QString::fromUtf8("caf\u00e9"));
    // The CR and LF become two blanks, so the text after them cannot open a section "[evil]" or a
    // key of its own.
    ASSERT_TRUE(ini.writeString("s", "other", QString::fromUtf8("\u00fc \u20ac line\r\n[evil]\nk=v")));
    // The whole file is written as UTF-8 now; the older value reads as before.
    EXPECT_EQ(contents(), "[s]\r\nname=caf\xC3\xA9\r\nother=\xC3\xBC \xE2\x82\xAC line  [evil] k=v\r\n");
    EXPECT_EQ(ini.readString("s", "name", ""), QString::fromUtf8("caf\u00e9"));
    EXPECT_EQ(ini.readString("s", "other", ""), QString::fromUtf8("\u00fc \u20ac line  [evil] k=v"));
    EXPECT_FALSE(ini.sectionExists("evil"));

    // A home folder outside Latin-1 in a path survives the round trip.
    const QString home = QString::fromUtf8("/home/\u0410\u043d\u043d\u0430/\u263a.wav");
    ASSERT_TRUE(ini.writeString("F1", "file", home));
    // A fresh object, with names in other letter cases, reads the value from the file as written.
    EXPECT_EQ(IniFile(path).readString("f1", "FILE", ""), home);
}

TEST_F(IniFileTest, ReadsByByteOrderMark)
{
    // Lines end in CR LF, so after a write the file is expected to be this text in UTF-8 plus the
    // new line.
    const QString text = QString::fromUtf8("[Version]\r\nDriverVer=07/01/2024, 2.12.36.4\r\n"
                                           "Provider=Caf\u00e9 \u2122\r\n");
    // The mark is put in front by hand, so each case decides exactly which mark the file starts
    // with.
    auto utf16 = [&](QStringEncoder::Encoding e, const QByteArray& mark) {
        QStringEncoder enc(e, QStringEncoder::Flag::Stateless);
        return mark + QByteArray(enc(text));
    };
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"UTF-16 LE with mark", utf16(QStringEncoder::Utf16LE, "\xFF\xFE")},
        {"UTF-16 BE with mark", utf16(QStringEncoder::Utf16BE, "\xFE\xFF")},
        {"UTF-8 with mark", "\xEF\xBB\xBF" + text.toUtf8()},
        {"UTF-8 without mark", text.toUtf8()},
    };
    // Each put has just changed the file, so its change time is too recent for the earlier parse
    // to be reused.
    for (const Case& c : cases) {
        put(c.bytes);
        IniFile ini(path);
        EXPECT_EQ(ini.readString("version", "DriverVer", "-"), "07/01/2024, 2.12.36.4") << c.what;
        EXPECT_EQ(ini.readString("Version", "provider", "-"), QString::fromUtf8("Caf\u00e9 \u2122"))
            << c.what;
        // A write keeps every line, written as UTF-8 without a mark.
        ASSERT_TRUE(ini.writeString("Version", "Class", "Ports")) << c.what;
        // The mark is dropped and the text is written as UTF-8.
        EXPECT_EQ(contents(), text.toUtf8() + "Class=Ports\r\n") << c.what;
    }
}

TEST_F(IniFileTest, FailedSaveKeepsTheFileWholeAndTellsWhy)
{
    qvn::testing::SmallFs fs(64);
    if (!fs.available())
        GTEST_SKIP() << "needs a small tmpfs (root)";
    const QString file = fs.path() + "/executable.ini";
    IniFile ini(file);
    // Two writes first, so a saved file exists to compare against after the failed save.
    ASSERT_TRUE(ini.writeInteger("kvmain", "top", 10));
    ASSERT_TRUE(ini.writeInteger("kvmain", "left", 20));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();

    fs.fill();
    // The value is large enough that the save cannot fit on the filled file system, and the
    // system's no-space text is expected.
    EXPECT_FALSE(ini.writeString("kvmain", "gpsport", QString(8000, 'x')));
    EXPECT_EQ(ini.errorString(), QString::fromLocal8Bit(strerror(ENOSPC)));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    // The failed batch is not kept as the file's document, so the read still gives the value on
    // disk.
    EXPECT_EQ(ini.readInteger("kvmain", "left", 0), 20);
    // No temporary file is left behind.
    EXPECT_EQ(QDir(fs.path()).entryList({"executable.ini.*"}, QDir::Files),
              QStringList{"executable.ini.lock"});
}

// Four forked writers, two per section, each make 50 separate locked updates. A key lost by an
// unlocked read, change and replace would show in the count.
TEST_F(IniFileTest, WritersInSeveralProcessesLoseNoKeys)
{
    constexpr int writers = 4, keysEach = 50;
    std::vector<pid_t> children;
    for (int w = 0; w < writers; ++w) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            IniFile ini(path);
            bool ok = true;
            for (int k = 0; k < keysEach; ++k)
                ok = ini.writeInteger(QStringLiteral("w%1").arg(w % 2), QStringLiteral("k%1_%2").arg(w).arg(k), k) && ok;
            // _exit leaves the child without running the exit handlers inherited from the test
            // process.
            _exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    IniFile ini(path);
    // 4 × 50 = 200 distinct keys are expected over the two sections.
    EXPECT_EQ(ini.readSection("w0").size() + ini.readSection("w1").size(), writers * keysEach);
    for (int w = 0; w < writers; ++w)
        for (int k = 0; k < keysEach; ++k)
            ASSERT_EQ(ini.readInteger(QStringLiteral("w%1").arg(w % 2), QStringLiteral("k%1_%2").arg(w).arg(k), -1), k);
}

TEST_F(IniFileTest, EraseSectionAndDeleteKey)
{
    put("[a]\r\nk=1\r\nj=2\r\n[empty]\r\n[b]\r\nk=3\r\n[A]\r\nk=4\r\n");
    IniFile ini(path);
    // [empty] has a header but no key lines, so readSection is empty.
    EXPECT_FALSE(ini.sectionExists("empty"));  // a section without keys does not count
    EXPECT_TRUE(ini.sectionExists("B"));

    // The first section folding to "a" is the first one, so its "k" is removed and the later [A]
    // keeps "k=4".
    ASSERT_TRUE(ini.deleteKey("A", "K"));
    EXPECT_EQ(contents(), "[a]\r\nj=2\r\n[empty]\r\n[b]\r\nk=3\r\n[A]\r\nk=4\r\n");
    // The erased range runs from "[a]" up to the line before "[empty]".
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
    // stat succeeds on the folder but it is no regular file, so the reader fails, apply gets no
    // document and does not save.
    EXPECT_FALSE(ini.writeInteger("s", "k", 1));
    EXPECT_EQ(ini.errorString(), QString::fromLocal8Bit(strerror(EISDIR)));
    // The folder exists, so the removal is not skipped as a removal from a missing file, and it
    // fails at the read.
    EXPECT_FALSE(ini.deleteKey("s", "k"));
    EXPECT_TRUE(QFileInfo(path).isDir());
}

TEST_F(IniFileTest, AFifoInPlaceOfTheFileNeitherHangsNorIsReplaced)
{
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0666), 0);
    // An empty result means the child did not finish in time, which the message below reports as a
    // hang.
    const std::optional<int> rc = qvn::testing::runChildWithin(5000, [&] {
        IniFile ini(path);
        const bool readDefault = ini.readInteger("kvmain", "left", 7) == 7;
        const bool refused = !ini.writeInteger("kvmain", "left", 1) &&
                             ini.errorString() == "Is a FIFO, not a regular file";
        return readDefault && refused ? 0 : 1;
    });
    EXPECT_EQ(rc, 0) << (rc ? "" : "hangs");
    struct stat st {};
    // lstat checks the path itself, so a FIFO left in place is what is seen.
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(IniFileTest, AWriterThatCannotOpenTheLockIsToldWhichAndWhy)
{
    // A folder nobody but root may write, no lock file yet: the lock cannot
    // be made. Root runs the writer as another user.
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    const QString folder = dir.filePath("shared");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString ini = folder + "/VanTor.ini";
    {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[kvmain]\r\n");
    }
    ::chmod(QFile::encodeName(ini).constData(), 0666);
    ::chmod(QFile::encodeName(folder).constData(), 0555);
    const std::optional<int> rc = qvn::testing::runChildWithin(10000, [&] {
        IniFile file(ini);
        return !file.writeInteger("kvmain", "left", 1) &&
                       file.errorString() == "Cannot open the lock file \"" + ini + ".lock\". Permission denied"
                   ? 0
                   : 1;
    }, true);
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    EXPECT_EQ(rc, 0);
}

namespace {

// Waits until the file's change time is far enough in the past that its
// stamp tells every later change (see IniFile).
void letStampSettle()
{
    // 150 ms is longer than the 100 ms within which a freshly changed file is read again, so the
    // next read is kept.
    QThread::msleep(150);
}

}  // namespace

TEST_F(IniFileTest, FileIsReadOncePerUseAndEveryChangeIsSeen)
{
    put("[s]\r\na=1\r\nb=2\r\n[t]\r\nc=3\r\n");
    letStampSettle();
    qvn::testing::FileAccessCounter access(path);
    ASSERT_TRUE(access.watching());

    // Many keys, from several objects: one read.
    IniFile ini(path);
    EXPECT_EQ(ini.readString("s", "a", ""), "1");
    EXPECT_EQ(ini.readInteger("S", "B", 0), 2);
    EXPECT_EQ(IniFile(path).readSections(), (QStringList{"s", "t"}));
    EXPECT_TRUE(IniFile(path).valueExists("t", "c"));
    // Four reads through three objects cause one open, as the first parse is kept while the stamp
    // holds.
    EXPECT_EQ(access.opens(), 1);

    // Another process writes in place, same size, and puts the modification
    // time back: the change time still tells.
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY);
        // These 10 bytes overwrite only "[s]\r\na=1\r\n" at the start of the 25-byte file, so the
        // size stays the same.
        const char changed[] = "[s]\r\na=7\r\n";
        const bool ok = fd >= 0 && ::write(fd, changed, sizeof changed - 1) == ssize_t(sizeof changed - 1);
        // Access and modification times are put back. Only the change time moves.
        const timespec times[2] = {before.st_atim, before.st_mtim};
        _exit(ok && ::futimens(fd, times) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &after), 0);
    ASSERT_EQ(after.st_size, before.st_size);
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    // The change time differs, so the stamp differs and the file is opened again.
    EXPECT_EQ(ini.readString("s", "a", ""), "7");
    EXPECT_EQ(access.opens(), 2);

    // A batch of changes is one read and one replace.
    letStampSettle();
    // This read comes after the file has settled, so it keeps the parse that the batch below
    // starts from.
    EXPECT_EQ(ini.readString("t", "c", ""), "3");
    access.reset();
    ASSERT_TRUE(ini.apply(IniFile::Batch()
                              .writeString("s", "a", "8")
                              .writeInteger("u", "n", 5)
                              .deleteKey("s", "b")
                              .writeBool("t", "on", true)));
    // No opens: the batch starts from the kept document, taken under the lock while the stamp is
    // unchanged.
    EXPECT_EQ(access.opens(), 0);
    EXPECT_EQ(access.replaces(), 1);
    // Order traced: a=8. [u] is appended after a blank line, as "c=3" was last. "b" is deleted.
    // "on" goes after "c=3", before the blank line that parts [t] from [u].
    EXPECT_EQ(contents(), "[s]\r\na=8\r\n[t]\r\nc=3\r\non=1\r\n\r\n[u]\r\nn=5\r\n");
    // Changes that change nothing leave the file alone.
    ASSERT_TRUE(ini.apply(IniFile::Batch().deleteKey("s", "none").eraseSection("none")));
    // Neither removal finds its target, so nothing is saved and the replace count stays at 1.
    EXPECT_EQ(access.replaces(), 1);
}
