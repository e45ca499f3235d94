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
#include <QtGlobal>

namespace qvn {

class HostStore;

// Whether process pid still is the kit that made a port on node: a live kit
// keeps the node open. A process by that id that does not hold it got the id
// after the kit's process ended (the ids start again after a restart of the
// machine). A process whose descriptors cannot be read (another user's) is
// taken at its word.
bool KitOwnerHoldsNode(qint64 pid, const QString& node);

// Whether a kit's virtual port behind comName and node still has its kit: the
// kit's process lives and holds the node. True for every other node (no
// virtual port, or the map's entry is no longer the kit's). After a kit ends
// without removing its ports, their names may lead to pseudo-terminals that
// someone else holds by now.
bool VirtualPortOwnerAlive(const HostStore& host, const QString& comName, const QString& node);

// Sends both lines of comName to the kit that made it; false when the port
// is no virtual port or the kit cannot be reached.
bool SendVirtualPortLines(const HostStore& host, const QString& comName, bool dtr, bool rts);

}  // namespace qvn
