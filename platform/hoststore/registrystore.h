#pragma once
// The host's registry: two hives kept as text registry export files
// ("REGEDIT4") under <host>/registry/. Each write is one locked
// read-modify-write of the whole hive file, replaced atomically, so a reader
// never sees half a file and two processes writing at once lose nothing.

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
#include <variant>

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

enum class RegType { String, ExpandString, DWord, Binary, MultiString };

// One value: its type and the data that type holds, and nothing else (a
// hive holds a great many of them). Reading the data of another type gives
// that type's empty value (an empty text, 0, no bytes, no strings).
class RegValue {
public:
    RegValue() = default;  // an empty String

    // Each takes its data over.
    static RegValue makeString(QString s);
    static RegValue makeExpandString(QString s);
    static RegValue makeDWord(quint32 v);
    static RegValue makeBinary(QByteArray b);
    static RegValue makeMultiString(QStringList l);

    RegType type() const { return RegType(data_.index()); }
    const QString& string() const;       // String, ExpandString
    quint32 dword() const;               // DWord
    const QByteArray& binary() const;    // Binary
    const QStringList& strings() const;  // MultiString

    // The value's data as the registry API hands it to a reader: UTF-8 text
    // with its terminating zero, a multi-string's strings each ended by a zero
    // plus a final zero, four little-endian bytes of a dword, binary as is.
    QByteArray rawData() const;

    friend bool operator==(const RegValue&, const RegValue&) = default;

private:
    // An ExpandString's text, told from a String's by its type.
    struct Expandable {
        QString text;
        friend bool operator==(const Expandable&, const Expandable&) = default;
    };
    // One alternative per RegType, in its order.
    std::variant<QString, Expandable, quint32, QByteArray, QStringList> data_;
};

// One key of a hive: its full path below the hive root (no "HKLM\" prefix,
// backslash-separated, case kept as first written) and its values in order.
struct RegKey {
    QString path;
    QList<QPair<QString, RegValue>> values;
    // Lines of the file under this key that the store does not understand
    // (comments, value types it does not use, another root's keys), kept as
    // they stood and written back after the values.
    QStringList keptLines;

    // The value of that name (any case), or null.
    const RegValue* find(const QString& name) const;
    RegValue* find(const QString& name);
};

// Key and value names compare without regard to case.
bool sameRegName(const QString& a, const QString& b);

// Positions in a list found by a hash of the name they stand for; the
// caller compares the names themselves, so the table keeps no copy of them.
class RegNameIndex {
public:
    void clear();
    void reserve(qsizetype count);
    // The position whose hash is `hash` and for which same(position) holds,
    // or -1.
    template <typename Same>
    int find(size_t hash, Same same) const
    {
        if (slots_.isEmpty())
            return -1;
        const size_t mask = size_t(slots_.size()) - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot& s = slots_[qsizetype(i)];
            if (s.at < 0)
                return -1;
            if (s.hash == quint32(hash) && same(s.at))
                return s.at;
        }
    }
    void insert(size_t hash, int at);
    // Every position p becomes map(p).
    template <typename Map>
    void remap(Map map)
    {
        for (Slot& s : slots_)
            if (s.at >= 0)
                s.at = map(s.at);
    }

private:
    // A slot keeps the low half of the hash, which is all a table of fewer
    // than 2^32 slots places by: eight bytes a slot, so a large hive's table
    // takes half the room in the processor's caches.
    struct Slot {
        quint32 hash;
        int at;  // -1: free
    };
    QList<Slot> slots_;  // a power of two long, at most half full
    qsizetype count_ = 0;
};

// A whole hive in memory. Key paths and value names compare case-insensitively.
class RegHive {
public:
    // Parse a registry export text (decodeSettingsText: UTF-8, older
    // Latin-1 files, UTF-16 with its mark; CR, LF or CR LF line ends). Lines
    // it does not understand are kept, not dropped (RegKey::keptLines).
    static RegHive parse(const QByteArray& text, const QString& rootName);
    // The export text, UTF-8 with CR LF line ends.
    QByteArray serialize() const;

    const RegKey* key(const QString& path) const;
    // Creates the key and its parents when missing. Values are changed
    // through setValue and removeValue, which count the change.
    const RegKey& ensureKey(const QString& path);
    bool removeKey(const QString& path);     // with its sub-keys
    QStringList subKeyNames(const QString& path) const;  // immediate children, in file order
    std::optional<RegValue> value(const QString& path, const QString& name) const;
    void setValue(const QString& path, const QString& name, const RegValue& v);
    bool removeValue(const QString& path, const QString& name);
    const QList<RegKey>& keys() const { return keys_; }
    // Counts the changes made since the hive was parsed; a write that
    // changes nothing leaves it as it was.
    quint64 changeCount() const { return changes_; }

private:
    // Keys met while a file is read: appended in the order met, with their
    // parents, and put in tree order once at the end when the file was not.
    struct ParseTree {
        QList<int> parent;
        QList<size_t> hash;  // of each key's path
        bool reorder = false;
        int last = -1;  // the key of the last key line
    };
    // The key of that path, made with its parents when new; a new key
    // takes `made` (the same path) as its own when given.
    int parsedKey(QStringView path, ParseTree& tree, const QString* made = nullptr);
    // Reads the lines of a file's text, as parse describes.
    template <typename Text>
    void readText(const Text& text, const typename Text::Ch* p, const typename Text::Ch* end);
    void putInTreeOrder(const QList<int>& parent);
    int indexOf(QStringView path) const;
    int indexOf(QStringView path, size_t hash) const;
    int ensureKeyAt(const QString& path);  // position of the (new) key
    QString rootName_;  // "HKEY_LOCAL_MACHINE" or "HKEY_CURRENT_USER"
    QList<RegKey> keys_;
    QStringList preamble_;  // kept lines before the first key
    quint64 changes_ = 0;
    mutable RegNameIndex index_;  // key paths in lower case -> position
    mutable bool indexValid_ = true;
    void reindex() const;
};

}  // namespace qvn

// Their members are Qt containers (a value's held in a variant, whose index
// stands beside them), which may be moved in memory as they are.
Q_DECLARE_TYPEINFO(qvn::RegValue, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(qvn::RegKey, Q_RELOCATABLE_TYPE);

namespace qvn {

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
