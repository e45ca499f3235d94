/*
 * Finds the user's home, config, data and documents folders. Home comes from $HOME, else from the
 * password database entry of the real user id; the config and data folders take their XDG
 * variable, else a fixed path under that home. adoptUserHome writes the database home into $HOME
 * for Qt and child programs.
 */
#include "platform/files/userfolders.h"

#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace qvn {

namespace {

QString passwordDatabaseHome()
{
    // sysconf gives -1 when it knows no limit; the buffer then starts at 16384 bytes.
    const long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? size_t(hint) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    int rc = 0;
    // ERANGE means the buffer was too small: it doubles up to 1 MiB, after which rc stays ERANGE
    // and the result is empty.
    while ((rc = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (rc != 0 || !found || !entry.pw_dir || !*entry.pw_dir)
        return {};
    return QFile::decodeName(entry.pw_dir);
}

QString withoutTrailingSlash(QString path)
{
    // Stops at one character, so "///" becomes "/" rather than empty.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

QString underHome(const char* variable, const QString& inHome)
{
    const QString set = qEnvironmentVariable(variable);
    if (!set.isEmpty())
        return set;
    const QString home = userHomeFolder();
    return home.isEmpty() ? QString() : home + inHome;
}

}  // namespace

QString userHomeFolder()
{
    const QString home = qEnvironmentVariable("HOME");
    return withoutTrailingSlash(home.isEmpty() ? passwordDatabaseHome() : home);
}

QString userConfigFolder()
{
    return underHome("XDG_CONFIG_HOME", QStringLiteral("/.config"));
}

QString userDataFolder()
{
    return underHome("XDG_DATA_HOME", QStringLiteral("/.local/share"));
}

QString userDocumentsFolder()
{
    // Qt builds on $HOME, which here is set and matches userHomeFolder.
    if (!qEnvironmentVariableIsEmpty("HOME"))
        return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString home = userHomeFolder();
    return home.isEmpty() ? QString() : home + QStringLiteral("/Documents");
}

void adoptUserHome()
{
    if (!qEnvironmentVariableIsEmpty("HOME"))
        return;
    const QString home = passwordDatabaseHome();
    if (!home.isEmpty())
        ::setenv("HOME", QFile::encodeName(home).constData(), 1);
}

}  // namespace qvn
