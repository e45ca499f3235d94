/*
 * Orders the global device table for listing and turns a device's devnode problem code and status
 * bits into text. CompareDevices ranks entries by tag group and then by COM number or name, and
 * SortDevices uses it to bubble-sort DeviceTable in place over the 1-based range 1 to DeviceCount.
 * DeviceDetailLines assembles the detail text for one entry. It uses ProblemCodeText, and it
 * splits the '|'-joined string from StatusFlagsText back into one indented line per set flag.
 */
#include "diagnostics/devsort.h"

#include <array>
#include <utility>

#include "common/devicemanager.h"

namespace qvn::caldera {

namespace {

struct FlagName {
    quint32 mask;
    const char* name;
};

// The devnode status bits, in ascending order.
constexpr std::array<FlagName, 32> DevNodeFlagNames{{
    {0x00000001, "Was enumerated by ROOT"},
    {0x00000002, "Has Register_Device_Driver"},
    {0x00000004, "Has Register_Enumerator"},
    {0x00000008, "Is currently configured"},
    {0x00000010, "Manually installed"},
    {0x00000020, "May need reenumeration"},
    {0x00000040, "Has received a config"},
    {0x00000080, "Enum generates hardware ID"},
    {0x00000100, "Lied about can reconfig once"},
    {0x00000200, "Not CM_Create_DevInst lately"},
    {0x00000400, "Need device installer"},
    {0x00000800, "Is filtered"},
    {0x00001000, "Has been moved"},
    {0x00002000, "Can be rebalanced"},
    {0x00004000, "Can be removed"},
    {0x00008000, "Has a private problem"},
    {0x00010000, "Multi function parent"},
    {0x00020000, "Multi function child"},
    {0x00040000, "DevInst is being removed"},
    {0x00080000, "S: Has received a config enumerate"},
    {0x00100000, "S: When child is stopped, free resources"},
    {0x00200000, "S: Don't skip during rebalance"},
    {0x00400000, "S: This devnode's log_confs do not have same resources"},
    {0x00800000, "S: This devnode's is an NT enumerator"},
    {0x01000000, "S: This devnode's is an NT driver"},
    {0x02000000, "S: Devnode need lock resume processing"},
    {0x04000000, "S: Devnode can be the wakeup device"},
    {0x08000000, "S: APM aware enumerator"},
    {0x10000000, "S: APM aware driver"},
    {0x20000000, "S: Silent install"},
    {0x40000000, "S: No show in device manager"},
    {0x80000000, "S: Had a problem during preassignment of boot log conf"},
}};

// Problem codes 1 to 36.
constexpr std::array<const char*, 36> ProblemNames{{
    "no config for device",
    "service load failed",
    "out of memory",
    "Entry is the wrong type",
    "Needs arbitrator",
    "boot config conflict",
    "Failed Filter",
    "Devloader not found",
    "Invalid Data",
    "Failed Start",
    "Liar",
    "config conflict",
    "Not Verified",
    "requires restart",
    "Re-enumeration",
    "Partial log conf",
    "unknown res type",
    "Re-Insatall",
    "Registery Error",
    "WINDOWS 95 ONLY",
    "devinst will remove",
    "devinst is disabled",
    "Devloader not ready",
    "device doesn't exist",
    "Moved",
    "Too early",
    "no valid log config",
    "install failed",
    "device disabled",
    "can't share IRQ",
    "driver failed add",
    "service's Start = 4",
    "resource translation failed",
    "no soft config",
    "device missing in BIOS table",
    "IRQ translator failed",
}};

// Tag group for serial ports, which sort first.
bool inGroupC(QChar t)
{
    return t == QLatin1Char('C') || t == QLatin1Char('c');
}

// Tag group for sound devices, which sort after boot loaders.
bool inGroupA(QChar t)
{
    return t == QLatin1Char('A') || t == QLatin1Char('S') || t == QLatin1Char('a') ||
           t == QLatin1Char('s');
}

// Only a to z are changed, so other characters, including non-ASCII letters, are compared by their
// raw code.
QChar asciiUpper(QChar c)
{
    const ushort u = c.unicode();
    return u >= 'a' && u <= 'z' ? QChar(u - 32) : c;
}

// Case-insensitive for ASCII letters: the difference of the first differing
// upper-cased characters, or of the lengths.
int CompareText(const QString& a, const QString& b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        // For example, "com" against "COM1" matches on all three shared characters, so the result
        // falls to the length difference 3 - 4 = -1.
        const int d = int(asciiUpper(a[i]).unicode()) - int(asciiUpper(b[i]).unicode());
        if (d != 0)
            return d;
    }
    return int(a.size() - b.size());
}

QString hex4(quint16 v)
{
    // Pads to four uppercase hex digits, so 0x1a gives "001A".
    return QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0')).toUpper();
}

}  // namespace

