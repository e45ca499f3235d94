/*
 * Walks the store's present devices, giving each a DeviceWalk numbered from 1 and reading its
 * name, driver entries and port name through the shared property readers. Devices with no status,
 * a problem value of 0xFFFF or more, or no property read are skipped. A port name containing "COM"
 * goes to matching only when the id has a VID_ part without STORAGE and parses to the wanted vid
 * and pid; every other such port goes to other.
 */
#include "tools/hushbox/comports.h"

#include "common/devicemanager.h"
#include "common/folders.h"
#include "platform/hoststore/devicestore.h"

namespace qvn::hushbox {

namespace {
constexpr int IdBuffer = 255;
}

void EnumerateComPorts(DeviceStore& store, quint16 vid, quint16 pid, QStringList& matching,
                       QStringList& other)
{
    store.beginWalk();
    const QStringList devices = store.presentDevices();
    quint32 devInst = 0;
    for (const QString& fullId : devices) {
        DeviceWalk walk;
        walk.store = &store;
        walk.devInst = ++devInst;
        walk.instanceId = fullId;
        // The id as the walk's buffer holds it.
        const QString id = fullId.left(IdBuffer - 1);

        walk.PropertyRead = false;
        QString name = ReadDeviceProperty(walk, spdrp::FriendlyName);
        if (name == QLatin1String(" "))
            name = ReadDeviceProperty(walk, spdrp::DeviceDesc);
        // Read as the inventory's walk reads them; not used here.
        ReadDeviceRegString(walk, QStringLiteral("DriverVersion"), false);
        ReadDeviceRegString(walk, QStringLiteral("DriverDate"), false);
        ReadDeviceProperty(walk, spdrp::DeviceType);

        const QString port = ReadDeviceRegString(walk, QStringLiteral("PortName"), true);
        const std::optional<DevNodeStatus> st = store.status(fullId);
        const quint32 problem = st ? st->problem : 0xFFFFu;
        DebugPrint(port + QStringLiteral(">>") + name + QStringLiteral(">>") + id);
        // A device with no status gets the problem value 0xFFFF and so is skipped here too.
        if (problem >= 0xFFFFu || !walk.PropertyRead)
            continue;

        const bool isCom = port.contains(QLatin1String("COM"));
        if (id.contains(QLatin1String("STORAGE")) || !id.contains(QLatin1String("VID_"))) {
            if (isCom)
                other.append(port);
            continue;
        }
        DebugPrint(port + QStringLiteral("::") + id);
        quint16 v = 0, p = 0;
        // ParseVidPid fills v and p from the shortened id, so the match is made on the part of the
        // id that fits the buffer.
        ParseVidPid(id, v, p);
        if (isCom)
            (v == vid && p == pid ? matching : other).append(port);
    }
}

}  // namespace qvn::hushbox
