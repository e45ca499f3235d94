#include "platform/hoststore/registrystore.h"

#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QSaveFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace qvn {

QString systemErrorText(int code)
{
    switch (code) {
    case 0:
        return QStringLiteral("The operation completed successfully.\r\n");
    case 1:
        return QStringLiteral("Incorrect function.\r\n");
    case winerr::FileNotFound:
        return QStringLiteral("The system cannot find the file specified.\r\n");
    case winerr::PathNotFound:
        return QStringLiteral("The system cannot find the path specified.\r\n");
    case winerr::AccessDenied:
        return QStringLiteral("Access is denied.\r\n");
    case 6:
        return QStringLiteral("The handle is invalid.\r\n");
    case winerr::InvalidData:
        return QStringLiteral("The data is invalid.\r\n");
    case winerr::WriteFault:
        return QStringLiteral("The system cannot write to the specified device.\r\n");
    case 32:
        return QStringLiteral(
            "The process cannot access the file because it is being used by another process.\r\n");
    case winerr::InvalidParameter:
        return QStringLiteral("The parameter is incorrect.\r\n");
    default:
        return {};
    }
}

// ---------------------------------------------------------------- RegValue

RegValue RegValue::makeString(const QString& s)
{
    RegValue v;
    v.type = RegType::String;
    v.string = s;
    return v;
}

RegValue RegValue::makeExpandString(const QString& s)
{
    RegValue v;
    v.type = RegType::ExpandString;
    v.string = s;
    return v;
}

RegValue RegValue::makeDWord(quint32 d)
{
    RegValue v;
    v.type = RegType::DWord;
    v.dword = d;
    return v;
}

RegValue RegValue::makeBinary(const QByteArray& b)
{
    RegValue v;
    v.type = RegType::Binary;
    v.binary = b;
    return v;
}

RegValue RegValue::makeMultiString(const QStringList& l)
{
    RegValue v;
    v.type = RegType::MultiString;
    v.strings = l;
    return v;
}

QByteArray RegValue::rawData() const
{
    QByteArray out;
    switch (type) {
    case RegType::String:
    case RegType::ExpandString:
        out = string.toLatin1();
        out.append('\0');
        break;
    case RegType::DWord:
        out.resize(4);
        for (int i = 0; i < 4; ++i)
            out[i] = char((dword >> (8 * i)) & 0xFF);
        break;
    case RegType::Binary:
        out = binary;
        break;
    case RegType::MultiString:
        for (const QString& s : strings) {
            out.append(s.toLatin1());
            out.append('\0');
        }
        out.append('\0');
        break;
    }
    return out;
}

// ------------------------------------------------------------- file format

namespace {

QString lowerPath(const QString& path)
{
    return path.toLower();
}

QString canonicalRoot(const QString& name)
{
    const QString u = name.toUpper();
    if (u == QLatin1String("HKLM") || u == QLatin1String("HKEY_LOCAL_MACHINE"))
        return QStringLiteral("HKEY_LOCAL_MACHINE");
    if (u == QLatin1String("HKCU") || u == QLatin1String("HKEY_CURRENT_USER"))
        return QStringLiteral("HKEY_CURRENT_USER");
    return {};
}

// Drops empty components (leading, trailing or doubled backslashes).
QString cleanPath(const QString& path)
{
    if (!path.startsWith(QLatin1Char('\\')) && !path.endsWith(QLatin1Char('\\')) &&
        !path.contains(QLatin1String("\\\\")))
        return path;
    return path.split(QLatin1Char('\\'), Qt::SkipEmptyParts).join(QLatin1Char('\\'));
}

// Parses a quoted text starting at s[pos] == '"'; on success pos is just past
// the closing quote.
bool parseQuoted(const QString& s, int& pos, QString* out)
{
    if (pos >= s.size() || s[pos] != QLatin1Char('"'))
        return false;
    ++pos;
    QString r;
    while (pos < s.size()) {
        const QChar c = s[pos];
        if (c == QLatin1Char('\\') && pos + 1 < s.size()) {
            r.append(s[pos + 1]);
            pos += 2;
            continue;
        }
        if (c == QLatin1Char('"')) {
            ++pos;
            *out = r;
            return true;
        }
        r.append(c);
        ++pos;
    }
    return false;
}

QString quoted(const QString& s)
{
    QString r;
    r.reserve(s.size() + 2);
    r.append(QLatin1Char('"'));
    for (const QChar c : s) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            r.append(QLatin1Char('\\'));
        r.append(c);
    }
    r.append(QLatin1Char('"'));
    return r;
}

