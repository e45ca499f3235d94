/*
 * Exercises the settings-file helpers: saveFileAtomically, makeFolder, the settings text encoding
 * and decoding, readSettingsFile and FileLock. Each test builds a real situation on disk, such as
 * a full or read-only file system, symbolic links, FIFOs, sockets or files of other users. It then
 * checks both the SaveResult (ok, the errno value and the system's text for it) and what is left
 * in the folder afterwards. Calls that could hang, or that must run without root's rights, go
 * through runChildWithin with a deadline in milliseconds; in the permission cases a flag asks for
 * another user. Tests that need root or a mountable file system skip themselves otherwise.
 */
#include "platform/files/savefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>
#include <optional>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/files/filelock.h"
#include "testing/childprocess.h"
#include "testing/smallfs.h"

using namespace qvn;

namespace {

using qvn::testing::canSwitchUser;
using qvn::testing::OtherGid;
using qvn::testing::OtherUid;
using qvn::testing::runChildWithin;

// Returns the marker "<unreadable>" when the file cannot be opened, so a missing file never
// compares equal to an expected empty content.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Converts a path into the local 8-bit form that the POSIX calls in these tests take.
QByteArray name(const QString& path)
{
    return QFile::encodeName(path);
}

// Uses lstat, so a link reports itself and not its target. The return value is ignored, so a
// failed call hands back the zero-initialised struct.
struct stat statOf(const QString& path)
{
    struct stat st {};
    ::lstat(name(path).constData(), &st);
    return st;
}

// The system's text for an error number, in the local encoding; every expected errorText is built
// from this.
QString systemText(int err)
{
    return QString::fromLocal8Bit(strerror(err));
}

// A temporary folder another user may use (QTemporaryDir makes it 0700).
struct SharedDir {
    QTemporaryDir dir;
    // The constructor opens the folder to everyone, so a child running as another user can create
    // files in it.
    SharedDir() { ::chmod(name(dir.path()).constData(), 0777); }
    QString filePath(const QString& n) const { return dir.filePath(n); }
    QStringList entries() const
    {
        // Hidden and system entries are included and sorted by name, so a stray temporary file
        // would show up in comparisons.
        return QDir(dir.path()).entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
    }
};

}  // namespace

TEST(SaveFile, WritesNewAndReplacedFilesKeepingTheMode)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.ini");
    // A new file is written, and its CRLF endings come back byte for byte.
    ASSERT_TRUE(saveFileAtomically(path, "one\r\n"));
    EXPECT_EQ(readAll(path), "one\r\n");

    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    // An empty array is a valid content: it replaces the old bytes and keeps the 0640 set just
    // before.
    ASSERT_TRUE(saveFileAtomically(path, QByteArray()));
    EXPECT_EQ(readAll(path), QByteArray());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // Only the target remains, with no temporary file left beside it.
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
    // From here on, each save below is expected to fail with ENOSPC and leave the original bytes
    // in place.
    fs.fill();

    // Small and large contents alike: a small one used to vanish in a buffer.
    for (const qsizetype size : {qsizetype(10), qsizetype(7000), qsizetype(100000)}) {
        const SaveResult r = saveFileAtomically(path, QByteArray(size, 'n'));
        EXPECT_FALSE(r.ok) << size;
        EXPECT_EQ(r.error, ENOSPC) << size;
        EXPECT_EQ(r.errorText, QString::fromLocal8Bit(strerror(ENOSPC)));
        EXPECT_EQ(readAll(path), original) << size;
    }
    // Besides the original, only the file that fill made remains, so no failed save left its
    // temporary file behind.
    EXPECT_EQ(QDir(fs.path()).entryList(QDir::Files), (QStringList{"filler", "HKLM.reg"}));
}

