#include "platform/files/savefile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

#include "testing/smallfs.h"

using namespace qvn;

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

}  // namespace

TEST(SaveFile, WritesNewAndReplacedFilesKeepingTheMode)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.ini");
    ASSERT_TRUE(saveFileAtomically(path, "one\r\n"));
    EXPECT_EQ(readAll(path), "one\r\n");

    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    ASSERT_TRUE(saveFileAtomically(path, QByteArray()));
    EXPECT_EQ(readAll(path), QByteArray());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"a.ini"});
}

TEST(SaveFile, AFullDiskLeavesTheOriginalWholeAndSaysWhy)
{
    qvn::testing::SmallFs fs(64);
    if (!fs.available())
        GTEST_SKIP() << "cannot mount a small file system here";
    const QString path = fs.path() + "/HKLM.reg";
    const QByteArray original(7445, 'r');
    ASSERT_TRUE(saveFileAtomically(path, original));
    fs.fill();

    // Small and large contents alike: a small one used to vanish in a buffer.
    for (const qsizetype size : {qsizetype(10), qsizetype(7000), qsizetype(100000)}) {
        const SaveResult r = saveFileAtomically(path, QByteArray(size, 'n'));
        EXPECT_FALSE(r.ok) << size;
        EXPECT_EQ(r.error, ENOSPC) << size;
        EXPECT_EQ(r.errorText, QString::fromLocal8Bit(strerror(ENOSPC)));
        EXPECT_EQ(readAll(path), original) << size;
    }
    EXPECT_EQ(QDir(fs.path()).entryList(QDir::Files), (QStringList{"filler", "HKLM.reg"}));
}

TEST(SaveFile, AFolderInTheWayIsAnError)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("localnames.txt"));
    const SaveResult r = saveFileAtomically(dir.filePath("localnames.txt"), "x");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, EISDIR);
    EXPECT_FALSE(r.errorText.isEmpty());
    const SaveResult missing = saveFileAtomically(dir.filePath("no/such/folder.ini"), "x");
    EXPECT_EQ(missing.error, ENOENT);
}

TEST(SaveFile, SettingsTextDecodesByMarkThenUtf8ThenLatin1)
{
    const QString text = QStringLiteral("Радио Łódź €");
    struct Case {
        const char* name;
        QByteArray bytes;
        QString expected;
    } cases[] = {
        {"utf-8", text.toUtf8(), text},
        {"utf-8 with mark", "\xEF\xBB\xBF" + text.toUtf8(), text},
        {"utf-16 le", QByteArray("\xFF\xFE", 2) + QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2), text},
        {"latin-1 of older files", QByteArray("Caf\xE9 \xB0"), QStringLiteral("Café °")},
        {"ascii", QByteArray("[a]\r\nb=1\r\n"), QStringLiteral("[a]\r\nb=1\r\n")},
        {"empty", QByteArray(), QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decodeSettingsText(c.bytes), c.expected) << c.name;

    QByteArray be("\xFE\xFF", 2);
    for (const QChar ch : text) {
        be += char(ch.unicode() >> 8);
        be += char(ch.unicode() & 0xFF);
    }
    EXPECT_EQ(decodeSettingsText(be), text);
    EXPECT_EQ(decodeSettingsText(encodeSettingsText(text)), text);
}
