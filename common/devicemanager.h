#pragma once
// The device inventory: every present device in one table, and the
// device-walk routines every device walk of the suite uses.

#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <array>
#include "platform/mixer/soundmixer.h"

namespace qvn {

class DeviceStore;
class SoundMixer;

// One present device.
struct DeviceTableEntry {
    QString Name;        // friendly name, else description, else " "
    QString DeviceId;    // the instance id
    quint16 VID = 0;
    quint16 PID = 0;
    quint32 Status = 0;  // devnode status flags
    QString Driver;      // DriverVersion + two blanks + DriverDate
    QString Port;        // "PortName" of the device key, e.g. COM3
    QString DevType;     // "Port", "Sound" or two hex digits
    quint16 Problem = 0; // devnode problem code
    QString InstanceId;
    quint32 DevInst = 0; // devnode handle
    QChar Tag;           // category letter, set by the device list refresh
};

constexpr int MaxDeviceTable = 999;
// Entries 1 to DeviceCount are valid (index 0 is never used). Entries past
// the count keep what an earlier, longer scan stored there.
extern std::array<DeviceTableEntry, MaxDeviceTable + 1> DeviceTable;
extern int DeviceCount;

// The state of one walk over the device store: the current device and the
// flag that every property read ORs its success into.
struct DeviceWalk {
    DeviceStore* store = nullptr;
    QString instanceId;
    quint32 devInst = 0;
    bool PropertyRead = false;
};

// Refills DeviceTable and DeviceCount with the present devices.
void ScanDevices(DeviceStore& store);

// A string value of the current device's device key (deviceKey true, e.g.
// "PortName") or driver key (false, e.g. "DriverVersion"); empty when the
// key or value is missing or longer than 254 characters.
QString ReadDeviceRegString(DeviceWalk& walk, const QString& name, bool deviceKey);

// A registry property of the current device as text: " " when missing;
// multi-strings keep their zero separators. Property 25 (device type) gives
// "Port" (10, 27), "Sound" (29) or two upper-case hex digits ("20" when missing).
QString ReadDeviceProperty(DeviceWalk& walk, quint32 property);

// Sets vid and pid from the hex runs after "VID_" and "PID_" (any case); each
// is left unchanged when its marker or run is missing.
void ParseVidPid(const QString& instanceId, quint16& vid, quint16& pid);

// Integer conversion of the run-time: decimal, hex after "$", "x", "X", "0x",
// "0X"; leading blanks and a sign; the leading digits of a malformed text;
// 0 when empty or starting with no digit.
qint32 StrToIntOrZero(const QString& text);

// The mixer line behind one item of a mixer line list.
struct wobject {
    quint8 MixerIndex = 0;
    quint32 ControlId = 0;
};
struct MixerLineItem {
    QString name;  // the sound device the line belongs to, as shown
    wobject object;
    QString id;    // the device's identity (names can be alike, identities are not)
    MixerRange range;  // the bounds of its volume control
};
using MixerLineList = QList<MixerLineItem>;

// Clears the list, then fills it with the recording lines (kind 'I') or the
// playback lines (any other kind) that have a volume control.
void ListMixerLines(SoundMixer& mixer, MixerLineList& list, QChar kind);
// The lines of one kind among the mixer's lines, as ListMixerLines takes
// them (for a listing that came without waiting).
MixerLineList MixerLinesOfKind(const QList<MixerLineInfo>& lines, QChar kind);
// The names of the lines of one kind.
QStringList MixerLineNames(SoundMixer& mixer, QChar kind);

// Sets a volume control to a percentage of its range, rounded to the nearest
// value (a half to the even neighbour).
void SetMixerLevel(SoundMixer& mixer, quint8 mixerIndex, quint32 controlId, quint16 percent);
// The control's value as a percentage of its range, rounded the same way;
// 0 when it cannot be read or the range is empty.
int GetMixerLevel(SoundMixer& mixer, quint8 mixerIndex, quint32 controlId);
// The two conversions of those: a percentage of a range as a value, and a
// value as a percentage (0 for an empty range).
qint64 MixerValueOfPercent(MixerRange range, int percent);
int MixerPercentOfValue(MixerRange range, qint64 value);

}  // namespace qvn
