/*
 * Runs helper programs from the program folder and carries out the install and uninstall of the
 * port splitter's Windows Installer package. ProgramRunner reports each launch as Missing,
 * Succeeded or Failed, judging the exit code with the caller's test, and shows launch failures
 * over its parent widget. PortSplitter asks for confirmation and then chains runner calls. The
 * window turns a Done result into a restart.
 */
#include "installer/portsplit.h"

#include <QFile>

#include "installer/driverlist.h"
#include "platform/dialogs.h"
#include "platform/launcher.h"

namespace qvn::setwright {

ProgramRunner::ProgramRunner(Launcher& launcher, Dialogs& dialogs, QString programFolder)
    : launcher_(launcher), dialogs_(dialogs), programFolder_(std::move(programFolder))
{
    // The trailing slash lets packagePath append a file name directly.
    if (!programFolder_.endsWith('/'))
        programFolder_ += '/';
}

RunOutcome ProgramRunner::run(const QString& name, const QStringList& args,
                              const std::function<bool(int)>& success)
{
    // The code starts at -1 and is passed to success only when the launch worked. A launch failure
    // shows a dialog and returns Missing, which callers treat as a reason to stop.
    int code = -1;
    if (!launcher_.startProgram(path(name), args, true, &code)) {
        dialogs_.show(parent, QStringLiteral("Can not start: ") + path(name));
        return RunOutcome::Missing;
    }
    return success(code) ? RunOutcome::Succeeded : RunOutcome::Failed;
}

// Reports only whether the program started; no exit code is read. Used for the restart.
bool ProgramRunner::start(const QString& name, const QStringList& args)
{
    if (launcher_.startProgram(path(name), args, false))
        return true;
    dialogs_.show(parent, QStringLiteral("Can not start: ") + path(name));
    return false;
}

bool driverInstallerSucceeded(int exitCode)
{
    return exitCode == 0;
}

bool windowsInstallerSucceeded(int exitCode)
{
    return exitCode == 0;
}

QString driverInstallerName(bool wow64)
{
    // The 64-bit installer is chosen under WOW64.
    return wow64 ? QStringLiteral("dpinst64") : QStringLiteral("dpinst32");
}

PortSplitter::PortSplitter(ProgramRunner& runner, Dialogs& dialogs, bool wow64, QString windowsFolder)
    : runner_(runner), dialogs_(dialogs), wow64_(wow64), windowsFolder_(std::move(windowsFolder))
{
    if (!windowsFolder_.endsWith('/'))
        windowsFolder_ += '/';
}

QString PortSplitter::packagePath() const
{
    return runner_.programFolder() +
           (wow64_ ? QStringLiteral("SetupFbtDrivers64.msi") : QStringLiteral("SetupFbtDrivers32.msi"));
}

PortSplitResult PortSplitter::PortSplitInstall()
{
    // Declining returns Declined, which callers treat as neither Missing nor Done.
    if (dialogs_.messageBox(runner_.parent,
                            QStringLiteral("Install COM port splitter drivers (restart will be required)?"),
                            QStringLiteral("Confirm"), mb::IconInformation | mb::YesNo) != id::Yes)
        return PortSplitResult::Declined;
    // Opening the package is Windows Installer's install of it.
    switch (runner_.run(QStringLiteral("msiexec"), {QStringLiteral("/i"), packagePath()},
                        windowsInstallerSucceeded)) {
    case RunOutcome::Missing: return PortSplitResult::Missing;
    case RunOutcome::Failed: return PortSplitResult::Failed;
    case RunOutcome::Succeeded: return PortSplitResult::Done;
    }
    // Reached only for a value outside the three enumerators handled above.
    return PortSplitResult::Failed;
}

PortSplitResult PortSplitter::PortSplitUninstall(const QString& folder)
{
    if (dialogs_.messageBox(runner_.parent,
                            QStringLiteral("UnInstall COM port splitter drivers (restart will be required)?"),
                            QStringLiteral("Confirm"), mb::IconInformation | mb::YesNo) != id::Yes)
        return PortSplitResult::Declined;

    bool ok = true;
    // Returns false only when the program could not be started, so the && chain below stops at the
    // first missing program. ok records any failure but lets the chain go on.
    auto step = [&](const QString& name, const QStringList& args, bool (*success)(int)) {
        const RunOutcome o = runner_.run(name, args, success);
        ok = ok && o == RunOutcome::Succeeded;
        return o != RunOutcome::Missing;
    };
    const QStringList quiet{QStringLiteral("/f"), QStringLiteral("/q"), QStringLiteral("/sa"),
                            QStringLiteral("/sw"), QStringLiteral("/se"), QStringLiteral("/d"),
                            QStringLiteral("/u")};
    const QString installer = driverInstallerName(wow64_);
    const QString system = windowsFolder_ + QStringLiteral("system32/");
    // Each file is passed with an empty second argument, and an exit code of 0 counts as success.
    auto movefile = [&](const QString& file) {
        return step(QStringLiteral("movefile"), {QStringLiteral("/nobanner"), system + file, QString()},
                    [](int c) { return c == 0; });
    };
    // The order is: a quiet uninstall of the package with no restart, the removal of the two INFs,
    // then two files under drivers and the same two files in system32.
    const bool started =
        step(QStringLiteral("msiexec"),
             {QStringLiteral("/q"), QStringLiteral("/norestart"), QStringLiteral("/x"), packagePath()},
             windowsInstallerSucceeded) &&
        step(installer, quiet + QStringList{findCaseless(folder, QStringLiteral("ftvserial.inf"))},
             driverInstallerSucceeded) &&
        step(installer, quiet + QStringList{findCaseless(folder, QStringLiteral("ftvspcenum.inf"))},
             driverInstallerSucceeded) &&
        movefile(QStringLiteral("drivers/ftvspc.sys")) &&
        movefile(QStringLiteral("drivers/ftvspcenum.sys")) && movefile(QStringLiteral("ftvspc.sys")) &&
        movefile(QStringLiteral("ftvspcenum.sys"));
    // Any program that cannot be started gives Missing, and the preinstall file is left in place.
    if (!started)
        return PortSplitResult::Missing;
    // The preinstall file is removed on both Done and Failed.
    QFile::remove(findCaseless(folder, PreinstallFile));
    return ok ? PortSplitResult::Done : PortSplitResult::Failed;
}

bool PortSplitter::scheduleRestart()
{
    // Asks Windows' shutdown command for a restart after a 30-second delay.
    return runner_.start(QStringLiteral("shutdown"),
                         {QStringLiteral("/t"), QStringLiteral("30"), QStringLiteral("/r")});
}

}  // namespace qvn::setwright