TEST(SaveFile, AFolderInTheWayIsAnError)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("localnames.txt"));
    // A folder at the target's name gives EISDIR. A missing parent gives ENOENT, so the save does
    // not create folders on its way.
    const SaveResult r = saveFileAtomically(dir.filePath("localnames.txt"), "x");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, EISDIR);
    EXPECT_FALSE(r.errorText.isEmpty());
    const SaveResult missing = saveFileAtomically(dir.filePath("no/such/folder.ini"), "x");
    EXPECT_EQ(missing.error, ENOENT);
}

TEST(SaveFile, AFolderIsMadeWithItsParentsOrTheReasonIsGiven)
{
    QTemporaryDir dir;
    QString why;
    // Both levels are created in one call, since Quorvane does not exist yet.
    EXPECT_TRUE(makeFolder(dir.filePath("Quorvane/Drivers"), &why));
    EXPECT_TRUE(QFileInfo(dir.filePath("Quorvane/Drivers")).isDir());
    EXPECT_TRUE(makeFolder(dir.filePath("Quorvane/Drivers"), &why));  // already there
    ASSERT_TRUE(saveFileAtomically(dir.filePath("file"), "x"));
    // A regular file in the parent chain gives the ENOTDIR text after "Cannot create folder
    // <path>. ".
    EXPECT_FALSE(makeFolder(dir.filePath("file/Quorvane"), &why));
    EXPECT_EQ(why, "Cannot create folder " + dir.filePath("file/Quorvane") + ". Not a directory");
    // The same text appears when the path itself is a regular file, so an existing non-folder
    // counts as a failure.
    EXPECT_FALSE(makeFolder(dir.filePath("file"), &why));
    EXPECT_EQ(why, "Cannot create folder " + dir.filePath("file") + ". Not a directory");
}

namespace {
// Each failure to make a folder is told with the system's own reason for it.
QString folderReason(const QString& dir)
{
    QString why;
    // Success collapses to the word "made", so one string comparison checks both the outcome and
    // the reason.
    return makeFolder(dir, &why) ? QStringLiteral("made") : why;
}

QString cannotCreate(const QString& dir, int err)
{
    // The expected message: the folder's path, then the system's text for err.
    return "Cannot create folder " + dir + ". " + systemText(err);
}
}  // namespace

TEST(SaveFile, AFolderInAFolderNobodyMayWriteGivesPermissionDenied)
{
    // A home folder the user may not write (root ignores modes: the look
    // runs as another user then).
    SharedDir shared;
    const QString home = shared.filePath("home");
    ASSERT_TRUE(QDir().mkdir(home));
    // 0555 lets everyone enter the home folder, but no one except root may create .config in it.
    ASSERT_EQ(::chmod(name(home).constData(), 0555), 0);
    const QString dir = home + "/.config/Quorvane";
    // Where canSwitchUser holds, the child runs as another user, so the mode still applies when
    // the test runs as root. An empty result would mean the child did not finish within 10
    // seconds.
    const std::optional<int> rc = runChildWithin(10000, [&] {
        return folderReason(dir) == cannotCreate(dir, EACCES) ? 0 : 1;
    }, canSwitchUser());
    EXPECT_EQ(rc, 0);
}

TEST(SaveFile, AFolderOnAReadOnlyOrFullFileSystemGivesThatReason)
{
    qvn::testing::SmallFs readOnly(64);
    qvn::testing::SmallFs noInodes(64, 2);
    if (!readOnly.available() || !noInodes.available())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    // From here on, nothing can be created on this mount.
    ASSERT_TRUE(readOnly.makeReadOnly());
    // Files take the free inodes: no folder can be made after them.
    for (int i = 0; i < 16 && QFile(noInodes.path() + "/f" + QString::number(i)).open(QIODevice::WriteOnly); ++i) {
    }
    // .config exists on neither mount, so makeFolder must fail there with EROFS on the read-only
    // mount and ENOSPC on the one whose inodes are used up.
    const struct {
        QString dir;
        int err;
    } cases[] = {
        {readOnly.path() + "/.config/Quorvane", EROFS},
        {noInodes.path() + "/.config/Quorvane", ENOSPC},
    };
    for (const auto& c : cases)
        EXPECT_EQ(folderReason(c.dir), cannotCreate(c.dir, c.err));
}

