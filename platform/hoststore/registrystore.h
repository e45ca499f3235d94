#pragma once
// The host's registry: two hives kept as text registry export files
// ("REGEDIT4") under <host>/registry/. Each write is one locked
// read-modify-write of the whole hive file, replaced atomically, so a reader
// never sees half a file and two processes writing at once lose nothing.

// The hive and its values, which the store's callers read and change.
#include "platform/hoststore/reghive.h"
#include "platform/hoststore/regvalue.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringView>
#include <QStringList>
#include <cerrno>
#include <functional>
#include <optional>

namespace qvn {

// Windows error codes the store reports (0 is success).
namespace winerr {
constexpr int Success = 0;
constexpr int FileNotFound = 2;
constexpr int PathNotFound = 3;
constexpr int AccessDenied = 5;
constexpr int InvalidData = 13;
constexpr int WriteFault = 29;
constexpr int InvalidParameter = 87;

// The error a failed file write gives for its errno: access denied when the
// file or its folder may not be written, a write fault otherwise.
inline int fromErrno(int error)
{
    return error == EACCES || error == EPERM || error == EROFS ? AccessDenied : WriteFault;
}
}  // namespace winerr

// The system's text for a Windows error code, as FormatMessage gives it
// ("Access is denied.\r\n" for 5); empty for a code it has no text for.
QString systemErrorText(int code);

// What tells one version of a hive file from another without reading it:
// its device, inode, size, modification time and change time. A write of
// the store replaces the file by renaming a new one over it (another inode);
// another program may rewrite it in place and set its modification time
// back (`cp -p`, `rsync -a`), but no program can set the change time.
struct HiveStamp {
    bool exists = false;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 mtimeNs = 0;
    qint64 ctimeNs = 0;
    friend bool operator==(const HiveStamp&, const HiveStamp&) = default;
};

// Full key names start with a root: "HKLM\..." / "HKEY_LOCAL_MACHINE\..." or
// "HKCU\..." / "HKEY_CURRENT_USER\...".
class RegistryStore {
public:
    // registryDir holds HKLM.reg and HKCU.reg (created on first write).
    // readOnly makes every write fail with access denied.
    explicit RegistryStore(QString registryDir, bool machineReadOnly = false);
    ~RegistryStore();

    std::optional<RegValue> value(const QString& key, const QString& name) const;
    QString stringValue(const QString& key, const QString& name, const QString& def = {}) const;
    bool keyExists(const QString& key) const;
    QStringList subKeys(const QString& key) const;

    int setValue(const QString& key, const QString& name, const RegValue& v);
    int setString(const QString& key, const QString& name, const QString& s);
    int deleteValue(const QString& key, const QString& name);
    int createKey(const QString& key);
    int deleteKey(const QString& key);

    // setValue creates the key (and its parents) when missing; deleteValue
    // and deleteKey give FileNotFound for what is not there; deleteKey takes
    // the sub-keys with it.

    // One locked read-modify-write of a hive ("HKLM" or "HKCU"); the change
    // function edits the hive in place. Returns a Windows error code. The
    // file is only rewritten when the change altered it. The change function
    // may read the registry but not write it (refused with 87). On success,
    // written (when given) is the stamp of the hive file as the update left
    // it, taken under the write lock: the file then holds the changed hive.
    int update(const QString& root, const std::function<void(RegHive&)>& change,
               HiveStamp* written = nullptr);
    // The hive as it is on disk now (read under a shared lock).
    RegHive snapshot(const QString& root) const;

    QString directory() const { return dir_; }
    bool machineReadOnly() const { return readOnly_; }

    // The file of a hive ("HKLM" or "HKCU").
    QString hiveFile(const QString& root) const;
    // The stamp of a hive's file now (exists false when there is none).
    HiveStamp hiveStamp(const QString& root) const;

private:
    static bool splitKey(const QString& full, QString* root, QString* path);
    static int cacheSlot(const QString& root);
    // The parsed hive for these file bytes, parsed again only when they differ
    // from the bytes parsed last time.
    RegHive parseCached(const QString& root, const QByteArray& bytes) const;
    QString dir_;
    bool readOnly_;
    struct Cached {
        QByteArray bytes;
        RegHive hive;
        bool valid = false;
    };
    mutable QMutex cacheMutex_;
    mutable Cached cache_[2];  // HKLM, HKCU
};

}  // namespace qvn
