/*
 * Fills a table of the devices the device store lists and answers first-match look-ups by VID and
 * PID or by name. EnumerateDevices walks each id through one shared DeviceWalk, reading the name,
 * hardware id, driver version and date. find copies the hardware id and returns the version part
 * of VerDate.
 */
#include "installer/knowndevices.h"

#include "common/devicemanager.h"
#include "installer/driverlist.h"
#include "platform/hoststore/devicestore.h"

namespace qvn::setwright {

void KnownDeviceTable::EnumerateDevices(DeviceStore& store)
{
    KnownDevices.clear();
    store.beginWalk();
    DeviceWalk walk;
    walk.store = &store;
    const QStringList ids = store.allDevices();
    for (const QString& id : ids) {
        walk.instanceId = id;
        // Cleared for each device before any of its properties are read.
        walk.PropertyRead = false;
        QString name = ReadDeviceProperty(walk, 12);
        // A name of a single blank is replaced by property 0.
        if (name == QLatin1String(" "))
            name = ReadDeviceProperty(walk, 0);
        const QString version = ReadDeviceRegString(walk, QStringLiteral("DriverVersion"), false);
        const QString date = ReadDeviceRegString(walk, QStringLiteral("DriverDate"), false);

        KnownDevice e;
        e.Name = name;
        e.HardwareId = ReadDeviceProperty(walk, 1);
        e.VerDate = version + QStringLiteral("  ") + date;
        // The virtual serial port kit's devices are found by name.
        if (!name.startsWith(QLatin1String("Fab"))) {
            if (id.contains(QLatin1String("STORAGE")) || !id.contains(QLatin1String("VID_")))
                continue;
            ParseVidPid(id, e.VID, e.PID);
        }
        // The cap is checked before the append, so at most MaxKnownDevices entries are kept and
        // the trace is written once.
        if (KnownDevices.size() >= MaxKnownDevices) {
            trace(QStringLiteral("More than %1 devices; the rest are not listed").arg(MaxKnownDevices));
            break;
        }
        KnownDevices.append(e);
    }
}

template <typename Match>
void KnownDeviceTable::find(Match match, QString& HardwareId, QString& Version) const
{
    Version.clear();
    for (const KnownDevice& e : KnownDevices) {
        if (!match(e))
            continue;
        HardwareId = e.HardwareId;
        // VerDate holds the version, two blanks and the date, so the version is everything before
        // the first blank. An empty DriverVersion therefore yields an empty Version even when a
        // device matches.
        const int blank = e.VerDate.indexOf(' ');
        Version = blank < 0 ? e.VerDate : e.VerDate.left(blank);
        return;
    }
}

void KnownDeviceTable::FindByVidPid(quint16 vid, quint16 pid, QString& HardwareId,
                                    QString& Version) const
{
    find([&](const KnownDevice& e) { return e.VID == vid && e.PID == pid; }, HardwareId, Version);
}

void KnownDeviceTable::FindByName(const QString& name, QString& HardwareId, QString& Version) const
{
    find([&](const KnownDevice& e) { return e.Name == name; }, HardwareId, Version);
}

}  // namespace qvn::setwright
