#include "platform/tasks.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace qvn {

namespace {

bool validTaskName(const QString& name)
{
    // A task name becomes a file name: nothing that leaves the folder.
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".") &&
           name != QLatin1String("..");
}

// One argument in double quotes: inside them `"`, '`', '$' and '\' take a
// backslash; then, as for every string value of an entry, '\' is doubled,
// and '%' is doubled because Exec gives it a meaning of its own.
QString quoteArgument(const QString& arg)
{
    QString quoted;
    for (const QChar c : arg) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted = QLatin1Char('"') + quoted + QLatin1Char('"');
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    quoted.replace(QLatin1Char('%'), QLatin1String("%%"));
    return quoted;
}

}  // namespace

QString desktopExecLine(const QString& program, const QStringList& args)
{
    QStringList parts;
    for (const QString& part : QStringList{program} + args) {
        for (const QChar c : part)
            if (c.category() == QChar::Other_Control)
                return {};
        parts << quoteArgument(part);
    }
    return parts.join(QLatin1Char(' '));
}

QString AutostartTaskScheduler::folder() const
{
    if (!folder_.isEmpty())
        return folder_;
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty())
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart");
}

QString AutostartTaskScheduler::entryPath(const QString& name) const
{
    return folder() + QLatin1Char('/') + name + QStringLiteral(".desktop");
}

bool AutostartTaskScheduler::createLogonTask(const QString& name, const QString& program, const QStringList& args)
{
    const QString exec = desktopExecLine(program, args);
    if (!validTaskName(name) || exec.isEmpty() || !QDir().mkpath(folder()))
        return false;
    QSaveFile file(entryPath(name));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=%1\n"
                                        "Exec=%2\n"
                                        "Terminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n")
                             .arg(name, exec);
    file.write(text.toUtf8());
    return file.commit();
}

bool AutostartTaskScheduler::deleteTask(const QString& name)
{
    if (!validTaskName(name))
        return false;
    QFile file(entryPath(name));
    return !file.exists() || file.remove();
}

bool AutostartTaskScheduler::hasTask(const QString& name) const
{
    return validTaskName(name) && QFile::exists(entryPath(name));
}

}  // namespace qvn
