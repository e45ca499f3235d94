/*
 * Mounts a tmpfs of the given size over a QTemporaryDir, records whether that worked, and detaches
 * it on destruction; fill() and makeReadOnly() act on that folder.
 */
#include "testing/smallfs.h"

#include <QByteArray>
#include <QFile>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace qvn::testing {

SmallFs::SmallFs(int kib, int inodes)
{
    const QByteArray where = QFile::encodeName(dir_.path());
    QByteArray options = "size=" + QByteArray::number(kib) + "k,mode=0777";
    if (inodes > 0)
        options += ",nr_inodes=" + QByteArray::number(inodes);
    // mounted_ stays false when the temporary folder could not be made or the mount call fails,
    // e.g. without the privilege to mount.
    mounted_ = dir_.isValid() && ::mount("tmpfs", where.constData(), "tmpfs", 0, options.constData()) == 0;
}

SmallFs::~SmallFs()
{
    if (mounted_)
        ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
}

void SmallFs::fill()
{
    const QByteArray name = QFile::encodeName(dir_.path() + "/filler");
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const QByteArray block(4096, 'x');
    // Whole 4096-byte blocks until a write fails, then single bytes for whatever room is left.
    while (::write(fd, block.constData(), size_t(block.size())) > 0) {
    }
    // The last partial page, byte by byte.
    while (::write(fd, "x", 1) > 0) {
    }
    ::close(fd);
}

bool SmallFs::makeReadOnly()
{
    return mounted_ && ::mount(nullptr, QFile::encodeName(dir_.path()).constData(), nullptr,
                               MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

}  // namespace qvn::testing
