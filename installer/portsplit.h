#pragma once
// Starting the outside installers, and the installation and removal of the
// virtual serial port kit's drivers (the "PORTSPLIT" package).

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace qvn {
class Dialogs;
class Launcher;
}  // namespace qvn

namespace qvn::setwright {

// How a run of an outside program ended.
enum class RunOutcome { Missing, Failed, Succeeded };

// Starts the outside programs from the program folder with argument vectors.
// A program that cannot be started is reported to the user.
class ProgramRunner {
public:
    ProgramRunner(Launcher& launcher, Dialogs& dialogs, QString programFolder);

    // Waits for the program; success tells a good exit code.
    RunOutcome run(const QString& name, const QStringList& args,
                   const std::function<bool(int)>& success);
    // Starts without waiting.
    bool start(const QString& name, const QStringList& args);

    QString path(const QString& name) const { return programFolder_ + name; }
    QString programFolder() const { return programFolder_; }
    QWidget* parent = nullptr;

private:
    Launcher& launcher_;
    Dialogs& dialogs_;
    QString programFolder_;
};

// Exit statuses of the driver package installer and of Windows Installer:
// 0 is success.
bool driverInstallerSucceeded(int exitCode);
bool windowsInstallerSucceeded(int exitCode);

// The driver package installer's name for the host's bitness.
QString driverInstallerName(bool wow64);

enum class PortSplitResult { Declined, Missing, Failed, Done };

class PortSplitter {
public:
    PortSplitter(ProgramRunner& runner, Dialogs& dialogs, bool wow64, QString windowsFolder);

    // Asks, then runs the kit's installer package. No restart: the caller
    // asks for it once its whole action has succeeded (scheduleRestart).
    PortSplitResult PortSplitInstall();
    // Asks, then removes the kit, its two INF packages of folder (ending in
    // '/') and its driver files (at the next Windows start), and deletes the
    // folder's "preinstall.txt". No restart, as above.
    PortSplitResult PortSplitUninstall(const QString& folder);

    // "shutdown /t 30 /r", not waited for.
    bool scheduleRestart();

    QString packagePath() const;

private:
    ProgramRunner& runner_;
    Dialogs& dialogs_;
    bool wow64_;
    QString windowsFolder_;
};

}  // namespace qvn::setwright
