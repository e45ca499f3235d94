#pragma once
// An flock on a lock file of its own (created when missing), held for the
// life of the object; closing the file drops it. Writers of one file in
// several processes take it exclusively around their read-change-replace,
// readers share it. The file being replaced cannot carry the lock itself.
//
// The lock file is opened for reading only: an flock, exclusive or shared,
// needs no right to write, so every user who may read the lock file can
// take it, whoever made it. A missing lock file is made like the file it
// guards (same mode, group and, where the maker may give it away, owner;
// of a guarded folder, its mode without the execute bits), so it is open to
// exactly those who may use that file. Only where a file system takes an
// exclusive flock as a write lock (NFS) is the file opened for writing too.

#include <QString>

namespace qvn {

class FileLock {
public:
    // guarded: the file or folder the lock stands for, or empty (then a new
    // lock file gets mode 0666 less the umask).
    FileLock(const QString& lockPath, bool exclusive, const QString& guarded = QString());
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool locked() const { return fd_ >= 0 && error_ == 0; }
    int error() const { return error_; }  // errno of the failed step
    // Names the lock file and gives the system's reason:
    // Cannot open the lock file "<path>". Permission denied
    QString errorString() const;

private:
    QString path_;
    int fd_ = -1;
    int error_ = 0;
};

}  // namespace qvn