int hexDigit(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// "aa,bb, cc" -> bytes; false on anything that is not a byte list.
bool parseHexBytes(const QString& s, QByteArray* out)
{
    QByteArray r;
    int i = 0;
    const int n = s.size();
    auto skipBlanks = [&] {
        while (i < n && s[i].isSpace())
            ++i;
    };
    skipBlanks();
    if (i >= n) {
        *out = r;
        return true;
    }
    while (true) {
        int hi = hexDigit(s[i]);
        int lo = i + 1 < n ? hexDigit(s[i + 1]) : -1;
        if (hi < 0)
            return false;
        if (lo < 0) {  // a single digit byte
            r.append(char(hi));
            i += 1;
        } else {
            r.append(char(hi * 16 + lo));
            i += 2;
        }
        skipBlanks();
        if (i >= n)
            break;
        if (s[i] != QLatin1Char(','))
            return false;
        ++i;
        skipBlanks();
        if (i >= n)  // a trailing comma
            break;
    }
    *out = r;
    return true;
}

QString latin1UpToZero(const QByteArray& b)
{
    const int z = b.indexOf('\0');
    return QString::fromLatin1(z < 0 ? b : b.left(z));
}

QStringList splitMulti(const QByteArray& b)
{
    QStringList r;
    int pos = 0;
    while (pos < b.size()) {
        const int z = b.indexOf('\0', pos);
        const QByteArray one = z < 0 ? b.mid(pos) : b.mid(pos, z - pos);
        if (one.isEmpty())
            break;
        r.append(QString::fromLatin1(one));
        if (z < 0)
            break;
        pos = z + 1;
    }
    return r;
}

// The data part of a value line ("\"text\"", "dword:...", "hex...:...").
std::optional<RegValue> parseData(const QString& data)
{
    if (data.startsWith(QLatin1Char('"'))) {
        int pos = 0;
        QString s;
        if (!parseQuoted(data, pos, &s))
            return std::nullopt;
        return RegValue::makeString(s);
    }
    if (data.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) {
        bool ok = false;
        const QString digits = data.mid(6).trimmed();
        const quint32 v = digits.toUInt(&ok, 16);
        if (!ok || digits.size() > 8)
            return std::nullopt;
        return RegValue::makeDWord(v);
    }
    if (!data.startsWith(QLatin1String("hex"), Qt::CaseInsensitive))
        return std::nullopt;
    int kind = 3;  // hex: = binary
    int colon = data.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return std::nullopt;
    const QString head = data.left(colon).trimmed();
    if (head.size() > 3) {
        if (!head.startsWith(QLatin1String("hex("), Qt::CaseInsensitive) ||
            !head.endsWith(QLatin1Char(')')))
            return std::nullopt;
        bool ok = false;
        kind = head.mid(4, head.size() - 5).toInt(&ok, 16);
        if (!ok)
            return std::nullopt;
    }
    QByteArray bytes;
    if (!parseHexBytes(data.mid(colon + 1), &bytes))
        return std::nullopt;
    switch (kind) {
    case 1:
        return RegValue::makeString(latin1UpToZero(bytes));
    case 2:
        return RegValue::makeExpandString(latin1UpToZero(bytes));
    case 3:
        return RegValue::makeBinary(bytes);
    case 4:
        if (bytes.size() != 4)
            return std::nullopt;
        return RegValue::makeDWord(quint32(quint8(bytes[0])) | quint32(quint8(bytes[1])) << 8 |
                                   quint32(quint8(bytes[2])) << 16 |
                                   quint32(quint8(bytes[3])) << 24);
    case 7:
        return RegValue::makeMultiString(splitMulti(bytes));
    default:
        return std::nullopt;  // types the suite does not use
    }
}

// Writes "hex...:" data the way regedit does: lines of at most 80
// characters, continued with a backslash and two blanks.
void appendHex(QString& out, const QString& head, const QByteArray& bytes)
{
    QString line = head;
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < bytes.size(); ++i) {
        const quint8 b = quint8(bytes[i]);
        const bool last = i + 1 == bytes.size();
        if (line.size() + (last ? 2 : 3) > 79) {
            out.append(line);
            out.append(QLatin1String("\\\r\n"));
            line = QStringLiteral("  ");
        }
        line.append(QLatin1Char(digits[b >> 4]));
        line.append(QLatin1Char(digits[b & 15]));
        if (!last)
            line.append(QLatin1Char(','));
    }
    out.append(line);
    out.append(QLatin1String("\r\n"));
}

