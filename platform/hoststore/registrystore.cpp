/*
 * Keeps the registry's two hives as export files in one folder and serves reads and writes by full
 * key name. Reads take the shared lock on the folder's .lock file, read the hive file whole and
 * parse it through a per-hive cache that parses again only when the bytes differ. Writes go
 * through update, which holds the exclusive lock across read, change, serialize and atomic save,
 * and then puts the written bytes and hive in the cache. A thread-local depth marks a running
 * change function, so reads inside it skip the lock and writes inside it are refused. Results are
 * Windows error codes, and systemErrorText gives their messages.
 */
#include "platform/hoststore/registrystore.h"
#include "platform/files/filelock.h"
#include "platform/files/savefile.h"
#include "platform/hoststore/regnames.h"

#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QScopeGuard>
#include <sys/stat.h>

#include <utility>

namespace qvn {

using namespace detail;

// Codes without a named constant (1, 6, 32) are matched as plain numbers; any code not listed
// gives an empty text.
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

// ----------------------------------------------------------- RegistryStore

namespace {

// Set while this thread runs an update's change function: the exclusive
// lock is held then, and taking the shared one would wait for ourselves.
thread_local int updateDepth = 0;

// Key paths and value names stand on lines of their own in the file: one
// holding a line break cannot be written without breaking the lines after it.
bool storable(const RegHive& hive)
{
    const auto breaks = [](const QString& s) {
        return s.contains(QLatin1Char('\n')) || s.contains(QLatin1Char('\r'));
    };
    // Only key paths and value names are checked; value data is not looked at here.
    for (const RegKey& k : hive.keys()) {
        if (breaks(k.path))
            return false;
        for (const auto& value : k.values)
            if (breaks(value.first))
                return false;
    }
    return true;
}

HiveStamp stampOf(const QString& path)
{
    // A file that cannot be stat'ed, whether missing or not, gives the default stamp with exists
    // false.
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    // Times become nanoseconds since the epoch: 1 s and 5 ns gives 1000000005.
    const auto ns = [](const timespec& t) { return qint64(t.tv_sec) * 1000000000 + t.tv_nsec; };
    return {true, quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size), ns(st.st_mtim), ns(st.st_ctim)};
}

// The hive file's bytes (empty when missing), or nothing when it is there
// but cannot be read; the reason goes to the trace.
std::optional<QByteArray> readWhole(const QString& path)
{
    QByteArray bytes;
    QString error;
    if (!readSettingsFile(path, bytes, &error)) {
        qWarning("RegistryStore: %s not read: %s", qPrintable(path), qPrintable(error));
        return std::nullopt;
    }
    return bytes;
}

}  // namespace

RegistryStore::RegistryStore(QString registryDir, bool machineReadOnly)
    : dir_(std::move(registryDir)), readOnly_(machineReadOnly)
{
    // Trailing slashes are dropped, but a lone "/" stays so the folder is not emptied: "/a/b//"
    // becomes "/a/b", and hiveFile then adds exactly one slash.
    while (dir_.size() > 1 && dir_.endsWith(QLatin1Char('/')))
        dir_.chop(1);
}

RegistryStore::~RegistryStore() = default;

QString RegistryStore::hiveFile(const QString& root) const
{
    return dir_ + QLatin1Char('/') + root + QStringLiteral(".reg");
}

HiveStamp RegistryStore::hiveStamp(const QString& root) const
{
    return stampOf(hiveFile(root));
}

bool RegistryStore::splitKey(const QString& full, QString* root, QString* path)
{
    const int bs = full.indexOf(QLatin1Char('\\'));
    // The text before the first backslash names the root, long or short and in any case; with no
    // backslash the whole text is the root.
    const QString head = canonicalRoot(QStringView(full).first(bs < 0 ? full.size() : bs));
    if (head.isEmpty())
        return false;
    *root = head == QLatin1String("HKEY_LOCAL_MACHINE") ? QStringLiteral("HKLM")
                                                         : QStringLiteral("HKCU");
    *path = bs < 0 ? QString() : cleanPath(full.mid(bs + 1));
    return true;
}

int RegistryStore::cacheSlot(const QString& root)
{
    // Anything but HKLM falls to slot 1; callers pass only the short names.
    return root.compare(QLatin1String("HKLM"), Qt::CaseInsensitive) == 0 ? 0 : 1;
}

RegHive RegistryStore::parseCached(const QString& root, const QByteArray& bytes) const
{
    // One mutex guards both slots. The hive is returned by value, so callers may change it without
    // touching the cache.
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
    // An unknown root is read as HKLM here, while update refuses it with InvalidParameter.
    const QString shortRoot = r == QLatin1String("HKEY_CURRENT_USER") ? QStringLiteral("HKCU")
                                                                      : QStringLiteral("HKLM");
    QByteArray bytes;
    if (updateDepth > 0) {
        bytes = readWhole(hiveFile(shortRoot)).value_or(QByteArray());
    } else if (QDir(dir_).exists()) {
        FileLock lock(dir_ + QStringLiteral("/.lock"), false, dir_);
        bytes = readWhole(hiveFile(shortRoot)).value_or(QByteArray());
    }
    return parseCached(shortRoot, bytes);
}

