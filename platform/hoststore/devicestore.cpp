/*
 * Answers device, property and COM-port queries from the HKLM hive of the host's registry store,
 * and writes changes back to it. Reads go through machine(), which serves one snapshot taken at
 * beginWalk (or at the first read) until the next walk. Each read in a walk therefore sees the
 * same state. Writes go through writeMachine, which runs a change inside one registry update and,
 * when it succeeds, runs it again on the snapshot so the walk sees it. Sources added with
 * addSource write into the registry before each walk's snapshot is taken. The COM name map and
 * ComDB take a fresh snapshot on every call.
 */
#include "platform/hoststore/devicestore.h"
#include "platform/hoststore/hostkeys.h"
#include "platform/hoststore/hoststore.h"

namespace qvn {

namespace {

// Values of our own under an instance key.
const QString kPresent = QStringLiteral("Present");
const QString kProblem = QStringLiteral("Problem");
const QString kDevNodeStatus = QStringLiteral("DevNodeStatus");
const QString kRestartCount = QStringLiteral("RestartCount");

// The usual id is returned untouched; otherwise leading, trailing and doubled backslashes are
// dropped, e.g. "\USB\\VID\" becomes "USB\VID".
QString cleanId(const QString& id)
{
    if (!id.startsWith(QLatin1Char('\\')) && !id.endsWith(QLatin1Char('\\')) &&
        !id.contains(QLatin1String("\\\\")))
        return id;
    return id.split(QLatin1Char('\\'), Qt::SkipEmptyParts).join(QLatin1Char('\\'));
}

QString instanceKey(const QString& id)
{
    // Hive-relative, with no "HKLM\" root, because machine() and the hives passed to writes are
    // HKLM itself.
    return hostkeys::Enum + QLatin1Char('\\') + cleanId(id);
}

// A missing value and a value of another type both give nullopt, so the callers' value_or defaults
// also cover wrongly typed data.
std::optional<quint32> dwordOf(const RegKey& k, const QString& name)
{
    const RegValue* v = k.find(name);
    if (!v || v->type() != RegType::DWord)
        return std::nullopt;
    return v->dword();
}

// Any number not listed gives nullptr, which property() turns into nullopt.
const char* propertyValueName(quint32 prop)
{
    switch (prop) {
    case spdrp::DeviceDesc:
        return "DeviceDesc";
    case spdrp::HardwareId:
        return "HardwareID";
    case spdrp::CompatibleIds:
        return "CompatibleIDs";
    case spdrp::Service:
        return "Service";
    case spdrp::Class:
        return "Class";
    case spdrp::ClassGuid:
        return "ClassGUID";
    case spdrp::Driver:
        return "Driver";
    case spdrp::Mfg:
        return "Mfg";
    case spdrp::FriendlyName:
        return "FriendlyName";
    case spdrp::DeviceType:
        return "DeviceType";
    default:
        return nullptr;
    }
}

std::optional<QString> stringOf(const std::optional<RegValue>& v)
{
    if (!v || (v->type() != RegType::String && v->type() != RegType::ExpandString))
        return std::nullopt;
    return v->string();
}

// Trims first and then strips the four-character "\\.\" prefix, so " \\.\COM10" gives "COM10".
QString bareComName(const QString& name)
{
    QString n = name.trimmed();
    if (n.startsWith(QLatin1String("\\\\.\\")))
        n = n.mid(4);
    return n;
}

}  // namespace

DeviceStore::DeviceStore(HostStore& host) : host_(host) {}

void DeviceStore::addSource(DeviceSource* source)
{
    // Null and repeated sources are ignored, so each source syncs once per walk, in the order it
    // was added.
    if (source && !sources_.contains(source))
        sources_.append(source);
}

void DeviceStore::rescanSources()
{
    for (DeviceSource* s : sources_)
        s->rescan();
}

void DeviceStore::syncSources()
{
    for (DeviceSource* s : sources_)
        s->sync(host_);
}

void DeviceStore::beginWalk()
{
    // Sync comes first so the snapshot holds what the sources have just written.
    syncSources();
    snapshot_ = host_.registry().snapshot(QStringLiteral("HKLM"));
    haveSnapshot_ = true;
}

const RegHive& DeviceStore::machine() const
{
    // The snapshot members are mutable so const reads can take one. It is reused until the next
    // beginWalk, so registry changes made outside this store stay unseen until then.
    if (!haveSnapshot_) {
        snapshot_ = host_.registry().snapshot(QStringLiteral("HKLM"));
        haveSnapshot_ = true;
    }
    return snapshot_;
}

namespace {
// Instance ids are the keys three levels below Enum
// (<enumerator>\<device>\<instance>), in file order.
template <typename Pred>
QStringList instanceIds(const RegHive& hive, Pred keep)
{
    QStringList out;
    const QString prefix = hostkeys::Enum + QLatin1Char('\\');
    for (const RegKey& k : hive.keys()) {
        if (!k.path.startsWith(prefix, Qt::CaseInsensitive))
            continue;
        // With the prefix removed, exactly two backslashes means three components, e.g.
        // "USB\VID_10C4&PID_EA60\0001"; deeper keys such as "...\0001\Device Parameters" are
        // skipped.
        const QStringView rest = QStringView(k.path).mid(prefix.size());
        if (rest.count(QLatin1Char('\\')) != 2)
            continue;
        if (keep(k))
            out.append(rest.toString());
    }
    return out;
}
}  // namespace

QStringList DeviceStore::presentDevices() const
{
    return instanceIds(machine(), [](const RegKey& k) {
        // An absent or non-dword "Present" counts as 0, which means not present.
        return dwordOf(k, kPresent).value_or(0) == 1;
    });
}

QStringList DeviceStore::allDevices() const
{
    return instanceIds(machine(), [](const RegKey&) { return true; });
}

std::optional<QByteArray> DeviceStore::property(const QString& instanceId, quint32 prop) const
{
    const char* name = propertyValueName(prop);
    if (!name)
        return std::nullopt;
    const RegKey* k = machine().key(instanceKey(instanceId));
    if (!k)
        return std::nullopt;
    const RegValue* v = k->find(QString::fromLatin1(name));
    if (!v)
        return std::nullopt;
    // The raw bytes are returned whatever the value's type; only the name lookup depends on prop.
    return v->rawData();
}

std::optional<QString> DeviceStore::deviceKeyString(const QString& instanceId,
                                                    const QString& name) const
{
    return stringOf(
        machine().value(instanceKey(instanceId) + QLatin1Char('\\') + hostkeys::DeviceParameters, name));
}

std::optional<QString> DeviceStore::driverKeyString(const QString& instanceId,
                                                    const QString& name) const
{
    const std::optional<QString> driver =
        stringOf(machine().value(instanceKey(instanceId), QStringLiteral("Driver")));
    // The Driver value names a subkey of Class; a value that is empty after cleaning (e.g. "\")
    // gives nullopt rather than reading the Class key itself.
    if (!driver || cleanId(*driver).isEmpty())
        return std::nullopt;
    return stringOf(machine().value(hostkeys::Class + QLatin1Char('\\') + cleanId(*driver), name));
}

std::optional<DevNodeStatus> DeviceStore::status(const QString& instanceId) const
{
    const RegKey* k = machine().key(instanceKey(instanceId));
    // A device that is not present fails the status call the same way as an unknown one.
    if (!k || dwordOf(*k, kPresent).value_or(0) != 1)
        return std::nullopt;
    DevNodeStatus st;
    st.problem = dwordOf(*k, kProblem).value_or(0);
    if (st.problem == 0xFFFFFFFFu)
        return std::nullopt;
    // A device written without status flags gets those of a started device,
    // or of one with a problem when it has a problem code.
    const quint32 usual = dn::Disableable | dn::Removable;
    // With no stored flags, problem 0 gives 0x6000|0x2|0x8 = 0x600A, and problem 28 gives
    // 0x6000|0x400 = 0x6400.
    st.status = dwordOf(*k, kDevNodeStatus)
                    .value_or(st.problem == 0 ? usual | dn::DriverLoaded | dn::Started
                                              : usual | dn::HasProblem);
    return st;
}

int DeviceStore::writeMachine(const std::function<int(RegHive&)>& change)
{
    int result = winerr::Success;
    // The change's own code is captured through the lambda, while rc is the update's code (e.g. 5
    // on a read-only host), which takes precedence.
    const int rc =
        host_.registry().update(QStringLiteral("HKLM"), [&](RegHive& h) { result = change(h); });
    if (rc != winerr::Success)
        return rc;
    // The change runs a second time on the snapshot, and that run's return value is ignored. Any
    // value the change computes is therefore read again from the snapshot's own data.
    if (result == winerr::Success && haveSnapshot_)
        change(snapshot_);
    return result;
}

int DeviceStore::setDeviceKeyString(const QString& instanceId, const QString& name,
                                    const QString& value)
{
    const QString key = instanceKey(instanceId);
    return writeMachine([&](RegHive& h) {
        // Checked first because setValue creates missing keys, so writing for an unknown device
        // would otherwise create its instance key.
        if (!h.key(key))
            return winerr::FileNotFound;
        // The "Device Parameters" subkey is created when missing.
        h.setValue(key + QLatin1Char('\\') + hostkeys::DeviceParameters, name, RegValue::makeString(value));
        return winerr::Success;
    });
}

int DeviceStore::setFriendlyName(const QString& instanceId, const QString& name)
{
    const QString key = instanceKey(instanceId);
    return writeMachine([&](RegHive& h) {
        if (!h.key(key))
            return winerr::FileNotFound;
        h.setValue(key, QStringLiteral("FriendlyName"), RegValue::makeString(name));
        return winerr::Success;
    });
}

int DeviceStore::restartDevice(const QString& instanceId)
{
    const QString key = instanceKey(instanceId);
    return writeMachine([&](RegHive& h) {
        const RegKey* k = h.key(key);
        if (!k)
            return winerr::FileNotFound;
        // A missing count is written as 1, and a stored 2 becomes 3.
        const quint32 count = dwordOf(*k, kRestartCount).value_or(0);
        h.setValue(key, QStringLiteral("RestartCount"), RegValue::makeDWord(count + 1));
        return winerr::Success;
    });
}

QList<QPair<QString, QString>> DeviceStore::comNameList() const
{
    QList<QPair<QString, QString>> out;
    // Reads the registry as it is now rather than machine(), so changes made during a walk show
    // here; only REG_SZ entries are kept.
    const RegHive hive = host_.registry().snapshot(QStringLiteral("HKLM"));
    const RegKey* k = hive.key(hostkeys::SerialComm);
    if (!k)
        return out;
    for (const auto& [node, v] : k->values) {
        if (v.type() == RegType::String)
            out.append({node, v.string()});
    }
    return out;
}

QMap<QString, QString> DeviceStore::comNameMap() const
{
    QMap<QString, QString> out;
    // If two entries share a node, the later one replaces the earlier.
    for (const auto& [node, name] : comNameList())
        out.insert(node, name);
    return out;
}

QString DeviceStore::nodeForComName(const QString& comName) const
{
    const QString wanted = bareComName(comName);
    // An empty or prefix-only name never matches anything.
    if (wanted.isEmpty())
        return {};
    for (const auto& [node, name] : comNameList()) {
        // Stored names are trimmed too, so "com3" matches " COM3 "; the first match in key order
        // wins.
        if (name.trimmed().compare(wanted, Qt::CaseInsensitive) == 0)
            return node;
    }
    return {};
}

int DeviceStore::setComName(const QString& node, const QString& comName)
{
    // An empty name would address the key's default value, so it is refused.
    if (node.isEmpty())
        return winerr::InvalidParameter;
    return writeMachine([&](RegHive& h) {
        // setValue creates the SERIALCOMM key when missing and does nothing when the value is
        // already equal.
        h.setValue(hostkeys::SerialComm, node, RegValue::makeString(comName));
        return winerr::Success;
    });
}

int DeviceStore::removeComName(const QString& node)
{
    return writeMachine([&](RegHive& h) {
        // A missing key or a missing value both give FileNotFound.
        return h.removeValue(hostkeys::SerialComm, node) ? winerr::Success : winerr::FileNotFound;
    });
}

QByteArray DeviceStore::comDb() const
{
    const std::optional<RegValue> v =
        host_.registry().snapshot(QStringLiteral("HKLM")).value(hostkeys::ComArbiter, QStringLiteral("ComDB"));
    // A non-binary ComDB reads as empty, the same as an absent one.
    if (!v || v->type() != RegType::Binary)
        return {};
    return v->binary();
}

void DeviceStore::setComDbBit(QByteArray& bits, int number, bool on)
{
    // For COM10: byte 9/8 = 1, bit 9%8 = 1, mask 0x02. COM300 needs byte 37, so the array grows to
    // 38 bytes.
    const int byte = (number - 1) / 8;
    const int needed = std::max(hostkeys::MinComDbBytes, byte + 1);
    if (bits.size() < needed)
        bits.append(QByteArray(needed - bits.size(), '\0'));
    const quint8 mask = quint8(1u << ((number - 1) % 8));
    bits[byte] = char(on ? quint8(bits[byte]) | mask : quint8(bits[byte]) & ~mask);
}

bool DeviceStore::comDbBit(const QByteArray& bits, int number)
{
    // With no bytes beyond the array, a short or empty ComDB reads as all numbers free.
    if (number < 1)
        return false;
    const int byte = (number - 1) / 8;
    if (byte >= bits.size())
        return false;
    return (quint8(bits[byte]) >> ((number - 1) % 8)) & 1;
}

int DeviceStore::setComDb(const QByteArray& bits)
{
    // Pads up to MinComDbBytes but never shortens a longer bitmap.
    QByteArray padded = bits;
    if (padded.size() < hostkeys::MinComDbBytes)
        padded.append(QByteArray(hostkeys::MinComDbBytes - padded.size(), '\0'));
    return writeMachine([&](RegHive& h) {
        h.setValue(hostkeys::ComArbiter, QStringLiteral("ComDB"), RegValue::makeBinary(padded));
        return winerr::Success;
    });
}

namespace {
int changeComBit(RegHive& h, int number, bool set)
{
    const std::optional<RegValue> v = h.value(hostkeys::ComArbiter, QStringLiteral("ComDB"));
    // Reads ComDB from whichever hive it is given, so the registry run and the snapshot run each
    // flip the bit in their own copy; a missing bitmap starts empty and grows.
    QByteArray bits = v && v->type() == RegType::Binary ? v->binary() : QByteArray();
    DeviceStore::setComDbBit(bits, number, set);
    h.setValue(hostkeys::ComArbiter, QStringLiteral("ComDB"), RegValue::makeBinary(bits));
    return winerr::Success;
}
}  // namespace

int DeviceStore::claimComNumber(int number)
{
    // The range is checked here because setComDbBit assumes number is at least 1.
    if (number < 1 || number > MaxComNumber)
        return winerr::InvalidParameter;
    return writeMachine([&](RegHive& h) { return changeComBit(h, number, true); });
}

int DeviceStore::releaseComNumber(int number)
{
    if (number < 1 || number > MaxComNumber)
        return winerr::InvalidParameter;
    return writeMachine([&](RegHive& h) { return changeComBit(h, number, false); });
}

}  // namespace qvn
