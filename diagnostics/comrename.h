#pragma once
// Giving a serial port another COM number and giving a device another name,
// as walks over the device store like the device scan.

#include <QString>
#include <QtGlobal>

class QWidget;

namespace qvn {
class DeviceStore;
class Dialogs;
struct DeviceWalk;
}  // namespace qvn

namespace qvn::caldera {

// Where the boxes of these routines appear.
struct DeviceChangeUi {
    Dialogs& dialogs;
    QWidget* parent = nullptr;
};

// The box after a failed write: text, " ERROR: (", the code as 8 hex digits,
// ") " and the system's text for the code.
void ShowSystemError(const DeviceChangeUi& ui, const QString& text, int code);

// Writes a text value into the current device's device key (deviceKey true)
// or driver key. Returns the store's error code (0 on success).
int WriteDeviceRegString(DeviceWalk& walk, const QString& name, bool deviceKey,
                         const QString& text);

// Sets a registry property of the current device; a failure is shown with
// ShowSystemError. Returns true when written.
bool WriteDeviceProperty(const DeviceChangeUi& ui, DeviceWalk& walk, quint32 property,
                         const QString& text);

// Gives the device with this instance id the port name newPort ("COM7"):
// warns first when ComDB has the number reserved, then writes "PortName",
// moves the number in the friendly name, keeps the COM name map and ComDB in
// step and has the device restarted. currentPort is the caller's view of the
// port; the device's own "PortName" is what gets replaced.
void RenumberComPort(DeviceStore& store, const DeviceChangeUi& ui, const QString& instanceId,
                     const QString& currentPort, const QString& newPort);

// The device's friendly name becomes newName + " (" + port + ")".
void RenameDevice(DeviceStore& store, const DeviceChangeUi& ui, const QString& instanceId,
                  const QString& port, const QString& newName);

// The friendly name with the number after "(COM" replaced by newPort;
// unchanged when it has no "(COM".
QString RenumberedFriendlyName(const QString& name, const QString& newPort);

// The texts of the renumbering's boxes.
QString ComNumberTakenText(const QString& newPort);
QString ComNumberHelpText();
inline constexpr char kAdminRightsText[] = "Administrator rights may be needed to change this port. \r\n";

}  // namespace qvn::caldera