void appendValue(QString& out, const QString& name, const RegValue& v)
{
    const QString head = name.isEmpty() ? QStringLiteral("@=") : quoted(name) + QLatin1Char('=');
    switch (v.type) {
    case RegType::String: {
        // Line breaks and zeros cannot stand in a quoted text: such a
        // string is kept as hex(1) (8-bit text and its zero).
        bool plain = true;
        for (const QChar c : v.string) {
            if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c.unicode() == 0) {
                plain = false;
                break;
            }
        }
        if (plain) {
            out.append(head);
            out.append(quoted(v.string));
            out.append(QLatin1String("\r\n"));
        } else {
            appendHex(out, head + QLatin1String("hex(1):"), v.rawData());
        }
        break;
    }
    case RegType::ExpandString:
        appendHex(out, head + QLatin1String("hex(2):"), v.rawData());
        break;
    case RegType::DWord:
        out.append(head);
        out.append(QStringLiteral("dword:%1").arg(v.dword, 8, 16, QLatin1Char('0')));
        out.append(QLatin1String("\r\n"));
        break;
    case RegType::Binary:
        appendHex(out, head + QLatin1String("hex:"), v.binary);
        break;
    case RegType::MultiString:
        appendHex(out, head + QLatin1String("hex(7):"), v.rawData());
        break;
    }
}

}  // namespace

// ----------------------------------------------------------------- RegHive

RegHive RegHive::parse(const QByteArray& text, const QString& rootName)
{
    RegHive hive;
    hive.rootName_ = canonicalRoot(rootName);
    if (hive.rootName_.isEmpty())
        hive.rootName_ = rootName;
    hive.indexValid_ = true;

    const QString all = QString::fromLatin1(text);
    const QStringList lines = all.split(QLatin1Char('\n'));
    RegKey* current = nullptr;  // null: outside a key of this hive
    bool inKey = false;

    for (int li = 0; li < lines.size(); ++li) {
        QString line = lines[li];
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QString t = line.trimmed();
        if (t.isEmpty() || t.startsWith(QLatin1Char(';')))
            continue;
        if (t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']'))) {
            current = nullptr;
            inKey = true;
            QString full = t.mid(1, t.size() - 2);
            if (full.startsWith(QLatin1Char('-')))
                continue;  // a removal line of an import file: not a key
            const int bs = full.indexOf(QLatin1Char('\\'));
            const QString root = canonicalRoot(bs < 0 ? full : full.left(bs));
            if (root.isEmpty() || root != hive.rootName_)
                continue;
            const QString path = bs < 0 ? QString() : cleanPath(full.mid(bs + 1));
            const int at = hive.ensureKeyAt(path);
            current = &hive.keys_[at];
            continue;
        }
        if (!inKey || !current)
            continue;

        // A value line: "name"=data or @=data.
        int pos = 0;
        QString name;
        if (t.startsWith(QLatin1Char('@'))) {
            pos = 1;
        } else if (!parseQuoted(t, pos, &name)) {
            continue;
        }
        while (pos < t.size() && t[pos].isSpace())
            ++pos;
        if (pos >= t.size() || t[pos] != QLatin1Char('='))
            continue;
        ++pos;
        QString data = t.mid(pos).trimmed();
        if (data.startsWith(QLatin1String("hex"), Qt::CaseInsensitive)) {
            // Long hex data continues on the next lines after a backslash.
            while (data.endsWith(QLatin1Char('\\')) && li + 1 < lines.size()) {
                data.chop(1);
                QString next = lines[++li];
                if (next.endsWith(QLatin1Char('\r')))
                    next.chop(1);
                data.append(next.trimmed());
            }
        }
        if (data == QLatin1String("-"))
            continue;  // a removal line of an import file
        const std::optional<RegValue> v = parseData(data);
        if (!v)
            continue;
        bool replaced = false;
        for (auto& pair : current->values) {
            if (pair.first.compare(name, Qt::CaseInsensitive) == 0) {
                pair.second = *v;
                replaced = true;
                break;
            }
        }
        if (!replaced)
            current->values.append({name, *v});
    }
    return hive;
}

