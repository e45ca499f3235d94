#pragma once
// An flock on a lock file of its own (created when missing), held for the
// life of the object; closing the file drops it. Writers of one file in
// several processes take it exclusively around their read-change-replace,
// readers share it. The file being replaced cannot carry the lock itself.

#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace qvn {

class FileLock {
public:
    FileLock(const QString& lockPath, bool exclusive)
    {
        const QByteArray path = QFile::encodeName(lockPath);
        fd_ = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd_ < 0 && !exclusive)  // a reader of a folder it may not write
            fd_ = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) {
            error_ = errno;
            return;
        }
        int rc;
        do {
            rc = ::flock(fd_, exclusive ? LOCK_EX : LOCK_SH);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0)
            error_ = errno;
    }
    ~FileLock()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool locked() const { return fd_ >= 0 && error_ == 0; }
    QString errorString() const { return QString::fromLocal8Bit(std::strerror(error_)); }

private:
    int fd_ = -1;
    int error_ = 0;
};

}  // namespace qvn
