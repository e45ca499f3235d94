#include "platform/files/savefile.h"

#include <QFile>
#include <QScopeGuard>
#include <QStringDecoder>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qvn {

namespace {

// Longest file name the suite's file systems take.
constexpr int NameMax = NAME_MAX;
// "<name>." and the six characters mkostemp puts in place of "XXXXXX".
constexpr int TempSuffix = 7;
// Links followed before a chain counts as a loop, as the kernel counts.
constexpr int MaxLinks = 40;

QString systemText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

SaveResult failure(int err, const QString& text = QString())
{
    SaveResult r;
    r.ok = false;
    r.error = err ? err : EIO;
    r.errorText = text.isEmpty() ? systemText(r.error) : text;
    return r;
}

// A name that is there but is not a regular file.
SaveResult notRegular(mode_t mode)
{
    return failure(S_ISDIR(mode) ? EISDIR : EINVAL, notRegularFileText(mode));
}

// The whole buffer, retried after a short write or a signal.
bool writeAll(int fd, const char* data, qsizetype size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

int lockFile(int fd, int operation)
{
    int rc;
    do {
        rc = ::flock(fd, operation);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

// Follows path through every symbolic link of its last component: the
// result is the file a save must replace or create (a dangling link leads
// to the file it names). Links of the folders on the way are the kernel's
// to follow; a relative link is taken from its own folder, as the kernel
// takes it, so the text is joined and never folded (".." after a linked
// folder leads where the kernel leads).
bool resolveTarget(QByteArray& path, int* err)
{
    for (int hops = 0;; ++hops) {
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0) {
            if (errno == ENOENT)
                return true;  // a file to create
            *err = errno;
            return false;
        }
        if (!S_ISLNK(st.st_mode))
            return true;
        if (hops >= MaxLinks) {
            *err = ELOOP;
            return false;
        }
        QByteArray link(st.st_size > 0 ? qsizetype(st.st_size) + 1 : qsizetype(PATH_MAX), '\0');
        ssize_t n;
        while ((n = ::readlink(path.constData(), link.data(), size_t(link.size()))) >= link.size())
            link.resize(link.size() * 2);  // the link grew since lstat
        if (n < 0) {
            *err = errno;
            return false;
        }
        link.truncate(n);
        if (link.startsWith('/'))
            path = link;
        else
            path = path.left(path.lastIndexOf('/') + 1) + link;
    }
}

// "XXXXXX" as mkostemp fills it: six letters and digits.
bool isTempSuffix(const char* s)
{
    for (int i = 0; i < 6; ++i) {
        const char c = s[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return s[6] == '\0';
}

// Six small letters read as a word the user chose (".backup", ".before").
bool readsAsWord(const char* suffix)
{
    for (int i = 0; i < 6; ++i)
        if (suffix[i] < 'a' || suffix[i] > 'z')
            return false;
    return true;
}

// Removes "<stem>.XXXXXX" files in the folder that earlier saves left when
// they were killed before their rename. A live save holds its temporary
// file under an exclusive flock from its creation to its rename, so a file
// that can be locked here is no one's; it is removed only while the name
// still leads to the very file locked.
void removeLeftovers(const QByteArray& folder, const QByteArray& stem, const QByteArray& target)
{
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return;  // the save itself will say why the folder cannot be used
    const int dfd = ::dirfd(dir);
    while (const dirent* e = ::readdir(dir)) {
        const char* name = e->d_name;
        if (std::strncmp(name, stem.constData(), size_t(stem.size())) != 0 ||
            name[stem.size()] != '.')
            continue;
        const char* suffix = name + stem.size() + 1;
        // The file itself, where its own name is that long.
        if (!isTempSuffix(suffix) || readsAsWord(suffix) || target == name)
            continue;
        const int fd = ::openat(dfd, name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat held {}, named {};
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(dfd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == held.st_dev && named.st_ino == held.st_ino)
            ::unlinkat(dfd, name, 0);
        ::close(fd);
    }
    ::closedir(dir);
}

// Creates the temporary file for a save of "<folder>/<name>", locked (see
// removeLeftovers); -1 with errno set when it cannot be made.
int createTemp(const QByteArray& prefix, QByteArray& tmpl)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        tmpl = prefix + ".XXXXXX";
        const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
        if (fd < 0)
            return -1;
        // A name that would be kept as the user's own were this save killed.
        bool retry = readsAsWord(tmpl.constData() + tmpl.size() - 6);
        if (!retry) {
            // A lock that cannot be had (a file system without flock) only
            // leaves the file open to another save's clean-up, whose removal
            // then fails this save's rename, never the file.
            lockFile(fd, LOCK_EX);
            struct stat st {};
            // Removed as a leftover between its creation and the lock.
            retry = ::fstat(fd, &st) == 0 && st.st_nlink == 0;
        }
        if (!retry)
            return fd;
        ::close(fd);
        ::unlink(tmpl.constData());
    }
    errno = EEXIST;
    return -1;
}

// True when the group of a file of this mode may do something the others
// may not: then another group would narrow who may use the file.
bool groupMatters(mode_t mode)
{
    return ((mode >> 3) & 7) & ~(mode & 7);
}

}  // namespace

bool makeFolder(const QString& dir, QString* why)
{
    std::error_code ec;
    const std::filesystem::path path(QFile::encodeName(dir).toStdString());
    if (std::filesystem::create_directories(path, ec))
        return true;
    // The folder may be there already, or another process made it meanwhile.
    // The look gets its own error code: the reason told is the one of the
    // failed creation (EACCES, EROFS, ENOSPC...), not that of the look.
    std::error_code lookEc;
    if (std::filesystem::is_directory(path, lookEc))
        return true;
    if (!ec)
        ec = std::make_error_code(std::errc::not_a_directory);
    if (why)
        *why = QStringLiteral("Cannot create folder %1. %2").arg(dir, systemText(ec.value()));
    return false;
}

QString notRegularFileText(unsigned mode)
{
    if (S_ISDIR(mode))
        return systemText(EISDIR);
    if (S_ISFIFO(mode))
        return QStringLiteral("Is a FIFO, not a regular file");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("Is a device, not a regular file");
    if (S_ISSOCK(mode))
        return QStringLiteral("Is a socket, not a regular file");
    return QStringLiteral("Not a regular file");
}

SaveResult saveFileAtomically(const QString& path, const QByteArray& data)
{
    QByteArray target = QFile::encodeName(path);
    int err = 0;
    if (!resolveTarget(target, &err))
        return failure(err);
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : target.left(slash);
    const QByteArray name = target.mid(slash + 1);
    if (name.isEmpty())
        return failure(EISDIR);

    struct stat old {};
    const bool replacing = ::lstat(target.constData(), &old) == 0;
    if (!replacing && errno != ENOENT)
        return failure(errno);
    if (replacing) {
        if (!S_ISREG(old.st_mode))
            return notRegular(old.st_mode);
        // Root may write any file: a file nobody may write is kept as the
        // user made it all the same.
        if ((old.st_mode & 0222) == 0)
            return failure(EACCES);
        if (::faccessat(AT_FDCWD, target.constData(), W_OK, AT_EACCESS) != 0)
            return failure(errno);
    }

    // A name near the longest one the file system takes still gets a
    // temporary name that fits: its leftovers then share the cut stem.
    const QByteArray stem = name.left(NameMax - TempSuffix);
    removeLeftovers(folder, stem, name);

    QByteArray tmpl;
    const int fd = createTemp(target.left(slash + 1) + stem, tmpl);
    if (fd < 0)
        return failure(errno);

    auto abandon = [&](int err) {
        ::close(fd);
        ::unlink(tmpl.constData());
        return failure(err);
    };

    mode_t mode;
    if (replacing) {
        mode = old.st_mode & 07777;
        struct stat mine {};
        if (::fstat(fd, &mine) != 0)
            return abandon(errno);
        if ((mine.st_uid != old.st_uid || mine.st_gid != old.st_gid) &&
            ::fchown(fd, old.st_uid, old.st_gid) != 0) {
            // Only root may give a file away: the saver owns the
            // replacement; its group must stay where the group counts.
            if (mine.st_gid != old.st_gid && ::fchown(fd, uid_t(-1), old.st_gid) != 0 &&
                groupMatters(mode))
                return abandon(errno);
        }
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    // After the owner: a change of owner clears the set-id bits.
    if (::fchmod(fd, mode) != 0)
        return abandon(errno);
    if (!writeAll(fd, data.constData(), data.size()))
        return abandon(errno);
    if (::fsync(fd) != 0)
        return abandon(errno);
    // The lock stays with this second handle until the rename is done.
    const int held = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (held < 0)
        return abandon(errno);
    const auto release = [held] { ::close(held); };
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(tmpl.constData());
        release();
        return failure(err);
    }
    if (::rename(tmpl.constData(), target.constData()) != 0) {
        const int err = errno;
        ::unlink(tmpl.constData());
        release();
        return failure(err);
    }
    release();
    // The rename itself reaches the disk with the folder's entry.
    const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return {};
}

bool readSettingsFile(const QString& fileName, QByteArray& data, QString* error)
{
    data.clear();
    const auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    const QByteArray path = QFile::encodeName(fileName);
    struct stat st {};
    if (::stat(path.constData(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return true;  // no such file: empty
        return fail(systemText(errno));
    }
    if (!S_ISREG(st.st_mode))
        return fail(notRegularFileText(st.st_mode));
    // Without waiting: a FIFO put in its place since the look is refused
    // below instead of waiting for a writer.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return true;  // removed since the look
        return fail(systemText(errno));
    }
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    if (::fstat(fd, &st) != 0)
        return fail(systemText(errno));
    if (!S_ISREG(st.st_mode))
        return fail(notRegularFileText(st.st_mode));
    QByteArray bytes;
    bytes.reserve(qsizetype(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(systemText(errno));
        }
        if (n == 0)
            break;
        bytes.append(buffer, n);
    }
    data = std::move(bytes);
    return true;
}

QString decodeSettingsText(const QByteArray& bytes)
{
    if (bytes.startsWith("\xFF\xFE"))
        return QStringDecoder(QStringDecoder::Utf16LE, QStringDecoder::Flag::Stateless)(bytes.mid(2));
    if (bytes.startsWith("\xFE\xFF"))
        return QStringDecoder(QStringDecoder::Utf16BE, QStringDecoder::Flag::Stateless)(bytes.mid(2));
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    return QString::fromLatin1(bytes);
}

}  // namespace qvn
