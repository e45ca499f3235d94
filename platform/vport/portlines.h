#pragma once
// Modem lines of a program on a virtual port. Pseudo-terminals have no modem
// lines, so the suite's serial layer hands DTR and RTS of a port that the
// kit made to the kit itself, over the kit's local line channel (its address
// is kept in the port's device entry as "LineChannel"). The kit takes a
// change only from a process of the same user that holds the port open and
// was allowed to open it, and raises it as a Dtr or Rts event; both lines
// drop when the last program closes the port.
//
// Programs outside the suite cannot set these lines.

#include <QString>

namespace qvn {

class HostStore;

// Sends both lines of comName to the kit that made it; false when the port
// is no virtual port or the kit cannot be reached.
bool SendVirtualPortLines(const HostStore& host, const QString& comName, bool dtr, bool rts);

}  // namespace qvn
