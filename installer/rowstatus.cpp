/*
 * Rates one driver package row by comparing three version texts: the driver version the host's
 * device table reports for the package's devices, the DriverVer of the package's INF file found
 * case-insensitively in its folder, and the first line of the folder's preinstall file.
 * parseCommandLine separately maps a two-word command line to an action.
 */
#include "installer/rowstatus.h"

#include <QFileInfo>

#include "common/devicemanager.h"
#include "installer/driverlist.h"
#include "installer/knowndevices.h"
#include "platform/inifile/inifile.h"

namespace qvn::setwright {

QString infDriverVersion(const QString& infPath)
{
    QString value = IniFile(infPath).readString(QStringLiteral("Version"),
                                                QStringLiteral("DriverVer"), QString());
    // DriverVer holds "date,version", so only the text after the first comma is kept, e.g.
    // "d,1.2.3" gives "1.2.3"; with no comma the whole value is returned.
    const int comma = value.indexOf(',');
    if (comma >= 0)
        value = value.mid(comma + 1);
    return value;
}

int RowStatus(const QString& Ids, const QString& NAME, const QString& driversFolder,
              const KnownDeviceTable& devices, RowVersion& versions, QString& hardwareId)
{
    const bool portSplit = NAME == QLatin1String(PortSplitName);
    QString drv;
    if (!portSplit) {
        // The ids are tried in order and the first one that yields a driver version ends the
        // search.
        const QStringList idTexts = Ids.split(';', Qt::SkipEmptyParts);
        for (const QString& id : idTexts) {
            const int slash = id.indexOf('/');
            const quint16 vid = quint16(StrToIntOrZero('$' + id.left(slash)));
            const quint16 pid = quint16(StrToIntOrZero('$' + id.mid(slash + 1)));
            devices.FindByVidPid(vid, pid, hardwareId, drv);
            if (!drv.isEmpty())
                break;
        }
    } else {
        devices.FindByName(QLatin1String(KitBusDeviceName), hardwareId, drv);
        // The kit's bus driver reports one version below its INF file's.
        if (drv == QLatin1String("1.7.2.4"))
            drv = QStringLiteral("1.7.2.5");
    }

    const QString folder = findCaseless(driversFolder, NAME);
    // The kit's package is checked through its "ftvserial.inf" file rather than one named after
    // the package.
    const QString infName = (portSplit ? QStringLiteral("ftvserial") : NAME) + ".inf";
    const QString infPath = findCaseless(folder, infName);
    QString inf = QFileInfo::exists(infPath) ? infDriverVersion(infPath) : QString();
    QString pre = readFirstLine(findCaseless(folder, PreinstallFile));

    // The comparisons below are exact, so all three texts are trimmed first.
    drv = trimControl(drv);
    inf = trimControl(inf);
    pre = trimControl(pre);

    // The order decides ties. For example, drv "1.0", inf "1.1" and pre "1.1" gives
    // PlugInToFinish, and drv "1.0", inf "1.1" and pre empty gives Old. Empty drv and empty pre
    // give NotInstalled, whatever the INF says.
    int code = status::NotInstalled;
    if (!drv.isEmpty() && drv == inf)
        code = status::Installed;
    else if (!pre.isEmpty() && inf == pre)
        code = status::PlugInToFinish;
    else if (!drv.isEmpty())
        code = status::Old;

    trace(QStringLiteral("==> ") + driversFolder + NAME + '/' + NAME + QStringLiteral(".inf   drv=") +
          drv + QStringLiteral("   inf=") + inf + QStringLiteral("    pre=") + pre +
          QStringLiteral("  s=") + QString::number(code));
    versions = {drv, inf, pre};
    return code;
}

CommandLineAction parseCommandLine(const QStringList& args)
{
    // Only exactly two arguments, the second naming the kit's package in any case, form a command;
    // a known package with an unknown verb ends the program.
    if (args.size() != 2 || args[1].toUpper() != QLatin1String(PortSplitName))
        return CommandLineAction::Interactive;
    const QString verb = args[0].toUpper();
    if (verb == QLatin1String("INSTALL"))
        return CommandLineAction::InstallPortSplit;
    if (verb == QLatin1String("UNINSTALL"))
        return CommandLineAction::UninstallPortSplit;
    return CommandLineAction::Quit;
}

}  // namespace qvn::setwright