TEST(SaveFile, SettingsTextDecodesByMarkThenUtf8ThenLatin1)
{
    // Cyrillic, Polish letters and the euro sign have no Latin-1 form, so a wrong fallback would
    // change the text.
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
    // A byte-order mark decides first, then valid UTF-8. Otherwise the bytes are read as Latin-1:
    // "Caf\xE9 \xB0" is not valid UTF-8 and must come out as the expected "Café °".
    for (const Case& c : cases)
        EXPECT_EQ(decodeSettingsText(c.bytes), c.expected) << c.name;

    // UTF-16 big-endian is built by hand: the FE FF mark, then each code unit with its high byte
    // first.
    QByteArray be("\xFE\xFF", 2);
    for (const QChar ch : text) {
        be += char(ch.unicode() >> 8);
        be += char(ch.unicode() & 0xFF);
    }
    EXPECT_EQ(decodeSettingsText(be), text);
    // Whatever form encodeSettingsText writes, decoding it must give back the same text.
    EXPECT_EQ(decodeSettingsText(encodeSettingsText(text)), text);
}

TEST(SaveFile, ALinkStaysALinkAndItsTargetIsWritten)
{
    // VanTor.ini in the settings folder, linked to a dotfiles folder.
    struct Case {
        const char* what;
        QStringList links;  // each links to the next; the last to the file
        bool targetExists;
    } cases[] = {
        {"relative link", {"cfg/VanTor.ini", "../dotfiles/VanTor.ini"}, true},
        {"chain of links", {"cfg/VanTor.ini", "../cfg/middle.ini", "../dotfiles/VanTor.ini"}, true},
        {"absolute link", {"cfg/VanTor.ini", "@/dotfiles/VanTor.ini"}, true},
        {"dangling link creates its target", {"cfg/VanTor.ini", "../dotfiles/VanTor.ini"}, false},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        QDir(dir.path()).mkpath("cfg");
        QDir(dir.path()).mkpath("dotfiles");
        const QString target = dir.filePath("dotfiles/VanTor.ini");
        if (c.targetExists) {
            // The existing target gets 0640, so the test can check that the save keeps that mode.
            ASSERT_TRUE(saveFileAtomically(target, "old\r\n"));
            ::chmod(name(target).constData(), 0640);
        }
        // Link i lives at links[0] resp. beside it, pointing at the next name.
        QString at = dir.filePath(c.links[0]);
        for (int i = 1; i < c.links.size(); ++i) {
            QString to = c.links[i];
            // '@' stands for the temporary folder and turns the link into an absolute one.
            to.replace('@', dir.path());
            ASSERT_EQ(::symlink(name(to).constData(), name(at).constData()), 0) << c.what;
            // The next link is made where this one points, resolved against this link's folder
            // when relative. For example, cfg/VanTor.ini -> ../cfg/middle.ini puts the next link
            // at <dir>/cfg/../cfg/middle.ini.
            at = to.startsWith('/') ? to : QFileInfo(at).absolutePath() + '/' + to;
        }

        // The save names the first link, so it has to follow the whole chain to the file at the
        // end.
        const SaveResult r = saveFileAtomically(dir.filePath("cfg/VanTor.ini"), "new\r\n");
        ASSERT_TRUE(r.ok) << c.what << " " << r.errorText.toStdString();
        // statOf uses lstat, so this fails if the link was replaced by a regular file.
        EXPECT_TRUE(S_ISLNK(statOf(dir.filePath("cfg/VanTor.ini")).st_mode)) << c.what;
        // In the dangling case, the target did not exist before this save.
        EXPECT_EQ(readAll(target), "new\r\n") << c.what;
        if (c.targetExists) {
            EXPECT_EQ(statOf(target).st_mode & 0777, 0640u) << c.what;
        }
        // The temporary file went beside the target and is gone.
        EXPECT_EQ(QDir(dir.filePath("dotfiles")).entryList(QDir::Files), QStringList{"VanTor.ini"}) << c.what;
    }
}

