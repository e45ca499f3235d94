#pragma once
// A registry hive in memory: its keys in tree order, each with its values
// in order, found by path through a hash table of their paths.

#include "platform/hoststore/regvalue.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

namespace qvn {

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

// Its members are Qt containers, which may be moved in memory as they are.
Q_DECLARE_TYPEINFO(qvn::RegKey, Q_RELOCATABLE_TYPE);