int RegistryStore::update(const QString& root, const std::function<void(RegHive&)>& change,
                          HiveStamp* written)
{
    // Cleared first, so every failure leaves written with exists false.
    if (written)
        *written = {};
    const QString r = canonicalRoot(root);
    if (r.isEmpty())
        return winerr::InvalidParameter;
    const bool machine = r == QLatin1String("HKEY_LOCAL_MACHINE");
    if (machine && readOnly_)
        return winerr::AccessDenied;
    const QString shortRoot = machine ? QStringLiteral("HKLM") : QStringLiteral("HKCU");
    if (updateDepth > 0) {
        // A write from inside a change function would be lost when the outer
        // write replaces the file.
        qWarning("RegistryStore: a registry write inside an update is refused");
        return winerr::InvalidParameter;
    }

    // The folder must exist before the lock file in it can be taken; failing to make it is
    // reported as access denied.
    if (!QDir().mkpath(dir_))
        return winerr::AccessDenied;
    FileLock lock(dir_ + QStringLiteral("/.lock"), true, dir_);
    if (!lock.locked()) {
        qWarning("RegistryStore: %s", qPrintable(lock.errorString()));
        return winerr::fromErrno(lock.error());
    }

    const QString file = hiveFile(shortRoot);
    // A hive that is there but cannot be read is not taken as empty: the
    // rewrite would lose everything in it.
    const std::optional<QByteArray> read = readWhole(file);
    if (!read)
        return winerr::AccessDenied;
    const QByteArray before = read.value_or(QByteArray());
    RegHive hive = parseCached(shortRoot, before);
    // Compared after the change function runs: an equal count means nothing was changed and
    // nothing is written.
    const quint64 unchanged = hive.changeCount();
    {
        ++updateDepth;
        // The guard lowers the depth even when the change function throws, so later reads on this
        // thread take the lock again.
        const auto leave = qScopeGuard([] { --updateDepth; });
        change(hive);
    }
    // The file as this update leaves it, still under the lock.
    const auto leftAsIs = [&] {
        if (written)
            *written = stampOf(file);
        return winerr::Success;
    };
    if (hive.changeCount() == unchanged)
        return leftAsIs();
    // Checked only when something changed and before any bytes are written, so a refused name
    // leaves the file as it was.
    if (!storable(hive)) {
        qWarning("RegistryStore: a key or value name holding a line break is refused");
        return winerr::InvalidParameter;
    }
    const QByteArray after = hive.serialize();
    // A hive whose text comes out byte for byte as it was read skips the save, and the file keeps
    // its stamp.
    if (after == before)
        return leftAsIs();

    // On any failure the hive file stays as it was.
    const SaveResult saved = saveFileAtomically(file, after);
    if (!saved) {
        qWarning("RegistryStore: %s not written: %s", qPrintable(file), qPrintable(saved.errorText));
        return winerr::fromErrno(saved.error);
    }

    // The cache takes the written bytes, so the next read of this file reuses the hive without
    // parsing it.
    QMutexLocker cacheLock(&cacheMutex_);
    Cached& c = cache_[cacheSlot(shortRoot)];
    c.bytes = after;
    c.hive = hive;
    c.valid = true;
    return leftAsIs();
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
    // Only String and ExpandString values give their text; any other type, or a missing value,
    // gives def.
    if (!v || (v->type() != RegType::String && v->type() != RegType::ExpandString))
        return def;
    return v->string();
}

bool RegistryStore::keyExists(const QString& key) const
{
    QString root, path;
    if (!splitKey(key, &root, &path))
        return false;
    // A bare root always exists, even when its hive file does not.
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
    // found is set inside the change function; it is only reported once the update itself
    // succeeded.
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
    // The root itself has no key line, so creating it writes nothing.
    if (path.isEmpty())
        return winerr::Success;
    return update(root, [&](RegHive& h) { h.ensureKey(path); });
}

int RegistryStore::deleteKey(const QString& key)
{
    QString root, path;
    // A root cannot be deleted: an empty path is refused as a bad parameter.
    if (!splitKey(key, &root, &path) || path.isEmpty())
        return winerr::InvalidParameter;
    bool found = false;
    const int rc = update(root, [&](RegHive& h) { found = h.removeKey(path); });
    if (rc != winerr::Success)
        return rc;
    return found ? winerr::Success : winerr::FileNotFound;
}

}  // namespace qvn
