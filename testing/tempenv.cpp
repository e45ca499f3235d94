/*
 * EnvOverride saves each variable's first value before changing it and puts them all back on
 * destruction. TempEnv uses one to point XDG_CONFIG_HOME, XDG_DATA_HOME and QVN_HOST_ROOT at
 * folders in its temporary directory. copyTree fills a folder, such as the host root, from the
 * source tree's fixtures.
 */
#include "testing/tempenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace qvn::testing {

EnvOverride::~EnvOverride()
{
    // A saved value is put back; a saved absence unsets the variable.
    for (auto& [name, value] : saved_) {
        if (value)
            qputenv(name.constData(), *value);
        else
            qunsetenv(name.constData());
    }
}

void EnvOverride::remember(const char* name)
{
    QByteArray key(name);
    // Only the first value is kept, so after two sets the restore brings back the value from
    // before the first.
    if (saved_.count(key))
        return;
    if (qEnvironmentVariableIsSet(name))
        saved_[key] = qgetenv(name);
    else
        saved_[key] = std::nullopt;
}

void EnvOverride::set(const char* name, const QString& value)
{
    remember(name);
    qputenv(name, value.toLocal8Bit());
}

void EnvOverride::unset(const char* name)
{
    remember(name);
    qunsetenv(name);
}

// env_ is declared after dir_ and so is destroyed first: the variables are restored before the
// temporary folder is removed.
TempEnv::TempEnv()
{
    QDir d(dir_.path());
    d.mkpath("config");
    d.mkpath("data");
    d.mkpath("host");
    env_.set("XDG_CONFIG_HOME", configHome());
    env_.set("XDG_DATA_HOME", dataHome());
    env_.set("QVN_HOST_ROOT", hostRoot());
}

void TempEnv::useFixtureHost(const QString& name)
{
    copyTree(sourceDir() + "/testing/hosts/" + name, hostRoot());
}

QString sourceDir()
{
    QString s = qEnvironmentVariable("QVN_SOURCE_DIR");
    // A non-empty QVN_SOURCE_DIR wins; otherwise the path compiled into the build.
    return s.isEmpty() ? QStringLiteral(QVN_TESTING_SOURCE_DIR) : s;
}

QString binDir()
{
    QString s = qEnvironmentVariable("QVN_BIN_DIR");
    // Without QVN_BIN_DIR, the bin folder next to the running program's folder.
    return s.isEmpty() ? QCoreApplication::applicationDirPath() + "/../bin" : s;
}

bool copyTree(const QString& from, const QString& to)
{
    QDir src(from);
    if (!src.exists())
        return false;
    QDir().mkpath(to);
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    bool ok = true;
    while (it.hasNext()) {
        it.next();
        const QString rel = src.relativeFilePath(it.filePath());
        const QString dst = to + "/" + rel;
        if (it.fileInfo().isDir()) {
            ok &= QDir().mkpath(dst);
        } else {
            // Removed first, because QFile::copy does not overwrite an existing file.
            QFile::remove(dst);
            ok &= QFile::copy(it.filePath(), dst);
            // Each copy becomes writable by its owner and readable by all, whatever the fixture's
            // permissions were.
            QFile(dst).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                      QFile::ReadOther);
        }
    }
    // False if any folder or file failed, though copying continues past a failure.
    return ok;
}

}  // namespace qvn::testing
