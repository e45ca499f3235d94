/*
 * Lays out a host root folder with "windows" and "registry" subfolders, takes read-only mode from
 * a marker file, and builds the registry store and device store on it. Version settings are read
 * from the registry on each call, with defaults when missing.
 */
#include "platform/hoststore/hoststore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#include "platform/files/userfolders.h"
#include "platform/hoststore/devicestore.h"

namespace qvn {

namespace {
const char* const kVersionKey = "HKLM\\SOFTWARE\\QuorvaneHost";
const char* const kDefaultVersion = "10.0.19045";

// The path must be an existing directory that access(W_OK) lets this process write.
bool writableFolder(const QString& path)
{
    return QFileInfo(path).isDir() && ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}
}  // namespace

QString HostStore::defaultRoot()
{
    // An empty variable counts as unset.
    const QString explicitRoot = qEnvironmentVariable("QVN_HOST_ROOT");
    if (!explicitRoot.isEmpty())
        return explicitRoot;
    return userDataFolder() + QStringLiteral("/Quorvane/host");
}

HostStore::HostStore(QString root) : root_(std::move(root))
{
    // Trailing slashes are stripped so appended subpaths get a single '/'; a root of "/" is kept.
    while (root_.size() > 1 && root_.endsWith(QLatin1Char('/')))
        root_.chop(1);
    QDir dir;
    dir.mkpath(root_);
    dir.mkpath(root_ + QStringLiteral("/windows"));
    dir.mkpath(root_ + QStringLiteral("/registry"));
    // Read once, so adding or removing the marker later changes nothing for this object.
    readOnly_ = QFile::exists(root_ + QStringLiteral("/READONLY"));
    registry_ = std::make_unique<RegistryStore>(root_ + QStringLiteral("/registry"), readOnly_);
    // Built last because DeviceStore keeps a reference to this host and reaches the registry
    // through it.
    devices_ = std::make_unique<DeviceStore>(*this);
}

HostStore::~HostStore() = default;

QString HostStore::windowsFolder() const
{
    return root_ + QStringLiteral("/windows/");
}

bool HostStore::hasAdminRights() const
{
    // A read-only host never has admin rights, even when both folders are writable.
    return !readOnly_ && writableFolder(registry_->directory()) &&
           writableFolder(root_ + QStringLiteral("/windows"));
}

QString HostStore::windowsVersion() const
{
    const QString v = registry_->stringValue(QString::fromLatin1(kVersionKey),
                                             QStringLiteral("WindowsVersion"));
    // A whitespace-only value counts as unset; a set value is returned trimmed.
    return v.trimmed().isEmpty() ? QString::fromLatin1(kDefaultVersion) : v.trimmed();
}

bool HostStore::windowsVersionSet() const
{
    return !registry_->stringValue(QString::fromLatin1(kVersionKey), QStringLiteral("WindowsVersion"))
                .trimmed()
                .isEmpty();
}

bool HostStore::is64Bit() const
{
    const std::optional<RegValue> v =
        registry_->value(QString::fromLatin1(kVersionKey), QStringLiteral("Is64Bit"));
    // A missing or non-dword value means 64-bit, and any nonzero dword does too.
    if (!v || v->type() != RegType::DWord)
        return true;
    return v->dword() != 0;
}

}  // namespace qvn
