/*
 * Writes a list of FoundDevice records into a registry hive as device instance keys, driver keys
 * and COM port assignments, and reports whether anything changed. syncFoundDevices first gathers
 * every COM number already taken, from the ComDB bitmap, from PortName values of existing
 * instances and from the SerialComm map. It then writes each device, reusing its PortName or
 * drawing the next free number. Afterwards it marks this origin's missing devices not present,
 * drops their stale SerialComm entries, releases numbers that renumbered ports left behind, and
 * writes ComDB back only when it differs. The origin string keeps one source's sync from touching
 * another source's entries.
 */
#include "platform/devices/hostsync.h"

#include <QRegularExpression>
#include <QSet>

#include "platform/hoststore/devicestore.h"
#include "platform/hoststore/hostkeys.h"

namespace qvn {

namespace {

// The subkey of an instance key that holds the port's PortName.
const QString kParams = QStringLiteral("\\Device Parameters");

QString stringOf(const RegHive& h, const QString& key, const QString& name)
{
    const auto v = h.value(key, name);
    // Values of any other type, or missing values, read as empty.
    return v && (v->type() == RegType::String || v->type() == RegType::ExpandString) ? v->string() : QString();
}

// Device nodes of the kinds this sync manages in the COM name map.
bool managedNode(const QString& node)
{
    // Matches /dev/ttyUSB0, /dev/ttyACM3 or /dev/ttyS1 but not /dev/ttyAMA0; only such nodes are
    // ever pruned from the map.
    static const QRegularExpression re(QStringLiteral("^/dev/tty(USB|ACM|S)[0-9]+$"));
    return re.match(node).hasMatch();
}

QByteArray comDbOf(const RegHive& h)
{
    // A missing or non-binary ComDB reads as empty.
    const auto v = h.value(hostkeys::ComArbiter, QStringLiteral("ComDB"));
    return v && v->type() == RegType::Binary ? v->binary() : QByteArray();
}

// Instance keys: three levels below Enum.
QStringList instanceKeys(const RegHive& h)
{
    QStringList out;
    const QString prefix = hostkeys::Enum + QLatin1Char('\\');
    for (const RegKey& k : h.keys()) {
        // The prefix test ignores case. Enum\USB\VID_x&PID_y\serial has two backslashes after the
        // prefix and is kept; its Device Parameters subkey has three and is not.
        if (k.path.startsWith(prefix, Qt::CaseInsensitive) &&
            QStringView(k.path).mid(prefix.size()).count(QLatin1Char('\\')) == 2)
            out.append(k.path);
    }
    return out;
}

// The friendly name of a port: the description and the port in parentheses,
// or, when a name is there already (renamed by the user), that name with the
// number in its "(COMn)" brought up to date.
QString portFriendlyName(const QString& current, const QString& desc, const QString& port)
{
    // Blank or whitespace-only names are rebuilt, for example "USB Serial Device (COM4)".
    if (current.trimmed().isEmpty())
        return desc + QStringLiteral(" (") + port + QLatin1Char(')');
    static const QRegularExpression re(QStringLiteral("\\(COM[0-9]*\\)"));
    QString name = current;
    const auto m = re.match(name);
    // Only the first "(COMn)" group is replaced, so "Desk link (COM2)" moved to COM5 becomes "Desk
    // link (COM5)"; a name without such a group is kept unchanged.
    if (m.hasMatch())
        name.replace(m.capturedStart(), m.capturedLength(), QLatin1Char('(') + port + QLatin1Char(')'));
    return name;
}

QString driverKeyFor(RegHive& h, const QString& instanceKey, const DeviceClass& cls)
{
    const QString current = stringOf(h, instanceKey, QStringLiteral("Driver"));
    // An existing Driver value under this class's GUID with a non-empty subkey is kept, so
    // re-syncs do not move a device's driver key.
    if (current.startsWith(cls.guid + QLatin1Char('\\'), Qt::CaseInsensitive) &&
        current.size() > cls.guid.size() + 1)
        return current;
    const QStringList taken = h.subKeyNames(hostkeys::Class + QLatin1Char('\\') + cls.guid);
    // Otherwise the first unused four-digit subkey is taken: with 0000 and 0001 present, this
    // returns <guid>\0002.
    for (int n = 0;; ++n) {
        const QString sub = QStringLiteral("%1").arg(n, 4, 10, QLatin1Char('0'));
        if (!taken.contains(sub, Qt::CaseInsensitive))
            return cls.guid + QLatin1Char('\\') + sub;
    }
}

int nextComNumber(const QSet<int>& inUse)
{
    // Prefers one above the highest number in use, so {1, 3} gives 4, not 2, and an empty set
    // gives 1. Gaps are reused only once the top reaches MaxComNumber, and 0 means no number is
    // left.
    int top = 0;
    for (int n : inUse)
        top = std::max(top, n);
    if (top < DeviceStore::MaxComNumber)
        return top + 1;
    for (int n = 1; n <= DeviceStore::MaxComNumber; ++n)
        if (!inUse.contains(n))
            return n;
    return 0;
}

}  // namespace

int comNumberOf(const QString& name)
{
    // " COM7 " and "com7" both give 7. "COM0", numbers above MaxComNumber, more than four digits
    // or any other text give 0, which callers treat as no number.
    static const QRegularExpression re(QStringLiteral("^COM([0-9]{1,4})$"),
                                       QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(name.trimmed());
    if (!m.hasMatch())
        return 0;
    const int n = m.captured(1).toInt();
    return n >= 1 && n <= DeviceStore::MaxComNumber ? n : 0;
}

bool syncFoundDevices(RegHive& h, const QList<FoundDevice>& found, const QString& origin)
{
    // Setting a value the hive already holds changes nothing: a sync over
    // the devices the hive already knows leaves it untouched (and says so).
    const quint64 before = h.changeCount();
    QByteArray comDb = comDbOf(h);
    const QStringList allInstances = instanceKeys(h);

    // Every number in use: reserved in ComDB, held by a device, or mapped.
    QSet<int> inUse;
    // Only the bits the stored ComDB actually has are read, capped at MaxComNumber.
    for (int n = 1; n <= comDb.size() * 8 && n <= DeviceStore::MaxComNumber; ++n)
        if (DeviceStore::comDbBit(comDb, n))
            inUse.insert(n);
    for (const QString& key : allInstances)
        if (int n = comNumberOf(stringOf(h, key + kParams, QStringLiteral("PortName"))))
            inUse.insert(n);
    QList<QPair<QString, QString>> comMap;
    // Only string values enter the map copy; their numbers count as taken even when the node is
    // absent.
    if (const RegKey* k = h.key(hostkeys::SerialComm))
        for (const auto& [node, v] : k->values)
            if (v.type() == RegType::String) {
                comMap.append({node, v.string()});
                if (int n = comNumberOf(v.string()))
                    inUse.insert(n);
            }

    QSet<QString> presentKeys;
    QSet<QString> presentNodes;
    QList<int> maybeFree;  // numbers a renumbered port left behind
    for (const FoundDevice& f : found) {
        const QString key = hostkeys::Enum + QLatin1Char('\\') + f.instanceId;
        // Uppercased so that the later gone-device check ignores case differences in ids.
        presentKeys.insert(key.toUpper());
        h.setValue(key, QStringLiteral("DeviceDesc"), RegValue::makeString(f.deviceDesc));
        h.setValue(key, QStringLiteral("HardwareID"), RegValue::makeMultiString(f.hardwareIds));
        // Mfg is written only when known, so an empty text leaves an older value in place;
        // DeviceType works the same way.
        if (!f.mfg.isEmpty())
            h.setValue(key, QStringLiteral("Mfg"), RegValue::makeString(f.mfg));
        h.setValue(key, QStringLiteral("Class"), RegValue::makeString(f.devClass.name));
        h.setValue(key, QStringLiteral("ClassGUID"), RegValue::makeString(f.devClass.guid));
        // Service is removed rather than left stale when the device has no driver.
        if (!f.service.isEmpty())
            h.setValue(key, QStringLiteral("Service"), RegValue::makeString(f.service));
        else
            h.removeValue(key, QStringLiteral("Service"));
        if (f.deviceType)
            h.setValue(key, QStringLiteral("DeviceType"), RegValue::makeDWord(*f.deviceType));
        h.setValue(key, QStringLiteral("Present"), RegValue::makeDWord(1));
        h.setValue(key, QStringLiteral("DevNodeStatus"), RegValue::makeDWord(f.devNodeStatus()));
        h.setValue(key, QStringLiteral("Problem"), RegValue::makeDWord(f.problem()));
        h.setValue(key, QStringLiteral("Origin"), RegValue::makeString(origin));

        // A started device gets a driver key whose texts are rewritten on each sync. A device that
        // is not started loses its Driver value, while the class subkey that value named is not
        // touched here.
        if (f.started) {
            const QString driver = driverKeyFor(h, key, f.devClass);
            const QString driverKey = hostkeys::Class + QLatin1Char('\\') + driver;
            h.setValue(key, QStringLiteral("Driver"), RegValue::makeString(driver));
            h.setValue(driverKey, QStringLiteral("DriverDesc"), RegValue::makeString(f.deviceDesc));
            h.setValue(driverKey, QStringLiteral("DriverVersion"), RegValue::makeString(f.driverVersion));
            h.setValue(driverKey, QStringLiteral("DriverDate"), RegValue::makeString(f.driverDate));
        } else {
            h.removeValue(key, QStringLiteral("Driver"));
        }

        // Only records with a node, the serial ports, take part in COM numbering.
        if (f.node.isEmpty())
            continue;
        presentNodes.insert(f.node);
        // An existing valid PortName is kept, so a port keeps its number across syncs. Only a port
        // without one draws a new number, which is marked in use at once so the next port in this
        // list cannot get it.
        int n = comNumberOf(stringOf(h, key + kParams, QStringLiteral("PortName")));
        if (n == 0) {
            n = nextComNumber(inUse);
            if (n == 0)
                continue;  // every number taken: the port stays without one
            inUse.insert(n);
        }
        const QString port = QStringLiteral("COM%1").arg(n);
        h.setValue(key + kParams, QStringLiteral("PortName"), RegValue::makeString(port));
        h.setValue(key, QStringLiteral("FriendlyName"),
                   RegValue::makeString(portFriendlyName(stringOf(h, key, QStringLiteral("FriendlyName")),
                                                         f.deviceDesc, port)));
        // If the map had this node under another number, for example COM2 while the port is now
        // COM5, then COM2 becomes a candidate for release at the end.
        for (const auto& [node, name] : comMap)
            if (node == f.node && comNumberOf(name) != n && comNumberOf(name) != 0)
                maybeFree.append(comNumberOf(name));
        h.setValue(hostkeys::SerialComm, f.node, RegValue::makeString(port));
        // This working ComDB copy is written to the hive only at the end.
        DeviceStore::setComDbBit(comDb, n, true);
    }

    // Devices of this origin that are gone stay known, not present.
    for (const QString& key : allInstances) {
        // Matched case-insensitively against presentKeys; only the Present value changes, and the
        // rest of the key stays for when the device returns.
        if (presentKeys.contains(key.toUpper()) ||
            stringOf(h, key, QStringLiteral("Origin")) != origin)
            continue;
        h.setValue(key, QStringLiteral("Present"), RegValue::makeDWord(0));
    }
    // Nodes of this origin's ports that are gone leave the map; a name the
    // host holds for a device of another origin (a fixture) stays.
    QSet<int> ownNumbers;
    // Built from the instance keys that existed before this sync, read after the updates above.
    for (const QString& key : allInstances)
        if (stringOf(h, key, QStringLiteral("Origin")) == origin)
            if (int n = comNumberOf(stringOf(h, key + kParams, QStringLiteral("PortName"))))
                ownNumbers.insert(n);
    for (const auto& [node, name] : comMap)
        if (managedNode(node) && !presentNodes.contains(node) && ownNumbers.contains(comNumberOf(name)))
            h.removeValue(hostkeys::SerialComm, node);

    // A number a renumbered port left is free again unless something holds it.
    if (!maybeFree.isEmpty()) {
        // held is read afresh from the hive after the writes and removals above, so it includes
        // new ports and leaves out pruned map entries.
        QSet<int> held;
        for (const QString& key : instanceKeys(h))
            if (int n = comNumberOf(stringOf(h, key + kParams, QStringLiteral("PortName"))))
                held.insert(n);
        if (const RegKey* k = h.key(hostkeys::SerialComm))
            for (const auto& [node, v] : k->values)
                if (int n = comNumberOf(v.string()))
                    held.insert(n);
        for (int n : maybeFree)
            if (!held.contains(n))
                DeviceStore::setComDbBit(comDb, n, false);
    }
    // The hive is written only when the bitmap changed and is non-empty.
    if (comDb != comDbOf(h) && !comDb.isEmpty())
        h.setValue(hostkeys::ComArbiter, QStringLiteral("ComDB"), RegValue::makeBinary(comDb));
    // Any value that actually changed, was added or was removed since the start makes this true.
    return h.changeCount() != before;
}

}  // namespace qvn
