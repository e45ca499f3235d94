#pragma once
// Writing what waits to a non-blocking descriptor, as much as it takes now.

#include <QByteArray>
#include <cerrno>
#include <unistd.h>

namespace qvn {

// Writes the pending bytes to fd until none are left or fd takes no more for
// now (EAGAIN); what was written leaves `pending`. Returns 0, or the errno of
// a write that failed otherwise (what was not written stays pending).
inline int writePending(int fd, QByteArray& pending)
{
    while (!pending.isEmpty()) {
        const ssize_t n = ::write(fd, pending.constData(), size_t(pending.size()));
        if (n > 0) {
            pending.remove(0, qsizetype(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return errno;
        break;  // full: the rest goes when it drains
    }
    return 0;
}

}  // namespace qvn