QByteArray RegHive::serialize() const
{
    QString out;
    out.reserve(keys_.size() * 160 + 16);
    out.append(QLatin1String("REGEDIT4\r\n"));
    const QString root = rootName_.isEmpty() ? QStringLiteral("HKEY_LOCAL_MACHINE") : rootName_;
    for (const RegKey& k : keys_) {
        out.append(QLatin1String("\r\n["));
        out.append(root);
        if (!k.path.isEmpty()) {
            out.append(QLatin1Char('\\'));
            out.append(k.path);
        }
        out.append(QLatin1String("]\r\n"));
        for (const auto& [name, v] : k.values)
            appendValue(out, name, v);
    }
    out.append(QLatin1String("\r\n"));
    return out.toLatin1();
}

void RegHive::reindex() const
{
    if (indexValid_)
        return;
    index_.clear();
    index_.reserve(keys_.size());
    for (int i = 0; i < keys_.size(); ++i)
        index_.insert(lowerPath(keys_[i].path), i);
    indexValid_ = true;
}

int RegHive::indexOf(const QString& path) const
{
    reindex();
    return index_.value(lowerPath(path), -1);
}

const RegKey* RegHive::key(const QString& path) const
{
    const int i = indexOf(path);
    return i < 0 ? nullptr : &keys_[i];
}

int RegHive::ensureKeyAt(const QString& path)
{
    const int existing = indexOf(path);
    if (existing >= 0)
        return existing;
    const int bs = path.lastIndexOf(QLatin1Char('\\'));
    int insertAt = keys_.size();
    if (bs > 0) {
        // A new key goes right after its parent's last descendant, so the
        // keys stay in tree order as regedit writes them.
        const int parent = ensureKeyAt(path.left(bs));
        const QString prefix = lowerPath(keys_[parent].path) + QLatin1Char('\\');
        const QString& lastPath = keys_.last().path;
        const bool parentRunsToEnd =
            parent == keys_.size() - 1 || lastPath.startsWith(prefix, Qt::CaseInsensitive);
        if (!parentRunsToEnd) {
            insertAt = parent + 1;
            while (insertAt < keys_.size() &&
                   keys_[insertAt].path.startsWith(prefix, Qt::CaseInsensitive))
                ++insertAt;
        }
    }
    RegKey k;
    k.path = path;
    if (insertAt == keys_.size()) {
        keys_.append(k);
        if (indexValid_)
            index_.insert(lowerPath(path), insertAt);
    } else {
        keys_.insert(insertAt, k);
        indexValid_ = false;
    }
    return insertAt;
}

RegKey& RegHive::ensureKey(const QString& path)
{
    return keys_[ensureKeyAt(path)];
}

bool RegHive::removeKey(const QString& path)
{
    if (indexOf(path) < 0)
        return false;
    const QString lower = lowerPath(path);
    const QString prefix = lower + QLatin1Char('\\');
    keys_.removeIf([&](const RegKey& k) {
        const QString p = lowerPath(k.path);
        return p == lower || p.startsWith(prefix) || lower.isEmpty();
    });
    indexValid_ = false;
    return true;
}

