/*
 * Resolves the per-user, program, Windows and startup folders as paths ending in '/', creating the
 * data folders with their parents. Every folder comes from ExpandEnvironment, which maps "APPDATA"
 * and "windir" to this platform's locations and falls back to the program folder or a fixed path.
 * The driver-id look-ups scan the shared DriverIds table for VID/PID matches and join one chosen
 * field of each match.
 */
#include "common/folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "common/drivertable.h"
#include "platform/files/userfolders.h"
#include "platform/hoststore/hoststore.h"
#include "platform/trace.h"
#include "platform/wait.h"

namespace qvn {

namespace {
QString withSlash(QString s)
{
    if (!s.endsWith('/'))
        s += '/';
    return s;
}

// The first doubled separator is folded into one, unless it stands at the
// very start (a network path such as //server/share keeps its own).
QString repairDoubledSeparator(QString s)
{
    // Only the first "//" is handled, so "/x//y/" becomes "/x/y/" while "a//b", found at position
    // 1, is left as it is.
    const int pos = s.indexOf(QLatin1String("//"));
    if (pos >= 2)  // 0-based position 2 is 1-based position 3: "after position 2"
        s.remove(pos, 1);
    return s;
}

void makeFolder(const QString& folder)
{
    QDir().mkpath(folder);
}

// The member pointer chooses which field is collected. Two matches named "A" and "B" give "A|B". A
// single match whose field is empty leaves nothing after the trailing "|" is chopped, so it
// returns false.
bool lookupIds(quint16 vid, quint16 pid, QString& out, QString DriverIdEntry::*field)
{
    out.clear();
    const DriverTables& t = driverTables();
    for (int i = 1; i <= t.IdCount && i <= DriverTables::MaxIds; ++i) {
        const DriverIdEntry& e = t.DriverIds[size_t(i)];
        if (e.VID == vid && e.PID == pid)
            out += e.*field + '|';
    }
    if (out.endsWith('|'))
        out.chop(1);
    return !out.isEmpty();
}
}  // namespace

bool ExpandEnvironment(const QString& name, QString& out)
{
    QString value;
    if (name.compare(QLatin1String("APPDATA"), Qt::CaseInsensitive) == 0) {
        value = userConfigFolder();
    } else if (name.compare(QLatin1String("windir"), Qt::CaseInsensitive) == 0) {
        value = HostStore::defaultRoot() + QStringLiteral("/windows");
    } else {
        // Any other name is read from the process environment, with the name converted to the
        // local 8-bit encoding.
        value = qEnvironmentVariable(name.toLocal8Bit().constData());
    }
    // Any length: a path the file system cannot take fails where it is
    // used, with the system's reason.
    if (value.isEmpty())
        return false;
    // On failure out keeps whatever it held before.
    out = value;
    return true;
}

void WaitSeconds(double s)
{
    // Also returns at once for NaN, since the comparison is false.
    if (!(s > 0))
        return;
    // Rounds to whole milliseconds, so 1.2345 seconds waits 1235 ms.
    waitFor(int(s * 1000.0 + 0.5));
}

QString GetProgramFolder()
{
    return withSlash(QCoreApplication::applicationDirPath());
}

QString ExpandLongPath(const QString& path)
{
    QString p = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // Strips every trailing '/' but keeps a lone "/" for the root.
    while (p.size() > 1 && p.endsWith('/'))
        p.chop(1);
    return p;
}

QString GetLongProgramFolder()
{
    return withSlash(ExpandLongPath(QCoreApplication::applicationDirPath()));
}

QString GetMakerDataFolder()
{
    QString appData;
    QString folder = ExpandEnvironment(QStringLiteral("APPDATA"), appData)
                         ? ExpandLongPath(appData) + '/'
                         : GetLongProgramFolder();
    folder = withSlash(folder);
    folder = repairDoubledSeparator(folder);
    folder += QStringLiteral("Quorvane/");
    makeFolder(folder);
    return folder;
}

QString GetDataFolder()
{
    QString appData;
    QString folder = ExpandEnvironment(QStringLiteral("APPDATA"), appData)
                         ? ExpandLongPath(appData) + QStringLiteral("/Quorvane")
                         : GetProgramFolder();
    folder = withSlash(folder);
    folder = repairDoubledSeparator(folder);
    makeFolder(folder);
    return folder;
}

QString GetDriversFolder()
{
    const QString folder = GetMakerDataFolder() + QStringLiteral("Drivers/");
    makeFolder(folder);
    return folder;
}

QString GetWindowsFolder()
{
    QString windir;
    QString folder = ExpandEnvironment(QStringLiteral("windir"), windir) ? ExpandLongPath(windir)
                                                                        : QStringLiteral("/windows");
    return withSlash(folder);
}

QString GetStartupFolder()
{
    QString config;
    if (!ExpandEnvironment(QStringLiteral("APPDATA"), config))
        return QStringLiteral("/autostart/");
    // Nothing is created here.
    return withSlash(config) + QStringLiteral("autostart/");
}

void DebugPrint(const QString& text, int bufferSize)
{
    traceLine(text, bufferSize);
}

bool LookupIdNames(quint16 vid, quint16 pid, QString& names)
{
    return lookupIds(vid, pid, names, &DriverIdEntry::Name);
}

bool LookupIdExtras(quint16 vid, quint16 pid, QString& extras)
{
    return lookupIds(vid, pid, extras, &DriverIdEntry::Extra);
}

}  // namespace qvn
