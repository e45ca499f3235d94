#pragma once
// A temporary environment for one test: its own XDG folders and host root,
// restored when the object goes away.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <map>
#include <optional>

#include "testing/qtprinters.h"

namespace qvn::testing {

// Sets environment variables for the lifetime of the object.
class EnvOverride {
public:
    EnvOverride() = default;
    ~EnvOverride();
    void set(const char* name, const QString& value);
    void unset(const char* name);

private:
    std::map<QByteArray, std::optional<QByteArray>> saved_;
    void remember(const char* name);
};

class TempEnv {
public:
    // Makes <tmp>/config, <tmp>/data, <tmp>/host and points XDG_CONFIG_HOME,
    // XDG_DATA_HOME and QVN_HOST_ROOT at them.
    TempEnv();
    QString path() const { return dir_.path(); }
    QString configHome() const { return dir_.path() + "/config"; }
    QString dataHome() const { return dir_.path() + "/data"; }
    QString hostRoot() const { return dir_.path() + "/host"; }
    // Copies a fixture host from testing/hosts/<name> into hostRoot().
    void useFixtureHost(const QString& name);
    EnvOverride& env() { return env_; }

private:
    QTemporaryDir dir_;
    EnvOverride env_;
};

// The source tree (for fixtures) and the program folder of the build.
QString sourceDir();
QString binDir();

// Copies a folder tree.
bool copyTree(const QString& from, const QString& to);

}  // namespace qvn::testing
