#pragma once
// Starting other programs and opening documents or web addresses.
// Programs start from the program folder with an argument vector, never
// through a shell; documents and web addresses go to the desktop's opener.

#include <QString>
#include <QStringList>

namespace qvn {

class Launcher {
public:
    virtual ~Launcher() = default;
    // Starts a program; a bare name (no '/') is taken from the program folder.
    // With wait, blocks until it ends and gives its exit code. False when it
    // could not be started.
    virtual bool startProgram(const QString& program, const QStringList& args, bool wait,
                              int* exitCode = nullptr) = 0;
    // Web address or document through the desktop's opener.
    virtual bool openUrl(const QString& url) = 0;
    virtual bool openDocument(const QString& path) = 0;
};

class ProcessLauncher final : public Launcher {
public:
    bool startProgram(const QString& program, const QStringList& args, bool wait,
                      int* exitCode = nullptr) override;
    bool openUrl(const QString& url) override;
    bool openDocument(const QString& path) override;
    // Where a bare program name is looked up (default: the running program's folder).
    static QString resolveProgram(const QString& program);
};

}  // namespace qvn
