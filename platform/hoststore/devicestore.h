#pragma once
// The device store: what SetupAPI and CfgMgr32 give a program, kept in the
// host's registry where Windows keeps it (HKLM\SYSTEM\CurrentControlSet\Enum).
// What Windows keeps outside the registry is kept as values of our own under
// the instance key (see docs/host-store.md): "Present" (dword, 1 = present),
// "DevNodeStatus" (dword), "Problem" (dword; absent/0 = none, 0xFFFF... =
// status call fails), "DeviceType" (dword), "RestartCount" (dword).

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QPair>
#include <QStringList>
#include <functional>
#include <optional>

#include "platform/hoststore/registrystore.h"

namespace qvn {

class HostStore;

// Feeds the store with devices of some origin (the real machine through
// libudev, a test's own list) at the start of each walk. A source may skip
// a sync when it knows nothing changed since its last one; rescan() makes
// its next sync look at the machine again.
class DeviceSource {
public:
    virtual ~DeviceSource() = default;
    virtual void sync(HostStore& host) = 0;
    virtual void rescan() {}
};

struct DevNodeStatus {
    quint32 status = 0;   // DN_ flags
    quint32 problem = 0;  // CM_PROB_ code
};

// SetupAPI property numbers used by the suite.
namespace spdrp {
constexpr quint32 DeviceDesc = 0;
constexpr quint32 HardwareId = 1;
constexpr quint32 CompatibleIds = 2;
constexpr quint32 Service = 4;
constexpr quint32 Class = 7;
constexpr quint32 ClassGuid = 8;
constexpr quint32 Driver = 9;
constexpr quint32 Mfg = 11;
constexpr quint32 FriendlyName = 12;
constexpr quint32 DeviceType = 25;
}  // namespace spdrp

// Devnode status bits.
namespace dn {
constexpr quint32 DriverLoaded = 0x00000002;
constexpr quint32 Started = 0x00000008;
constexpr quint32 Disableable = 0x00002000;
constexpr quint32 Removable = 0x00004000;
constexpr quint32 HasProblem = 0x00000400;
}  // namespace dn

class DeviceStore {
public:
    static constexpr const char* EnumKey = "HKLM\\SYSTEM\\CurrentControlSet\\Enum";
    static constexpr const char* ClassKey = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class";
    static constexpr const char* SerialCommKey = "HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM";
    static constexpr const char* ComArbiterKey =
        "HKLM\\SYSTEM\\CurrentControlSet\\Control\\COM Name Arbiter";

    explicit DeviceStore(HostStore& host);

    // Sources run at the start of every walk (beginWalk).
    void addSource(DeviceSource* source);
    // The next walk has every source look at the machine again, changed or
    // not (a refresh of the device list does this once per pass).
    void rescanSources();
    // Brings what the sources know of the machine into the registry, as a
    // walk starts with, without starting one: the snapshot of a walk under
    // way stays as it was. Each source returns at once when nothing changed
    // (for the udev source, a stat of the hive and a poll of its monitor).
    void syncSources();

    // Starts a walk: runs the sources, then takes one snapshot of the
    // registry that the device read calls below answer from until the next
    // walk (the first read takes one when no walk was begun). The writes
    // below reach the snapshot as well as the registry. The COM name map and
    // ComDB are always read from the registry as it is now.
    void beginWalk();

    // Instance ids ("USB\VID_10C4&PID_EA60\0001") in enumeration order.
    QStringList presentDevices() const;
    QStringList allDevices() const;  // present or not

    // A registry property as SetupAPI hands it over (rawData of the value:
    // text in UTF-8 with its zero, multi-strings zero-separated, a dword's
    // 4 bytes).
    // Property 12 is "FriendlyName", 0 "DeviceDesc", 1 "HardwareID",
    // 25 our own "DeviceType". Missing -> nullopt.
    std::optional<QByteArray> property(const QString& instanceId, quint32 prop) const;
    // A string value of the device key ("Device Parameters") or of the driver
    // key (the Class key the "Driver" value names). Missing key/value -> nullopt.
    std::optional<QString> deviceKeyString(const QString& instanceId, const QString& name) const;
    std::optional<QString> driverKeyString(const QString& instanceId, const QString& name) const;
    // nullopt when the status call fails (no such device, or a problem
    // value 0xFFFFFFFF kept for that purpose).
    std::optional<DevNodeStatus> status(const QString& instanceId) const;

    // Writes (Windows error code; 5 on a read-only host).
    int setDeviceKeyString(const QString& instanceId, const QString& name, const QString& value);
    int setFriendlyName(const QString& instanceId, const QString& name);
    // The class installer's property-change restart: counted in the
    // instance key's "RestartCount" value so tests can see it happened.
    int restartDevice(const QString& instanceId);

    // COM name map: device node path -> "COMn".
    QMap<QString, QString> comNameMap() const;
    // The same as (node, name) pairs in the order of the registry key.
    QList<QPair<QString, QString>> comNameList() const;
    // Case-insensitive; "\\.\COM10" is taken as "COM10". Empty when unknown.
    QString nodeForComName(const QString& comName) const;
    int setComName(const QString& node, const QString& comName);
    int removeComName(const QString& node);

    // The COM number bitmap ("ComDB", binary; bit n-1 = COMn in use).
    QByteArray comDb() const;
    int setComDb(const QByteArray& bits);
    // Numbers 1 to MaxComNumber; a written ComDB is at least 32 bytes long.
    static constexpr int MaxComNumber = 2048;
    int claimComNumber(int number);    // sets the bit
    int releaseComNumber(int number);  // clears the bit
    static bool comDbBit(const QByteArray& bits, int number);
    // Sets or clears COMn's bit, growing the bitmap to at least
    // hostkeys::MinComDbBytes bytes.
    static void setComDbBit(QByteArray& bits, int number, bool on);

private:
    HostStore& host_;
    QList<DeviceSource*> sources_;
    mutable RegHive snapshot_;
    mutable bool haveSnapshot_ = false;
    const RegHive& machine() const;
    // One HKLM read-modify-write; change returns a Windows error code and
    // alters nothing when it fails. A successful change is also applied to
    // the walk's snapshot.
    int writeMachine(const std::function<int(RegHive&)>& change);
};

}  // namespace qvn
