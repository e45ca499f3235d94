/*
 * Starts programs, either detached or blocking, and hands web addresses and local files to the
 * desktop's opener. startProgram first maps the name through resolveProgram, then refuses anything
 * that is not an executable file before QProcess sees it.
 */
#include "platform/launcher.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#include "platform/trace.h"

namespace qvn {

QString ProcessLauncher::resolveProgram(const QString& program)
{
    // A name holding '/' is already a path and is left as it is.
    if (program.contains('/'))
        return program;
    QString name = program;
    // Names written the Windows way ("setwright.exe") name our programs
    // without the ending.
    if (name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
        name.chop(4);
    return QCoreApplication::applicationDirPath() + '/' + name;
}

bool ProcessLauncher::startProgram(const QString& program, const QStringList& args, bool wait,
                                   int* exitCode)
{
    const QString path = resolveProgram(program);
    if (!QFileInfo(path).isExecutable()) {
        traceLine(QStringLiteral("Cannot start ") + path);
        return false;
    }
    if (!wait)
        return QProcess::startDetached(path, args);

    QProcess p;
    // Forwarded channels send the child's output to this process's own stdout and stderr.
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(path, args);
    if (!p.waitForStarted())
        return false;
    // The caller blocks until the program ends, as the launcher's wait flag asks.
    p.waitForFinished(-1);
    if (exitCode)
        *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return true;
}

bool ProcessLauncher::openUrl(const QString& url)
{
    return QDesktopServices::openUrl(QUrl(url));
}

bool ProcessLauncher::openDocument(const QString& path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

}  // namespace qvn
