#pragma once
// Any baud rate of a terminal, not only the rates that termios names: the
// kernel's termios2 keeps the rate itself.

#include <QtGlobal>

namespace qvn {

// The output rate in bits per second; 0 when it cannot be read.
qint32 TerminalSpeed(int fd);
// Sets both rates to baud (any rate); false when the terminal refuses it.
bool SetTerminalSpeed(int fd, qint32 baud);

}  // namespace qvn