QStringList RegHive::subKeyNames(const QString& path) const
{
    QStringList out;
    const QString prefix = path.isEmpty() ? QString() : path + QLatin1Char('\\');
    for (const RegKey& k : keys_) {
        if (k.path.isEmpty() || !k.path.startsWith(prefix, Qt::CaseInsensitive))
            continue;
        const QString rest = k.path.mid(prefix.size());
        if (!rest.isEmpty() && !rest.contains(QLatin1Char('\\')))
            out.append(rest);
    }
    return out;
}

std::optional<RegValue> RegHive::value(const QString& path, const QString& name) const
{
    const RegKey* k = key(path);
    if (!k)
        return std::nullopt;
    for (const auto& [n, v] : k->values) {
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    }
    return std::nullopt;
}

void RegHive::setValue(const QString& path, const QString& name, const RegValue& v)
{
    RegKey& k = ensureKey(path);
    for (auto& pair : k.values) {
        if (pair.first.compare(name, Qt::CaseInsensitive) == 0) {
            pair.second = v;
            return;
        }
    }
    k.values.append({name, v});
}

bool RegHive::removeValue(const QString& path, const QString& name)
{
    const int i = indexOf(path);
    if (i < 0)
        return false;
    auto& values = keys_[i].values;
    for (int j = 0; j < values.size(); ++j) {
        if (values[j].first.compare(name, Qt::CaseInsensitive) == 0) {
            values.removeAt(j);
            return true;
        }
    }
    return false;
}

// ----------------------------------------------------------- RegistryStore

namespace {

// An flock on <dir>/.lock for the lifetime of the object.
class HiveLock {
public:
    HiveLock(const QString& dir, bool exclusive)
    {
        const QByteArray path = QFile::encodeName(dir + QStringLiteral("/.lock"));
        fd_ = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd_ < 0 && !exclusive)
            fd_ = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0)
            return;
        int rc;
        do {
            rc = ::flock(fd_, exclusive ? LOCK_EX : LOCK_SH);
        } while (rc != 0 && errno == EINTR);
        locked_ = rc == 0;
    }
    ~HiveLock()
    {
        if (fd_ >= 0)
            ::close(fd_);  // closing drops the lock
    }
    bool locked() const { return locked_; }

private:
    int fd_ = -1;
    bool locked_ = false;
};

std::optional<QByteArray> readWhole(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return f.readAll();
}

}  // namespace

RegistryStore::RegistryStore(QString registryDir, bool machineReadOnly)
    : dir_(std::move(registryDir)), readOnly_(machineReadOnly)
{
    while (dir_.size() > 1 && dir_.endsWith(QLatin1Char('/')))
        dir_.chop(1);
}

RegistryStore::~RegistryStore() = default;

QString RegistryStore::hiveFile(const QString& root) const
{
    return dir_ + QLatin1Char('/') + root + QStringLiteral(".reg");
}

bool RegistryStore::splitKey(const QString& full, QString* root, QString* path)
{
    const int bs = full.indexOf(QLatin1Char('\\'));
    const QString head = canonicalRoot(bs < 0 ? full : full.left(bs));
    if (head.isEmpty())
        return false;
    *root = head == QLatin1String("HKEY_LOCAL_MACHINE") ? QStringLiteral("HKLM")
                                                         : QStringLiteral("HKCU");
    *path = bs < 0 ? QString() : cleanPath(full.mid(bs + 1));
    return true;
}

int RegistryStore::cacheSlot(const QString& root)
{
    return root.compare(QLatin1String("HKLM"), Qt::CaseInsensitive) == 0 ? 0 : 1;
}

RegHive RegistryStore::parseCached(const QString& root, const QByteArray& bytes) const
{
    QMutexLocker lock(&cacheMutex_);
    Cached& c = cache_[cacheSlot(root)];
    if (c.valid && c.bytes == bytes)
        return c.hive;
    c.hive = RegHive::parse(bytes, root);
    c.bytes = bytes;
    c.valid = true;
    return c.hive;
}