TEST(SaveFile, ALinkIntoAFolderThatCannotBeWrittenFailsWithTheSystemsText)
{
    SharedDir dir;
    QDir(dir.dir.path()).mkpath("dotfiles");
    const QString target = dir.filePath("dotfiles/Talkgate.ini");
    // The file is made by the test's user, then opened to 0666, so another user may write the file
    // itself but not its folder.
    ASSERT_TRUE(saveFileAtomically(target, "old"));
    ::chmod(name(target).constData(), 0666);
    // Nobody but root may write the folder (and root runs the save as
    // another user below).
    ::chmod(name(dir.filePath("dotfiles")).constData(), 0555);
    // Gives the folder its write bit back when the test ends, so the temporary folder can be
    // removed.
    const auto restore = qScopeGuard([&] { ::chmod(name(dir.filePath("dotfiles")).constData(), 0755); });
    ASSERT_EQ(::symlink("dotfiles/Talkgate.ini", name(dir.filePath("Talkgate.ini")).constData()), 0);
    // Missing target folder: the system's text as well.
    ASSERT_EQ(::symlink("nowhere/HKLM.reg", name(dir.filePath("HKLM.reg")).constData()), 0);
    // The link's target folder, nowhere, does not exist, so the save fails with ENOENT and the
    // system's own text.
    const SaveResult missing = saveFileAtomically(dir.filePath("HKLM.reg"), "x");
    EXPECT_EQ(missing.error, ENOENT);
    EXPECT_EQ(missing.errorText, systemText(ENOENT));

    // The child, as another user, may write Talkgate.ini but may not create anything in the 0555
    // folder. The save must fail with EACCES, and the target must keep "old".
    const std::optional<int> rc = runChildWithin(10000, [&] {
        const SaveResult r = saveFileAtomically(dir.filePath("Talkgate.ini"), "new");
        return !r.ok && r.error == EACCES && r.errorText == systemText(EACCES) ? 0 : 1;
    }, true);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(readAll(target), "old");
}

TEST(SaveFile, OnlyARegularFileIsReplacedOrRead)
{
    // A FIFO would hang an open for reading or writing: every call runs in
    // a child with a deadline.
    struct Case {
        const char* what;
        std::function<bool(const QString&)> make;
        const char* reason;
    } cases[] = {
        {"fifo", [](const QString& p) { return ::mkfifo(name(p).constData(), 0666) == 0; },
         "Is a FIFO, not a regular file"},
        {"link to /dev/null", [](const QString& p) { return ::symlink("/dev/null", name(p).constData()) == 0; },
         "Is a device, not a regular file"},
        {"socket",
         [](const QString& p) {
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un addr {};
             addr.sun_family = AF_UNIX;
             // addr was zero-initialised and strncpy copies at most one byte less than the field,
             // so the path stays terminated even when it is cut.
             std::strncpy(addr.sun_path, name(p).constData(), sizeof addr.sun_path - 1);
             // bind is what creates the socket's entry at the path.
             const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
             ::close(fd);
             return ok;
         },
         "Is a socket, not a regular file"},
        {"folder", [](const QString& p) { return QDir().mkdir(p); }, "Is a directory"},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath("executable.ini");  // short: a socket's name must fit
        ASSERT_TRUE(c.make(path)) << c.what;
        // The mode is recorded first, so a replaced entry (for example a link turned into a file)
        // would show up below.
        const mode_t before = statOf(path).st_mode;
        const QString reason = QString::fromLatin1(c.reason);

        // data starts as "stale", so a failed read must also clear it. Both calls must give the
        // same reason, and 5 seconds bound an open that hangs.
        const std::optional<int> rc = runChildWithin(5000, [&] {
            const SaveResult saved = saveFileAtomically(path, "gpsdriversha256=0\r\n");
            QByteArray data = "stale";
            QString error;
            const bool read = readSettingsFile(path, data, &error);
            return !saved.ok && saved.errorText == reason && !read && error == reason && data.isEmpty() ? 0 : 1;
        });
        EXPECT_EQ(rc, 0) << c.what << (rc ? "" : ": did not finish");
        EXPECT_EQ(statOf(path).st_mode, before) << c.what;
        // Nothing else appears in the folder, so no temporary file was left.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
                  QStringList{"executable.ini"}) << c.what;
    }
    QByteArray data;
    QString error;
    // A file that does not exist is no error for readSettingsFile: the call returns true.
    EXPECT_TRUE(readSettingsFile(QDir::tempPath() + "/no/such/VanTor.ini", data, &error));
}

