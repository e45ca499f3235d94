#include "platform/files/filelock.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qvn {

namespace {

// Never waits in open: a FIFO in place of the lock file is opened at once.
constexpr int OpenFlags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

int lockFd(int fd, int operation)
{
    int rc;
    do {
        rc = ::flock(fd, operation);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

// Opens the lock file for reading, making it like the guarded file when it
// is missing; -1 with errno set when it can be neither opened nor made.
int openLockFile(const QByteArray& path, const QString& guarded)
{
    int fd = ::open(path.constData(), O_RDONLY | OpenFlags);
    if (fd >= 0 || errno != ENOENT)
        return fd;
    struct stat g {};
    const bool like = !guarded.isEmpty() && ::stat(QFile::encodeName(guarded).constData(), &g) == 0;
    const mode_t mode = like ? (g.st_mode & 0666) : 0666;
    fd = ::open(path.constData(), O_RDONLY | O_CREAT | O_EXCL | OpenFlags, mode);
    if (fd < 0) {
        if (errno == EEXIST)  // made by another process just now
            return ::open(path.constData(), O_RDONLY | OpenFlags);
        return -1;
    }
    if (like) {
        // Root gives it the guarded file's owner as well; others keep it
        // and give it the group where they may (else it stays in theirs).
        // The mode past the umask.
        if (::fchown(fd, g.st_uid, g.st_gid) != 0)
            (void)!::fchown(fd, uid_t(-1), g.st_gid);
        (void)!::fchmod(fd, mode);
    }
    return fd;
}

}  // namespace

FileLock::FileLock(const QString& lockPath, bool exclusive, const QString& guarded) : path_(lockPath)
{
    const QByteArray path = QFile::encodeName(lockPath);
    fd_ = openLockFile(path, guarded);
    if (fd_ < 0) {
        error_ = errno;
        return;
    }
    const int operation = exclusive ? LOCK_EX : LOCK_SH;
    int rc = lockFd(fd_, operation);
    if (rc != 0 && errno == EBADF && exclusive) {
        // A file system that takes an exclusive flock as a write lock.
        const int writable = ::open(path.constData(), O_WRONLY | OpenFlags);
        if (writable >= 0) {
            ::close(fd_);
            fd_ = writable;
            rc = lockFd(fd_, operation);
        } else {
            errno = EBADF;
        }
    }
    if (rc != 0)
        error_ = errno;
}

FileLock::~FileLock()
{
    if (fd_ >= 0)
        ::close(fd_);
}

QString FileLock::errorString() const
{
    const QString reason = QString::fromLocal8Bit(std::strerror(error_));
    if (fd_ < 0)
        return QStringLiteral("Cannot open the lock file \"%1\". %2").arg(path_, reason);
    return QStringLiteral("Cannot lock \"%1\". %2").arg(path_, reason);
}

}  // namespace qvn