int ComPortNumber(const QString& port)
{
    const QString up = port.toUpper();
    const qsizetype at = up.indexOf(QLatin1String("COM"));
    if (at < 0)
        return 0;
    int value = 0;
    for (qsizetype i = at + 3; i < up.size(); ++i) {
        const ushort u = up[i].unicode();
        if (u < '0' || u > '9')
            break;
        // The largest value that still passes this check is 100000000. It becomes at most
        // 1000000009, which stays below INT_MAX, so the multiply cannot overflow.
        if (value > 100000000)
            break;  // far past any COM number; stop before the integer overflows
        value = value * 10 + (u - '0');
    }
    return value;
}

int CompareDevices(const DeviceTableEntry& first, const DeviceTableEntry& second)
{
    const QChar a = first.Tag;
    const QChar b = second.Tag;
    // Only 1 or 0 is returned for two serial ports. For example, first COM10 and second COM3 gives
    // 3 < 10, so 1 and the pair is exchanged. Equal numbers give 0 and keep their order.
    if (inGroupC(a)) {
        if (inGroupC(b))
            return ComPortNumber(second.Port) < ComPortNumber(first.Port) ? 1 : 0;
        return 0;
    }
    if (inGroupC(b))
        return 1;
    if (a == QLatin1Char('W'))
        return b == QLatin1Char('W') ? CompareText(first.Name, second.Name) : 0;
    if (b == QLatin1Char('W'))
        return 1;
    if (inGroupA(a))
        return inGroupA(b) ? CompareText(first.Name, second.Name) : 0;
    if (inGroupA(b))
        return 1;
    // A negative result means the entries are already in order, and SortDevices treats it the same
    // as 0.
    return CompareText(first.Name, second.Name);
}

void SwapDevices(DeviceTableEntry& a, DeviceTableEntry& b)
{
    std::swap(a, b);
}

void SortDevices()
{
    // Bubble sort: each pass one pair shorter, until a pass exchanges nothing.
    for (int last = DeviceCount; last > 1; --last) {
        bool swapped = false;
        // The table is 1-based, so the pair compared is i and i + 1, and the last index touched is
        // DeviceCount. Exchanging only on results above 0 keeps equal entries in their original
        // order.
        for (int i = 1; i < last; ++i) {
            if (CompareDevices(DeviceTable[size_t(i)], DeviceTable[size_t(i + 1)]) > 0) {
                SwapDevices(DeviceTable[size_t(i)], DeviceTable[size_t(i + 1)]);
                swapped = true;
            }
        }
        if (!swapped)
            break;
    }
}

QString ProblemCodeText(quint16 problem)
{
    if (problem == 0)
        return QStringLiteral("None");
    // Codes are 1-based: code 3 gives ProblemNames[2], "out of memory", and 37 gives "37".
    if (problem <= ProblemNames.size())
        return QString::fromLatin1(ProblemNames[problem - 1]);
    return QString::number(problem);
}

QString StatusFlagsText(quint32 flags)
{
    QString out;
    for (const FlagName& f : DevNodeFlagNames) {
        if (flags & f.mask)
            out += QString::fromLatin1(f.name) + QLatin1Char('|');
    }
    return out;
}

QStringList DeviceDetailLines(const DeviceTableEntry& e)
{
    QStringList lines;
    lines << e.Name;
    // The problem line, the port line and the VID/PID line appear only when they have content.
    if (e.Problem != 0)
        lines << QStringLiteral("PROBLEM: ") + ProblemCodeText(e.Problem);
    lines << QStringLiteral("ID: ") + e.DeviceId;
    if (!e.Port.isEmpty())
        lines << QStringLiteral("Port: ") + e.Port;
    if (e.VID != 0 || e.PID != 0)
        lines << QStringLiteral("VID/PID: ") + hex4(e.VID) + QStringLiteral(" / ") + hex4(e.PID);
    lines << QStringLiteral("Driver: ") + e.Driver;
    lines << QStringLiteral("Device Type: ") + e.DevType;
    lines << QStringLiteral("Device flags:");
    // SkipEmptyParts drops the empty piece after the trailing '|', and flags 0 gives no lines
    // under "Device flags:".
    const QStringList names = StatusFlagsText(e.Status).split(QLatin1Char('|'), Qt::SkipEmptyParts);
    for (const QString& n : names)
        lines << QStringLiteral("     ") + n;
    return lines;
}

}  // namespace qvn::caldera
