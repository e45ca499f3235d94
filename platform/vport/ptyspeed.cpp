// Kept apart from the files that use <termios.h>: the kernel's termios2
// header defines the same names.
#include "platform/vport/ptyspeed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace qvn {

qint32 TerminalSpeed(int fd)
{
    struct termios2 t {};
    if (::ioctl(fd, TCGETS2, &t) != 0)
        return 0;
    return t.c_ospeed > 0 && t.c_ospeed <= 0x7fffffffu ? qint32(t.c_ospeed) : 0;
}

bool SetTerminalSpeed(int fd, qint32 baud)
{
    struct termios2 t {};
    if (baud <= 0 || ::ioctl(fd, TCGETS2, &t) != 0)
        return false;
    t.c_cflag &= ~tcflag_t(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    t.c_ispeed = t.c_ospeed = speed_t(baud);
    return ::ioctl(fd, TCSETS2, &t) == 0;
}

}  // namespace qvn