TEST(SaveFile, AReadOnlyFileIsLeftAlone)
{
    // Mode 0444 stops every saver, root too.
    QTemporaryDir dir;
    const QString path = dir.filePath("VanTor.ini");
    ASSERT_TRUE(saveFileAtomically(path, "keep"));
    ::chmod(name(path).constData(), 0444);
    // Refused even though the folder's mode would allow a rename over the file.
    const SaveResult r = saveFileAtomically(path, "new");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.errorText, "Permission denied");
    EXPECT_EQ(readAll(path), "keep");
    // The file's 0444 mode is untouched, as well as its content.
    EXPECT_EQ(statOf(path).st_mode & 0777, 0444u);

    // A file another user owns and only they may write, in a folder this
    // user may write: the folder would allow a replace, the file does not.
    if (!canSwitchUser())
        GTEST_SKIP() << "needs root to make a file of another user";
    SharedDir shared;
    const QString theirs = shared.filePath("Talkgate.ini");
    // Made by root, then set to 0644, so only root may write it, while the shared folder lets the
    // child create entries beside it.
    ASSERT_TRUE(saveFileAtomically(theirs, "keep"));
    ::chmod(name(theirs).constData(), 0644);
    const std::optional<int> rc = runChildWithin(10000, [&] {
        const SaveResult r = saveFileAtomically(theirs, "new");
        return !r.ok && r.errorText == "Permission denied" ? 0 : 1;
    }, true);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(readAll(theirs), "keep");
    // The owner is still root, so the file was not replaced by one belonging to the child.
    EXPECT_EQ(statOf(theirs).st_uid, 0u);
}

