/*
 * Writes, removes and checks desktop autostart entries that run a program at logon. A task name
 * becomes the file name "<name>.desktop" in a folder that is either folder_, when set, or the
 * "autostart" folder under the user's config folder. desktopExecLine turns the program and its
 * arguments into the entry's Exec value, quoting each part, or returns an empty string when any
 * part holds a control character. createLogonTask checks the name, the command line and the folder
 * in that order, creates the folder and saves the entry atomically; deleteTask treats an entry
 * that is already absent as removed.
 */
#include "platform/tasks.h"

#include <QFile>

#include "platform/files/savefile.h"
#include "platform/files/userfolders.h"

namespace qvn {

namespace {

// Checked by createLogonTask, deleteTask and hasTask before any path is built from the name.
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
    // Example: a"b%c becomes a\"b%c in the loop, "a\"b%c" once wrapped, "a\\"b%c" after doubling
    // backslashes, and "a\\"b%%c" after doubling percent signs. A backslash in the argument ends
    // up as four.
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
        // A control character such as a newline or tab, in the program or in any argument, rejects
        // the whole line; createLogonTask reports the empty result.
        for (const QChar c : part)
            if (c.category() == QChar::Other_Control)
                return {};
        parts << quoteArgument(part);
    }
    // Program first, then the arguments, each quoted and separated by a single space.
    return parts.join(QLatin1Char(' '));
}

QString AutostartTaskScheduler::folder() const
{
    // folder_, when set, overrides the config folder; an empty config folder gives an empty
    // result, which createLogonTask reports as having no home folder.
    if (!folder_.isEmpty())
        return folder_;
    const QString config = userConfigFolder();
    return config.isEmpty() ? QString() : config + QStringLiteral("/autostart");
}

QString AutostartTaskScheduler::entryPath(const QString& name) const
{
    return folder() + QLatin1Char('/') + name + QStringLiteral(".desktop");
}

bool AutostartTaskScheduler::createLogonTask(const QString& name, const QString& program, const QStringList& args,
                                             QString* error)
{
    const auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    // Built before the checks; the name is checked first, so a bad name is reported even when the
    // command line is also unusable.
    const QString exec = desktopExecLine(program, args);
    if (!validTaskName(name))
        return fail(QStringLiteral("Invalid task name \"%1\"").arg(name));
    if (exec.isEmpty())
        return fail(QStringLiteral("The command line cannot be kept in an autostart entry"));
    if (folder().isEmpty())
        return fail(QStringLiteral("The user has no home folder for the autostart entry"));
    QString why;
    // makeFolder supplies its own error text, which is passed on as it is.
    if (!makeFolder(folder(), &why))
        return fail(why);
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=%1\n"
                                        "Exec=%2\n"
                                        "Terminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n")
                             .arg(name, exec);
    // The entry is saved atomically; on failure the error text from the save is included in the
    // message.
    const SaveResult saved = saveFileAtomically(entryPath(name), text.toUtf8());
    if (!saved)
        return fail(QStringLiteral("Cannot write \"%1\": %2").arg(entryPath(name), saved.errorText));
    return true;
}

bool AutostartTaskScheduler::deleteTask(const QString& name, QString* error)
{
    if (!validTaskName(name)) {
        if (error)
            *error = QStringLiteral("Invalid task name \"%1\"").arg(name);
        return false;
    }
    QFile file(entryPath(name));
    // An entry that does not exist counts as removed, so deleting a task that was never created
    // succeeds.
    if (!file.exists() || file.remove())
        return true;
    if (error)
        *error = QStringLiteral("Cannot remove \"%1\": %2").arg(file.fileName(), file.errorString());
    return false;
}

bool AutostartTaskScheduler::hasTask(const QString& name) const
{
    // An invalid name gives false without touching the disk.
    return validTaskName(name) && QFile::exists(entryPath(name));
}

}  // namespace qvn
