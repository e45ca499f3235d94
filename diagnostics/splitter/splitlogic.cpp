/*
 * Holds the splitter's pure helpers and its host lookups. Status texts, uptime formatting and
 * port-name parsing serve the frames. The functions that read the host's device map and device
 * walk tell which COM ports exist and which belong to a known interface, by vendor and product
 * number and the port name's place in a device's friendly name. DistinctChoices keeps the radio,
 * PTT and DTR selections apart. Settings live per frame tag in one ini file; the split-on-start
 * flag is written on its own.
 */
#include "diagnostics/splitter/splitlogic.h"

#include <QFileInfo>

#include "common/qvnconstants.h"
#include "common/sysinfo.h"
#include "common/folders.h"
#include "platform/files/savefile.h"
#include "platform/hoststore/devicestore.h"
#include "platform/hoststore/hoststore.h"
#include "platform/inifile/inifile.h"

namespace qvn::caldera {

QString PortStateText(int state)
{
    // States 0–7 give coloured HTML labels; any other state gives an empty string.
    switch (state) {
    case 0: return QStringLiteral("<html><body bgcolor=\"#00d4d9\">Disconnected</body></html>");
    case 1: return QStringLiteral("<html><body bgcolor=\"#3fc93f\">Connected</body></html>");
    case 2: return QStringLiteral("<html><body bgcolor=\"#f42744\">No Linkvaro</body></html>");
    case 3: return QStringLiteral("<html><body bgcolor=\"#fbf817\">Connecting...</body></html>");
    case 4: return QStringLiteral("<html><body bgcolor=\"#fbf817\">Disconnecting...</body></html>");
    case 5: return QStringLiteral("<html><body bgcolor=\"#f42744\">Connect failed</body></html>");
    case 6: return QStringLiteral("<html><body bgcolor=\"#f42744\">Disconnect failed</body></html>");
    case 7: return QStringLiteral("<html><body bgcolor=\"#f42744\">Failed to load drivers</body></html>");
    default: return {};
    }
}

QString FormatUptime(int hours, int minutes, int seconds)
{
    // Hours are padded with blanks to three places and the rest with zeros to two, e.g. 5, 3, 9
    // gives "  5:03:09".
    return QStringLiteral("%1:%2:%3")
        .arg(uint(hours), 3, 10, QLatin1Char(' '))
        .arg(uint(minutes), 2, 10, QLatin1Char('0'))
        .arg(uint(seconds), 2, 10, QLatin1Char('0'));
}

void Uptime::tick()
{
    // Seconds 59 becomes 60, which rolls to 0 and bumps the minutes; the minutes then roll the
    // same way into hours.
    if (++seconds > 59) {
        ++minutes;
        seconds = 0;
    }
    if (minutes > 59) {
        ++hours;
        minutes = 0;
    }
}

// Joins every digit in the name, wherever it stands: "COM12" gives 12, "COM1 (2)" also gives 12,
// and a name with no digits gives 0.
int PortNumberOf(const QString& name)
{
    int n = 0;
    for (QChar c : name)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            n = n * 10 + (c.unicode() - '0');
    return n;
}

bool PortNameDelimited(const QString& friendlyName, const QString& port)
{
    // Only the first occurrence is tested: in "(COM31)" the port "COM3" is found at 1, but '1'
    // follows it instead of ')', so the result is false.
    const qsizetype at = friendlyName.indexOf(port);
    if (at < 0 || port.isEmpty())
        return false;
    const qsizetype end = at + port.size();
    const bool before = at == 0 || friendlyName.at(at - 1) == QLatin1Char('(');
    const bool after = end == friendlyName.size() || friendlyName.at(end) == QLatin1Char(')');
    return before && after;
}

QStringList SerialCommNames(const HostStore& host)
{
    QStringList names;
    // Only string and expandable-string values of the SERIALCOMM key are taken; a missing key
    // gives an empty list.
    const auto snapshot = host.registry().snapshot(QStringLiteral("HKLM"));
    const RegKey* key = snapshot.key(QStringLiteral("HARDWARE\\DEVICEMAP\\SERIALCOMM"));
    if (!key)
        return names;
    for (const auto& v : key->values)
        if (v.second.type() == RegType::String || v.second.type() == RegType::ExpandString)
            names << v.second.string();
    return names;
}

bool COMActive(const HostStore& host, const QString& name)
{
    // Case is ignored, so "com5" matches "COM5".
    return SerialCommNames(host).contains(name, Qt::CaseInsensitive);
}

namespace {

// The interfaces' vendor and product numbers, in the order they are tried.
struct InterfaceRow {
    quint16 vid, pid;
};
constexpr InterfaceRow kInterfaceRows[] = {
    {QVN_VENDOR_ID, 0x0003},                // Linkvaro-Vexlo, rig-control port
    {SILABS_VENDOR_ID, QVN_PRODUCT_ID_A},   // Linkvaro
    {SILABS_VENDOR_ID, QVN_PRODUCT_ID_C},   // Cablune
    {FTDI_VENDOR_ID, QVN_PRODUCT_ID_K},     // Linkvaro Pairo
    {QVN_VENDOR_ID, QVN_PID_VANTOR},        // Linkvaro-Vantor
};

QString idText(const char* what, quint16 number)
{
    // Four uppercase hex digits, zero-padded: "PID_" and 0x0003 give "PID_0003".
    return QLatin1String(what) + QStringLiteral("%1").arg(number, 4, 16, QLatin1Char('0')).toUpper();
}

// A device of the walk that may carry a port: its status call succeeds with
// flags set. Its friendly name as an 8-bit read of at most 255 bytes gives it.
bool readPortDevice(const DeviceStore& devices, const QString& id, QString* friendly)
{
    QByteArray raw = devices.property(id, spdrp::FriendlyName).value_or(QByteArray()).left(255);
    if (const qsizetype zero = raw.indexOf('\0'); zero >= 0)
        raw.truncate(zero);
    *friendly = decodeSettingsText(raw);
    const auto status = devices.status(id);
    return status && status->status != 0;
}

bool idMatches(const QString& id, const QString& vidText, const QString& pidText)
{
    // Any id containing "STORAGE" is rejected, whatever its numbers.
    return !id.contains(QLatin1String("STORAGE")) && id.contains(QLatin1String("VID_")) &&
           id.contains(vidText) && id.contains(pidText);
}

}  // namespace

// skip passes over that many matching devices: 0 is satisfied by the first match, 1 needs a
// second.
bool FindPortDevice(HostStore& host, quint16 vid, quint16 pid, const QString& port, int skip)
{
    DeviceStore& devices = host.devices();
    devices.beginWalk();
    const QString vidText = idText("VID_", vid);
    const QString pidText = idText("PID_", pid);
    for (const QString& id : devices.presentDevices()) {
        QString friendly;
        if (!readPortDevice(devices, id, &friendly) || !idMatches(id, vidText, pidText))
            continue;
        if (!PortNameDelimited(friendly, port))
            continue;
        if (skip == 0)
            return true;
        --skip;
    }
    return false;
}

bool IsInterfacePort(HostStore& host, const QString& name)
{
    return InterfacePorts(host).contains(name);
}

InterfacePorts::InterfacePorts(HostStore& host)
{
    DeviceStore& devices = host.devices();
    devices.beginWalk();
    // Built once here, so the device loop only compares strings.
    QString ids[std::size(kInterfaceRows)][2];  // "VID_xxxx", "PID_xxxx" of each row
    for (qsizetype r = 0; r < qsizetype(std::size(kInterfaceRows)); ++r) {
        ids[r][0] = idText("VID_", kInterfaceRows[r].vid);
        ids[r][1] = idText("PID_", kInterfaceRows[r].pid);
    }
    for (const QString& id : devices.presentDevices()) {
        QString friendly;
        if (!readPortDevice(devices, id, &friendly))
            continue;
        bool ofAnInterface = false;
        for (const auto& row : ids)
            ofAnInterface = ofAnInterface || idMatches(id, row[0], row[1]);
        if (!ofAnInterface)
            continue;
        // The names PortNameDelimited accepts in this friendly name: each
        // starts the name or follows a "(", ends it or stands before a ")",
        // and stands there first.
        QList<qsizetype> starts{0}, ends;
        for (qsizetype i = 0; i < friendly.size(); ++i) {
            if (friendly[i] == QLatin1Char('('))
                starts << i + 1;
            else if (friendly[i] == QLatin1Char(')'))
                ends << i;
        }
        ends << friendly.size();
        // Beyond 16 start/end pairs the friendly name is kept whole and tested in contains
        // instead.
        if (starts.size() * ends.size() > 16) {
            scanned_ << friendly;
            continue;
        }
        for (const qsizetype s : starts) {
            for (const qsizetype e : ends) {
                if (e <= s)
                    continue;
                const QString name = friendly.mid(s, e - s);
                // Requiring the first occurrence matches PortNameDelimited, which looks only at
                // the first match.
                if (friendly.indexOf(name) == s)
                    names_.insert(name);
            }
        }
    }
}

// Looks up the precomputed names first, then tests the friendly names kept whole.
bool InterfacePorts::contains(const QString& name) const
{
    if (names_.contains(name))
        return true;
    for (const QString& friendly : scanned_)
        if (PortNameDelimited(friendly, name))
            return true;
    return false;
}

VirtualChoice DistinctChoices(const QStringList& virtualPorts, const QString& radio,
                              const QString& ptt, const QString& dtr, bool split)
{
    VirtualChoice c;
    // Each list is the virtual ports less the other choices, and a choice survives only if it is
    // still in its list. E.g. ports COM10, COM11, COM12 with radio COM10, PTT COM11 and no split
    // give radio items {COM10, COM12}, PTT items {COM11, COM12} and DTR COM12.
    c.radioItems = c.pttItems = c.dtrItems = virtualPorts;
    c.radioItems.removeAll(ptt);
    if (split)
        c.radioItems.removeAll(dtr);
    if (c.radioItems.contains(radio))
        c.radio = radio;
    c.pttItems.removeAll(radio);
    if (split)
        c.pttItems.removeAll(dtr);
    if (c.pttItems.contains(ptt))
        c.ptt = ptt;
    if (split) {
        c.dtrItems.removeAll(radio);
        c.dtrItems.removeAll(ptt);
        if (c.dtrItems.contains(dtr))
            c.dtr = dtr;
    } else {
        // Without a split the DTR list stays the full list, and DTR is the first port that is
        // neither radio nor PTT, or empty if there is none.
        for (const QString& n : virtualPorts) {
            if (n != radio && n != ptt) {
                c.dtr = n;
                break;
            }
        }
    }
    return c;
}

QString PortsInUseText(const QStringList& busy)
{
    QString text;
    for (const QString& n : busy)
        text += n + QStringLiteral(", ");
    if (text.endsWith(QLatin1String(", ")))
        text.remove(text.size() - 2, 1);  // the comma goes, the blank stays
    // E.g. COM5 and COM7 give "COM5, COM7 are currently being used by other software."; a single
    // port gets "is".
    text += text.contains(QLatin1Char(','))
                ? QStringLiteral("are currently being used by other software.")
                : QStringLiteral("is currently being used by other software.");
    return text;
}

QString SplitterDriverPath(const HostStore& host)
{
    // Only version 7 and later on a host that is not 64-bit use "sysnative"; every other case uses
    // "system32".
    if (GetWindowsMajorVersion(host) >= 7) {
        if (!host.is64Bit())
            return host.windowsFolder() + QStringLiteral("sysnative/drivers/ftvspc.sys");
        // "sysnative" is the system32 folder as a 32-bit program sees it.
        return host.windowsFolder() + QStringLiteral("system32/drivers/ftvspc.sys");
    }
    return host.windowsFolder() + QStringLiteral("system32/drivers/ftvspc.sys");
}

bool SplitterDriverPresent(const HostStore& host)
{
    return QFileInfo::exists(SplitterDriverPath(host));
}

QString SplitSettingsFile()
{
    return GetMakerDataFolder() + QStringLiteral("lvsplit.ini");
}

QString SplitSection(int tag)
{
    // Tag 2 uses "ports2"; any other tag shares "ports".
    return tag == 2 ? QStringLiteral("ports2") : QStringLiteral("ports");
}

SavedSplit ReadSplitSettings(int tag)
{
    const IniFile ini(SplitSettingsFile());
    const QString s = SplitSection(tag);
    SavedSplit r;
    r.linkvaro = ini.readString(s, QStringLiteral("linkvaro"), QString());
    r.ptt = ini.readString(s, QStringLiteral("ptt"), QString());
    r.radio = ini.readString(s, QStringLiteral("radio"), QString());
    r.dtr = ini.readString(s, QStringLiteral("dtr"), QString());
    r.splitDtr = ini.readBool(s, QStringLiteral("splitdtr"), false);
    // Missing keys give empty names, splitdtr false and splitOnStart true.
    r.splitOnStart = ini.readBool(s, QStringLiteral("splitOnStart"), true);
    return r;
}

bool WriteSplitSettings(int tag, const SavedSplit& v, QString* error)
{
    IniFile ini(SplitSettingsFile());
    const QString s = SplitSection(tag);
    // splitOnStart is not part of this batch; WriteSplitOnStart writes it alone.
    if (ini.apply(IniFile::Batch()
                      .writeString(s, QStringLiteral("linkvaro"), v.linkvaro)
                      .writeString(s, QStringLiteral("ptt"), v.ptt)
                      .writeString(s, QStringLiteral("radio"), v.radio)
                      .writeString(s, QStringLiteral("dtr"), v.dtr)
                      .writeBool(s, QStringLiteral("splitdtr"), v.splitDtr)))
        return true;
    // The error text is filled in only when a pointer is given.
    if (error)
        *error = ini.errorString();
    return false;
}

bool WriteSplitOnStart(int tag, bool on, QString* error)
{
    IniFile ini(SplitSettingsFile());
    if (ini.writeBool(SplitSection(tag), QStringLiteral("splitOnStart"), on))
        return true;
    if (error)
        *error = ini.errorString();
    return false;
}

}  // namespace qvn::caldera