TEST(SaveFile, TheOwnerGroupAndModeStay)
{
    if (!canSwitchUser())
        GTEST_SKIP() << "needs root to give files to other users and groups";
    SharedDir dir;
    // Root saves a user's file of a shared group: owner, group, mode stay.
    const QString shared = dir.filePath("VanTor.ini");
    ASSERT_TRUE(saveFileAtomically(shared, "old"));
    ASSERT_EQ(::chown(name(shared).constData(), OtherUid, OtherGid), 0);
    ASSERT_EQ(::chmod(name(shared).constData(), 0660), 0);
    // Root saves, and the replacement must get back the original owner, group and 0660 mode.
    ASSERT_TRUE(saveFileAtomically(shared, "new"));
    EXPECT_EQ(statOf(shared).st_uid, OtherUid);
    EXPECT_EQ(statOf(shared).st_gid, OtherGid);
    EXPECT_EQ(statOf(shared).st_mode & 07777, 0660u);
    EXPECT_EQ(readAll(shared), "new");

    // A saver that may not give the replacement the file's group fails
    // rather than shut the group out; the file stays.
    const QString groupFile = dir.filePath("localnames.txt");
    ASSERT_TRUE(saveFileAtomically(groupFile, "old"));
    // Group 0 and mode 0660: a saver that may not give the new file group 0 would take that
    // group's write access away.
    ASSERT_EQ(::chown(name(groupFile).constData(), OtherUid, 0), 0);
    ASSERT_EQ(::chmod(name(groupFile).constData(), 0660), 0);
    // Where the group may do no more than the others, another group
    // narrows nothing: the save goes on.
    const QString openFile = dir.filePath("HKCU.reg");
    ASSERT_TRUE(saveFileAtomically(openFile, "old"));
    // 0666 gives the group no more than the others, so a replacement with another group loses
    // nothing.
    ASSERT_EQ(::chmod(name(openFile).constData(), 0666), 0);
    // In the child, the group file must be refused with EPERM and its text, while the open file
    // saves.
    const std::optional<int> rc = runChildWithin(10000, [&] {
        const SaveResult refused = saveFileAtomically(groupFile, "new");
        const SaveResult open = saveFileAtomically(openFile, "new");
        return !refused.ok && refused.error == EPERM && refused.errorText == systemText(EPERM) && open.ok ? 0 : 1;
    }, true);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(readAll(groupFile), "old");
    EXPECT_EQ(statOf(groupFile).st_gid, 0u);
    EXPECT_EQ(readAll(openFile), "new");
    EXPECT_EQ(statOf(openFile).st_mode & 0777, 0666u);
    // Only the three files remain, with no temporary file from either the refused save or the
    // successful one.
    EXPECT_EQ(dir.entries(), (QStringList{"HKCU.reg", "VanTor.ini", "localnames.txt"}));
}

TEST(SaveFile, LeftoversOfKilledSavesOfTheSameFileGo)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("VanTor.ini");
    ASSERT_TRUE(saveFileAtomically(path, "old"));
    // Each leftover is itself written through saveFileAtomically.
    auto put = [&](const QString& n) { ASSERT_TRUE(saveFileAtomically(dir.filePath(n), "x")); };
    put("VanTor.ini.a1B2c3");    // a killed save's: goes
    put("VanTor.ini.ZZZZZZ");    // goes
    put("VanTor.ini.backup");    // six small letters: the user's own, stays
    put("VanTor.ini.a1B2c");     // not the pattern: stays
    put("VanTor.ini.a1B2c3d");   // stays
    put("VanTor.ini.a1B_c3");    // stays
    put("Talkgate.ini.a1B2c3");  // another file's: stays
    put("VanTor.ini.Live99");    // held by a live save: stays
    // A link whose name fits the leftover pattern; the test expects it to stay.
    ASSERT_EQ(::symlink("VanTor.ini.gone1X", name(dir.filePath("VanTor.ini.Link1X")).constData()), 0);
    // An exclusive flock marks Live99 as belonging to a save still running. It is released only
    // after the save below.
    const int live = ::open(name(dir.filePath("VanTor.ini.Live99")).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(live, LOCK_EX), 0);

    ASSERT_TRUE(saveFileAtomically(path, "new"));
    ::close(live);
    // Only a1B2c3 and ZZZZZZ are gone: six letters or digits, not all small, an unlocked regular
    // file, and named after VanTor.ini.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::System, QDir::Name),
              (QStringList{"Talkgate.ini.a1B2c3", "VanTor.ini", "VanTor.ini.Link1X", "VanTor.ini.Live99",
                           "VanTor.ini.a1B2c", "VanTor.ini.a1B2c3d", "VanTor.ini.a1B_c3", "VanTor.ini.backup"}));
    EXPECT_EQ(readAll(path), "new");
}

