#pragma once
// A small file system for full-disk and read-only tests: a tmpfs of a few
// KiB mounted on a temporary folder (needs root, as CI runs), unmounted when
// the object goes.
// available() is false where mounting is not allowed; tests then skip.

#include <QString>
#include <QTemporaryDir>

namespace qvn::testing {

class SmallFs {
public:
    // inodes > 0 bounds the number of files and folders it can hold.
    explicit SmallFs(int kib, int inodes = 0);
    ~SmallFs();
    SmallFs(const SmallFs&) = delete;
    SmallFs& operator=(const SmallFs&) = delete;

    bool available() const { return mounted_; }
    QString path() const { return dir_.path(); }
    // Fills the free space with a file of its own, so the next write fails.
    void fill();
    // Mounts it again read-only: a folder no one may write, root included.
    bool makeReadOnly();

private:
    QTemporaryDir dir_;
    bool mounted_ = false;
};

}  // namespace qvn::testing