RegHive RegistryStore::snapshot(const QString& root) const
{
    const QString r = canonicalRoot(root);
    const QString shortRoot = r == QLatin1String("HKEY_CURRENT_USER") ? QStringLiteral("HKCU")
                                                                      : QStringLiteral("HKLM");
    QByteArray bytes;
    if (QDir(dir_).exists()) {
        HiveLock lock(dir_, false);
        bytes = readWhole(hiveFile(shortRoot)).value_or(QByteArray());
    }
    return parseCached(shortRoot, bytes);
}

int RegistryStore::update(const QString& root, const std::function<void(RegHive&)>& change)
{
    const QString r = canonicalRoot(root);
    if (r.isEmpty())
        return winerr::InvalidParameter;
    const bool machine = r == QLatin1String("HKEY_LOCAL_MACHINE");
    if (machine && readOnly_)
        return winerr::AccessDenied;
    const QString shortRoot = machine ? QStringLiteral("HKLM") : QStringLiteral("HKCU");

    if (!QDir().mkpath(dir_))
        return winerr::AccessDenied;
    HiveLock lock(dir_, true);
    if (!lock.locked())
        return winerr::AccessDenied;

    const QString file = hiveFile(shortRoot);
    const QByteArray before = readWhole(file).value_or(QByteArray());
    RegHive hive = parseCached(shortRoot, before);
    change(hive);
    const QByteArray after = hive.serialize();
    if (after == before)
        return winerr::Success;

    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return winerr::AccessDenied;
    if (out.write(after) != after.size() || !out.commit())
        return winerr::WriteFault;

    QMutexLocker cacheLock(&cacheMutex_);
    Cached& c = cache_[cacheSlot(shortRoot)];
    c.bytes = after;
    c.hive = hive;
    c.valid = true;
    return winerr::Success;
}

std::optional<RegValue> RegistryStore::value(const QString& key, const QString& name) const
{
    QString root, path;
    if (!splitKey(key, &root, &path))
        return std::nullopt;
    return snapshot(root).value(path, name);
}

QString RegistryStore::stringValue(const QString& key, const QString& name,
                                   const QString& def) const
{
    const std::optional<RegValue> v = value(key, name);
    if (!v || (v->type != RegType::String && v->type != RegType::ExpandString))
        return def;
    return v->string;
}

bool RegistryStore::keyExists(const QString& key) const
{
    QString root, path;
    if (!splitKey(key, &root, &path))
        return false;
    if (path.isEmpty())
        return true;
    return snapshot(root).key(path) != nullptr;
}

QStringList RegistryStore::subKeys(const QString& key) const
{
    QString root, path;
    if (!splitKey(key, &root, &path))
        return {};
    return snapshot(root).subKeyNames(path);
}

int RegistryStore::setValue(const QString& key, const QString& name, const RegValue& v)
{
    QString root, path;
    if (!splitKey(key, &root, &path))
        return winerr::InvalidParameter;
    return update(root, [&](RegHive& h) { h.setValue(path, name, v); });
}

int RegistryStore::setString(const QString& key, const QString& name, const QString& s)
{
    return setValue(key, name, RegValue::makeString(s));
}

int RegistryStore::deleteValue(const QString& key, const QString& name)
{
    QString root, path;
    if (!splitKey(key, &root, &path))
        return winerr::InvalidParameter;
    bool found = false;
    const int rc = update(root, [&](RegHive& h) { found = h.removeValue(path, name); });
    if (rc != winerr::Success)
        return rc;
    return found ? winerr::Success : winerr::FileNotFound;
}

int RegistryStore::createKey(const QString& key)
{
    QString root, path;
    if (!splitKey(key, &root, &path))
        return winerr::InvalidParameter;
    if (path.isEmpty())
        return winerr::Success;
    return update(root, [&](RegHive& h) { h.ensureKey(path); });
}

int RegistryStore::deleteKey(const QString& key)
{
    QString root, path;
    if (!splitKey(key, &root, &path) || path.isEmpty())
        return winerr::InvalidParameter;
    bool found = false;
    const int rc = update(root, [&](RegHive& h) { found = h.removeKey(path); });
    if (rc != winerr::Success)
        return rc;
    return found ? winerr::Success : winerr::FileNotFound;
}

}  // namespace qvn