TEST(SaveFile, LongPathsAreUsedAndATooLongOneFailsWithTheSystemsText)
{
    QTemporaryDir dir;
    // Folders of 200 characters each up to some 3600, and a file name of the
    // longest length the file system takes.
    QString folder = dir.path();
    // Each step adds '/' and 200 'd's until the path has at least 3600 characters.
    while (folder.size() < 3600)
        folder += '/' + QString(200, 'd');
    ASSERT_TRUE(QDir().mkpath(folder));
    // NAME_MAX - 4 characters plus ".ini" is exactly NAME_MAX, so the save cannot name its
    // temporary file by lengthening this name.
    const QString longest = folder + '/' + QString(NAME_MAX - 4, 'n') + ".ini";
    ASSERT_TRUE(saveFileAtomically(longest, "one"));
    ASSERT_TRUE(saveFileAtomically(longest, "two"));
    EXPECT_EQ(readAll(longest), "two");
    // A single file, so the temporary file of either save is gone.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 1);

    // A 400-character component is longer than NAME_MAX, so the save fails with ENAMETOOLONG.
    const QString tooLong = folder + '/' + QString(400, 'x') + "/VanTor.ini";
    const SaveResult r = saveFileAtomically(tooLong, "x");
    EXPECT_EQ(r.error, ENAMETOOLONG);
    EXPECT_EQ(r.errorText, systemText(ENAMETOOLONG));
}

TEST(FileLock, AnotherUserWhoMayWriteTheFileTakesTheLock)
{
    if (!canSwitchUser())
        GTEST_SKIP() << "needs root to make a lock file of another user";
    SharedDir dir;
    const QString ini = dir.filePath("VanTor.ini");
    ASSERT_TRUE(saveFileAtomically(ini, "[a]\r\n"));
    ASSERT_EQ(::chown(name(ini).constData(), OtherUid, OtherGid), 0);
    // Left by a run with sudo: root's, 0644.
    const QString lockPath = ini + ".lock";
    {
        // Root's FileLock creates the lock file. Its scope ends here, releasing the lock before
        // the child tries.
        FileLock rootsLock(lockPath, true);
        ASSERT_TRUE(rootsLock.locked());
    }
    ASSERT_EQ(::chmod(name(lockPath).constData(), 0644), 0);
    const std::optional<int> rc = runChildWithin(10000, [&] {
        // The third argument names the guarded file, which the child may write, and with it the
        // child gets the lock even though root's 0644 lock file is not writable for it.
        const FileLock lock(lockPath, true, ini);
        return lock.locked() && saveFileAtomically(ini, "[b]\r\n").ok ? 0 : 1;
    }, true);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(readAll(ini), "[b]\r\n");

    // One it cannot open at all: named, with the reason.
    ASSERT_EQ(::chmod(name(lockPath).constData(), 0600), 0);
    const std::optional<int> denied = runChildWithin(10000, [&] {
        // With 0600, the child cannot open root's lock file at all. error() gives EACCES, and
        // errorString names the path in quotes, followed by the system's text.
        const FileLock lock(lockPath, true, ini);
        return !lock.locked() && lock.error() == EACCES &&
                       lock.errorString() == "Cannot open the lock file \"" + lockPath + "\". Permission denied"
                   ? 0
                   : 1;
    }, true);
    EXPECT_EQ(denied, 0);
}

TEST(FileLock, AMissingLockFileIsMadeLikeTheFileItGuards)
{
    if (!canSwitchUser())
        GTEST_SKIP() << "needs root to give the guarded file another owner and group";
    SharedDir dir;
    const QString ini = dir.filePath("Talkgate.ini");
    ASSERT_TRUE(saveFileAtomically(ini, ""));
    ASSERT_EQ(::chown(name(ini).constData(), OtherUid, OtherGid), 0);
    ASSERT_EQ(::chmod(name(ini).constData(), 0660), 0);
    const mode_t mask = ::umask(077);  // the mode is the file's, not the umask's
    {
        // No lock file exists yet. The one created here must take 0660, OtherUid and OtherGid from
        // Talkgate.ini.
        const FileLock lock(ini + ".lock", true, ini);
        EXPECT_TRUE(lock.locked());
    }
    ::umask(mask);
    const struct stat st = statOf(ini + ".lock");
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    EXPECT_EQ(st.st_uid, OtherUid);
    EXPECT_EQ(st.st_gid, OtherGid);
}
