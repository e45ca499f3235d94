#pragma once
// HUSHBOX's device walk: sorts the present serial ports into the ports of
// one USB converter model and all others.

#include <QStringList>
#include <QtGlobal>

namespace qvn {
class DeviceStore;
}

namespace qvn::hushbox {

// Appends to matching the port names of the present devices whose instance
// id names vid and pid, and to other the port names of all other present
// devices that have one, in walk order. The lists are not cleared first.
void EnumerateComPorts(DeviceStore& store, quint16 vid, quint16 pid, QStringList& matching,
                       QStringList& other);

}  // namespace qvn::hushbox
