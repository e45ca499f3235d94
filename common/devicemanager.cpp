/*
 * Builds the process-wide device table from a DeviceStore, and converts mixer volume levels
 * between raw control values and percentages. ScanDevices walks the store's present devices. It
 * reads each device's properties and registry strings through a DeviceWalk, which carries the
 * current instance id and a flag recording whether any property read fit its buffer. A device
 * enters DeviceTable only when that flag is set and the store reports a status for it. Its VID and
 * PID then come from the id through ParseVidPid and StrToIntOrZero. The mixer helpers list the
 * lines of one direction and map levels with half-to-even rounding.
 */
#include "common/devicemanager.h"

#include "common/folders.h"
#include "platform/files/savefile.h"
#include "platform/hoststore/devicestore.h"
#include "platform/mixer/soundmixer.h"
#include "platform/rounding.h"

#include <QStringList>
#include <cmath>
#include "platform/text.h"

namespace qvn {

std::array<DeviceTableEntry, MaxDeviceTable + 1> DeviceTable;
int DeviceCount = 0;

namespace {
constexpr int PropertyBuffer = 255;
constexpr int ValueBuffer = 255;
constexpr int IdBuffer = 255;
}  // namespace

// The length is checked in Latin-1 bytes plus the zero, so a 254-character value passes and a
// 255-character one yields empty. Without a store nothing is read.
QString ReadDeviceRegString(DeviceWalk& walk, const QString& name, bool deviceKey)
{
    if (!walk.store)
        return {};
    const std::optional<QString> v = deviceKey ? walk.store->deviceKeyString(walk.instanceId, name)
                                               : walk.store->driverKeyString(walk.instanceId, name);
    // The value and its zero must fit the 255-byte buffer.
    if (!v || v->toLatin1().size() + 1 > ValueBuffer)
        return {};
    return *v;
}

QString ReadDeviceProperty(DeviceWalk& walk, quint32 property)
{
    const bool isType = property == spdrp::DeviceType;
    std::optional<QByteArray> data;
    if (walk.store)
        data = walk.store->property(walk.instanceId, property);

    // The device type is read into a 4-byte buffer and every other property into the 255-byte one.
    // A value that does not fit does not count as a successful read.
    const int bufferSize = isType ? 4 : PropertyBuffer;
    const bool ok = data && data->size() <= bufferSize;
    // The flag only ever turns on during a walk, so one fitting read is enough. ScanDevices resets
    // it for each device.
    walk.PropertyRead = walk.PropertyRead || ok;

    if (isType) {
        // The buffer starts as blanks: a missing type reads as 0x20.
        const quint8 first = ok && !data->isEmpty() ? quint8(data->at(0)) : quint8(' ');
        // Only the first byte decides: 10 or 27 gives "Port", 29 gives "Sound", and any other
        // byte, such as 5, gives "05".
        if (first == 10 || first == 27)
            return QStringLiteral("Port");
        if (first == 29)
            return QStringLiteral("Sound");
        return QStringLiteral("%1").arg(first, 2, 16, QLatin1Char('0')).toUpper();
    }

    if (!data || data->isEmpty())
        return QStringLiteral(" ");
    if (!ok) {
        // Longer than the buffer: what fits of it, up to the buffer's end.
        return QString::fromUtf8(data->left(PropertyBuffer - 1));
    }
    // The returned size counts the terminating zero, which is dropped; a
    // value that fills exactly the whole buffer reads as missing.
    if (data->size() == PropertyBuffer)
        return QStringLiteral(" ");
    // A 10-byte value, nine characters plus its zero, comes back as those nine characters.
    return QString::fromUtf8(data->left(data->size() - 1));
}

void ParseVidPid(const QString& instanceId, quint16& vid, quint16& pid)
{
    const QString id = instanceId.toUpper();
    // Takes the first occurrence of the marker in the upper-cased id and collects the hex digits
    // right after it. For "VID_12AB&PID_0042" the run stops at "&", giving 0x12AB and 0x0042.
    auto run = [&](const QLatin1String marker, quint16& out) {
        const int at = id.indexOf(marker);
        if (at < 0)
            return;
        int i = at + marker.size();
        QString digits;
        while (i < id.size() && hexDigitValue(id[i]) >= 0) {
            digits += id[i];
            ++i;
        }
        if (!digits.isEmpty())
            out = quint16(StrToIntOrZero(QLatin1Char('$') + digits) & 0xFFFF);
    };
    run(QLatin1String("VID_"), vid);
    run(QLatin1String("PID_"), pid);
}

// Reads leading blanks, one sign, an optional hex prefix, then as many digits as keep the value in
// range. Anything after those is ignored, so "  -42abc" gives -42.
qint32 StrToIntOrZero(const QString& text)
{
    int i = 0;
    const int n = int(text.size());
    while (i < n && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < n && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    bool hex = false;
    if (i < n && text[i] == '$') {
        hex = true;
        ++i;
    } else if (i < n && (text[i] == 'x' || text[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }

    if (hex) {
        // Hexadecimal takes the full 32-bit range ($FFFFFFFF is -1).
        quint64 value = 0;
        for (; i < n; ++i) {
            const int d = hexDigitValue(text[i]);
            if (d < 0)
                break;
            // Digits that would pass 32 bits stop the scan rather than wrap: "$1FFFFFFFF" ends
            // after eight digits at 0x1FFFFFFF.
            const quint64 next = value * 16 + quint64(d);
            if (next > 0xFFFFFFFFull)
                break;
            value = next;
        }
        const qint32 v = qint32(quint32(value));
        return negative ? -v : v;
    }

    qint64 value = 0;
    // Decimal input can reach -2147483648 but positives cap at 2147483647. "99999999999" stops at
    // 999999999 because one more digit would pass the limit.
    const qint64 limit = negative ? 2147483648LL : 2147483647LL;
    for (; i < n && text[i].unicode() >= '0' && text[i].unicode() <= '9'; ++i) {
        const qint64 next = value * 10 + (text[i].unicode() - '0');
        if (next > limit)
            break;
        value = next;
    }
    return qint32(negative ? -value : value);
}

void ScanDevices(DeviceStore& store)
{
    DeviceCount = 0;
    store.beginWalk();
    const QStringList devices = store.presentDevices();

    // devInst is the 1-based position in the store's list and also counts devices that get
    // skipped, so kept entries can show gaps.
    quint32 devInst = 0;
    for (const QString& fullId : devices) {
        ++devInst;
        DeviceWalk walk;
        walk.store = &store;
        walk.devInst = devInst;
        walk.instanceId = fullId;  // the store is addressed by the full id
        // The id as the table keeps it: what fits a 255-character buffer.
        const QString id = fullId.left(IdBuffer - 1);

        walk.PropertyRead = false;
        QString name = ReadDeviceProperty(walk, spdrp::FriendlyName);
        // " " is ReadDeviceProperty's mark for a missing value. The description is tried only when
        // there is no friendly name, and Name stays " " if both are missing.
        if (name == QLatin1String(" "))
            name = ReadDeviceProperty(walk, spdrp::DeviceDesc);

        QString version, date;
        // Ids containing this marker skip the driver-key reads, which leaves Driver as just the
        // two blanks.
        if (!id.toUpper().contains(QLatin1String("FABULATECH"))) {
            version = ReadDeviceRegString(walk, QStringLiteral("DriverVersion"), false);
            date = ReadDeviceRegString(walk, QStringLiteral("DriverDate"), false);
        }
        const QString port = ReadDeviceRegString(walk, QStringLiteral("PortName"), true);
        DebugPrint(QStringLiteral(">>> ") + port + QStringLiteral(" --- ") + id);

        const QString devType = ReadDeviceProperty(walk, spdrp::DeviceType);
        const std::optional<DevNodeStatus> st = store.status(fullId);
        // A missing status gets problem 0xFFFF, which the next check rejects, so st holds a value
        // wherever st->status is read below.
        const quint32 problem = st ? st->problem : 0xFFFFu;

        // A device is kept only when its problem code is below 0xFFFF and at least one property
        // read, the device-type read included, fit its buffer.
        if (problem >= 0xFFFFu || !walk.PropertyRead)
            continue;
        if (DeviceCount >= MaxDeviceTable)
            continue;  // the table is full: further devices are left out

        ++DeviceCount;
        // Pre-increment fills slots from 1. Tag is not assigned here, so it keeps what the slot
        // last held.
        DeviceTableEntry& e = DeviceTable[size_t(DeviceCount)];
        e.InstanceId = id;
        e.Name = name;
        e.DeviceId = id;
        // Cleared first because ParseVidPid leaves either value unchanged when its marker is
        // missing.
        e.VID = 0;
        e.PID = 0;
        e.DevInst = devInst;
        e.Status = st->status;
        e.Driver = version + QStringLiteral("  ") + date;
        e.Port = port;
        e.DevType = devType;
        e.Problem = quint16(problem & 0xFFFF);
        // Ids without "VID_", or containing "STORAGE", keep 0 and 0.
        if (!id.contains(QLatin1String("STORAGE")) && id.contains(QLatin1String("VID_")))
            ParseVidPid(id, e.VID, e.PID);
    }
}

// Queries the mixer for each line's range now; MixerLinesOfKind instead uses the range already
// carried in each MixerLineInfo.
void ListMixerLines(SoundMixer& mixer, MixerLineList& list, QChar kind)
{
    list.clear();
    const bool input = kind == QLatin1Char('I');
    for (const MixerLineInfo& line : mixer.lines()) {
        if (line.input != input)
            continue;
        // A line without a volume control has nothing to set: left out.
        const std::optional<MixerRange> range = mixer.range(line.mixer, line.control);
        if (!range)
            continue;
        list.append({line.device, {line.mixer, line.control}, line.id, *range});
    }
}

MixerLineList MixerLinesOfKind(const QList<MixerLineInfo>& lines, QChar kind)
{
    MixerLineList list;
    const bool input = kind == QLatin1Char('I');
    for (const MixerLineInfo& line : lines)
        if (line.input == input && line.range)
            list.append({line.device, {line.mixer, line.control}, line.id, *line.range});
    return list;
}

QStringList MixerLineNames(SoundMixer& mixer, QChar kind)
{
    MixerLineList lines;
    ListMixerLines(mixer, lines, kind);
    QStringList names;
    for (const MixerLineItem& item : lines)
        names << item.name;
    return names;
}

// With range 0 to 65535 at 50 percent, the span times 0.5 is 32767.5, which rounds half to even to
// 32768.
qint64 MixerValueOfPercent(MixerRange range, int percent)
{
    const qint64 span = range.maximum - range.minimum;
    return range.minimum + RoundHalfEven(double(span) * percent / 100.0);
}

int MixerPercentOfValue(MixerRange range, qint64 value)
{
    if (range.maximum <= range.minimum)
        return 0;
    // The inverse mapping: value 32768 in 0 to 65535 gives 50.0008, which rounds to 50.
    return int(RoundHalfEven(double(value - range.minimum) / double(range.maximum - range.minimum) * 100.0));
}

void SetMixerLevel(SoundMixer& mixer, quint8 mixerIndex, quint32 controlId, quint16 percent)
{
    const auto range = mixer.range(mixerIndex, controlId);
    if (!range)
        return;
    mixer.setValue(mixerIndex, controlId, MixerValueOfPercent(*range, percent));
}

int GetMixerLevel(SoundMixer& mixer, quint8 mixerIndex, quint32 controlId)
{
    const auto range = mixer.range(mixerIndex, controlId);
    if (!range || range->maximum <= range->minimum)
        return 0;
    const auto value = mixer.value(mixerIndex, controlId);
    if (!value)
        return 0;
    return MixerPercentOfValue(*range, *value);
}

}  // namespace qvn
