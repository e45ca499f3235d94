#include "diagnostics/comrename.h"

#include <QSet>

#include "common/devicemanager.h"
#include "platform/dialogs.h"
#include "platform/hoststore/devicestore.h"

namespace qvn::caldera {

namespace {

constexpr int ComDbBytesRead = 256;
constexpr int ValueLength = 255;     // value names and texts of a device key write
constexpr int PropertyLength = 255;  // texts of a property write
constexpr int SystemTextBuffer = 100;

// The number of a port name "COMn" (any case); 0 for anything else.
int comNumber(const QString& port)
{
    const QString p = port.trimmed();
    if (!p.startsWith(QLatin1String("COM"), Qt::CaseInsensitive) || p.size() < 4)
        return 0;
    bool ok = false;
    const int n = p.mid(3).toInt(&ok);
    return ok && n >= 1 && n <= DeviceStore::MaxComNumber ? n : 0;
}

// Is COMn the "PortName" of any device but the one given?
bool heldByOtherDevice(DeviceStore& store, int n, const QString& exceptInstance)
{
    for (const QString& id : store.allDevices()) {
        if (id == exceptInstance)
            continue;
        if (comNumber(store.deviceKeyString(id, QStringLiteral("PortName")).value_or(QString())) == n)
            return true;
    }
    return false;
}

// The COM name map and ComDB follow a port that went from oldPort to newPort.
// The map names device nodes, not devices: its entries for the old number
// are this port's only while no other device holds that number too; when
// another one does, the map and the old bit stay as they are.
void moveComNumber(DeviceStore& store, const QString& instanceId, const QString& oldPort,
                   const QString& newPort)
{
    const int oldNumber = comNumber(oldPort);
    const int newNumber = comNumber(newPort);
    if (newNumber != 0)
        store.claimComNumber(newNumber);
    if (oldNumber == 0 || oldNumber == newNumber || heldByOtherDevice(store, oldNumber, instanceId))
        return;
    for (const auto& [node, name] : store.comNameList()) {
        if (comNumber(name) == oldNumber)
            store.setComName(node, newPort);
    }
    store.releaseComNumber(oldNumber);
}

// The walk positioned on the present device with exactly this instance id.
bool findDevice(DeviceStore& store, const QString& instanceId, DeviceWalk& walk)
{
    store.beginWalk();
    quint32 devInst = 0;
    for (const QString& id : store.presentDevices()) {
        ++devInst;
        if (id != instanceId)
            continue;
        walk.store = &store;
        walk.instanceId = id;
        walk.devInst = devInst;
        walk.PropertyRead = false;
        return true;
    }
    return false;
}

// The class installer's property-change restart; its result is not used.
void restartDevice(DeviceWalk& walk)
{
    walk.store->restartDevice(walk.instanceId);
}

}  // namespace

QString ComNumberTakenText(const QString& newPort)
{
    return newPort + QStringLiteral(" is already assigned by the system to another device ") +
           QStringLiteral("(such as another com port or modem, or hidden device). ") +
           QStringLiteral("Using duplicate names can lead to inaccessible devices and changed settings. ") +
           QStringLiteral("Administrator rights may also be needed to change this port if a failure "
                          "occurs. Do you want to continue? ");
}

QString ComNumberHelpText()
{
    const QString q = QStringLiteral("\"");
    return QStringLiteral("If you are still receiving an error when attempting to renumber the port, "
                          "open Device Manager and and select ") +
           q + QStringLiteral("View > Show Hidden Devices") + q +
           QStringLiteral(" from the menu. Then scroll down to the ") + q + QStringLiteral("Ports") + q +
           QStringLiteral(" section and see if the number you are trying to use is listed. If it is, "
                          "you can either uninstall the device using the number, or manually change "
                          "the port number by right-clicking on the device, selecting ") +
           q + QStringLiteral("Properties") + q + QStringLiteral(", selecting the ") + q +
           QStringLiteral("Port Settings") + q + QStringLiteral(" tab, and pressing the ") + q +
           QStringLiteral("Advanced") + q + QStringLiteral(" button.");
}

void ShowSystemError(const DeviceChangeUi& ui, const QString& text, int code)
{
    // The system's text as the 100-character buffer holds it.
    const QString systemText = systemErrorText(code).left(SystemTextBuffer - 1);
    const QString message = text + QStringLiteral(" ERROR: (") +
                            QStringLiteral("%1").arg(quint32(code), 8, 16, QLatin1Char('0')).toUpper() +
                            QStringLiteral(") ") + systemText;
    ui.dialogs.messageBox(ui.parent, message, QStringLiteral("Error"), mb::Ok | mb::IconError);
}

int WriteDeviceRegString(DeviceWalk& walk, const QString& name, bool deviceKey, const QString& text)
{
    if (!walk.store)
        return winerr::InvalidParameter;
    // Only the device key is written by the suite; the driver key has no writer.
    if (!deviceKey)
        return winerr::AccessDenied;
    return walk.store->setDeviceKeyString(walk.instanceId, name.left(ValueLength),
                                          text.left(ValueLength));
}

bool WriteDeviceProperty(const DeviceChangeUi& ui, DeviceWalk& walk, quint32 property,
                         const QString& text)
{
    int rc = winerr::InvalidParameter;
    if (walk.store && property == spdrp::FriendlyName)
        rc = walk.store->setFriendlyName(walk.instanceId, text.left(PropertyLength));
    if (rc == winerr::Success)
        return true;
    ShowSystemError(ui, QString::fromLatin1(kAdminRightsText), rc);
    return false;
}

QString RenumberedFriendlyName(const QString& name, const QString& newPort)
{
    const qsizetype k = name.indexOf(QLatin1String("(COM"));
    if (k < 0)
        return name;
    // Drop "COM" and the digits after it; the rest follows the new name.
    qsizetype rest = k + 4;
    while (rest < name.size() && name[rest].unicode() >= '0' && name[rest].unicode() <= '9')
        ++rest;
    return name.left(k + 1) + newPort + name.mid(rest, 99);
}

void RenumberComPort(DeviceStore& store, const DeviceChangeUi& ui, const QString& instanceId,
                     const QString& /*currentPort*/, const QString& newPort)
{
    const QByteArray comDb = store.comDb().left(ComDbBytesRead);
    const int n = StrToIntOrZero(newPort.mid(3));
    if (!comDb.isEmpty() && DeviceStore::comDbBit(comDb, n)) {
        for (;;) {
            const int answer = ui.dialogs.messageBox(ui.parent, ComNumberTakenText(newPort),
                                                     QStringLiteral("Warning!"),
                                                     mb::OkCancel | mb::IconWarning | mb::Help);
            if (answer == id::Ok)
                break;
            if (answer != id::Help)
                return;  // Cancel or closed: nothing is changed
            ui.dialogs.messageBox(ui.parent, ComNumberHelpText(), QStringLiteral("Info"),
                                  mb::Ok | mb::IconQuestion);
        }
    }

    DeviceCount = 0;
    DeviceWalk walk;
    if (!findDevice(store, instanceId, walk))
        return;

    const QString oldPort = ReadDeviceRegString(walk, QStringLiteral("PortName"), true);
    const int rc = WriteDeviceRegString(walk, QStringLiteral("PortName"), true, newPort);
    if (rc != winerr::Success) {
        // Without the new "PortName" the port keeps its number: say so and
        // leave its name and the COM number records as they are.
        ShowSystemError(ui, QString::fromLatin1(kAdminRightsText), rc);
        return;
    }
    moveComNumber(store, instanceId, oldPort, newPort);

    const QString name = ReadDeviceProperty(walk, spdrp::FriendlyName);
    if (name.contains(QLatin1String("(COM")))
        WriteDeviceProperty(ui, walk, spdrp::FriendlyName, RenumberedFriendlyName(name, newPort));
    restartDevice(walk);
}

void RenameDevice(DeviceStore& store, const DeviceChangeUi& ui, const QString& instanceId,
                  const QString& port, const QString& newName)
{
    DeviceCount = 0;
    DeviceWalk walk;
    if (!findDevice(store, instanceId, walk))
        return;
    WriteDeviceProperty(ui, walk, spdrp::FriendlyName,
                        newName + QStringLiteral(" (") + port + QStringLiteral(")"));
    restartDevice(walk);
}

}  // namespace qvn::caldera
