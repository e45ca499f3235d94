#pragma once
// The two short serial probes of the device list refresh: whether a port can
// serve as GPS port, and a power product's firmware version.

#include <QByteArray>
#include <QString>

namespace qvn {
class SerialPort;
class SerialPortFactory;
class Dialogs;
}  // namespace qvn

namespace qvn::caldera {

// True when the GPS port is already open, or when the port (e.g. "COM4")
// opens at 9600 baud; the port is closed again at once.
bool TestGpsPort(SerialPort& gpsPort, const QString& port);

// Asks a power product on COMn for its version (ESC and blank at 19200 baud,
// half a second for the reply). "?" when the reply names no version, empty
// after the "Unable to open COMn" box when the port does not open.
QString ProbeDeviceVersion(SerialPortFactory& ports, Dialogs& dialogs, int n);

// The version in a reply: after the brand word, the run of digits and
// points that follows the last blank before the first point; "?" otherwise.
QString ParseVersionReply(const QByteArray& reply);

}  // namespace qvn::caldera
