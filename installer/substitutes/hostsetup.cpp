/*
 * Carries out driver and installer actions on an emulated host: its HKLM registry hive, changed
 * only inside host.registry().update callbacks, and the files of its Windows folder.
 * installDriverFolder and uninstallDriverInf record INF packages under DriverPackages, bind them
 * to matching device instances under Enum through Class driver keys, copy the INF into "inf/" as
 * an oemN.inf name, and append to two logs. installKitPackage and uninstallKitPackage apply an
 * INI-style kit package that lists a product, its files and one device. Every file path is passed
 * through insideWindowsFolder, which resolves links component by component, before it is written
 * or deleted. scheduleDeleteAtRestart queues files that requestRestart later deletes.
 */
#include "installer/substitutes/hostsetup.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/savefile.h"
#include "platform/hoststore/hostkeys.h"
#include "platform/hoststore/hoststore.h"
#include "platform/hoststore/registrystore.h"
#include "platform/inifile/inifile.h"

namespace qvn::hostsetup {

namespace {

const QString kPackages = QStringLiteral("SYSTEM\\DriverDatabase\\DriverPackages");
const QString kUninstall = QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
const QString kSession = QStringLiteral("SYSTEM\\CurrentControlSet\\Control\\Session Manager");
const QString kHost = QStringLiteral("SOFTWARE\\QuorvaneHost");
// Class GUID used when an INF file or a kit package names none.
const QString kPortsClass = QStringLiteral("{4d36e978-e325-11ce-bfc1-08002be10318}");

QString now()
{
    // Local time with milliseconds, used on the section start and end lines of the device log.
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss.zzz"));
}

// Keys exactly `depth` levels below `base` in the hive, in file order.
QStringList keysBelow(const RegHive& hive, const QString& base, int depth)
{
    QStringList out;
    const QString prefix = base + '\\';
    for (const RegKey& k : hive.keys()) {
        if (!k.path.startsWith(prefix, Qt::CaseInsensitive))
            continue;
        // The depth is the number of backslashes after the prefix plus one. For example, base "A"
        // and path "A\b\c\d" leaves "b\c\d" with two backslashes, so it is listed for depth 3;
        // shallower or deeper keys are skipped.
        if (QStringView(k.path).mid(prefix.size()).count('\\') == depth - 1)
            out << k.path;
    }
    return out;
}

QString stringValue(const RegHive& hive, const QString& key, const QString& name)
{
    // A missing value and any type other than the two string types both give an empty string,
    // which callers treat as absent.
    const auto v = hive.value(key, name);
    return v && (v->type() == RegType::String || v->type() == RegType::ExpandString) ? v->string()
                                                                                  : QString();
}

// A free instance key "{class}\NNNN" of the class key.
QString newDriverKey(RegHive& hive, const QString& classGuid)
{
    const QStringList used = hive.subKeyNames(hostkeys::Class + '\\' + classGuid);
    // Takes the lowest four-digit decimal name not in use. For example, existing names 0000, 0001
    // and 0003 give "{class}\0002". The result is relative to the Class key.
    for (int n = 0;; ++n) {
        const QString name = QStringLiteral("%1").arg(n, 4, 10, QChar('0'));
        if (!used.contains(name, Qt::CaseInsensitive))
            return classGuid + '\\' + name;
    }
}

// "07/01/2024" -> "7-1-2024", the form the driver key keeps.
QString driverDate(const QString& infDate)
{
    QStringList parts = infDate.trimmed().split('/');
    // Each numeric part loses its leading zeros through the integer round trip; parts that are not
    // numbers stay as written, and text without '/' is one part.
    for (QString& p : parts) {
        bool ok = false;
        const int n = p.toInt(&ok);
        if (ok)
            p = QString::number(n);
    }
    return parts.join('-');
}

bool idMatches(const QString& deviceId, const QString& infId)
{
    if (!deviceId.startsWith(infId, Qt::CaseInsensitive))
        return false;
    // The INF id must be a prefix that ends at a boundary. For example,
    // "USB\VID_12AB&PID_34CD&MI_00" and the instance path "USB\VID_12AB&PID_34CD\1" both match
    // "USB\VID_12AB&PID_34CD", but "USB\VID_12AB&PID_34CDE" does not.
    return deviceId.size() == infId.size() || QStringLiteral("&\\+").contains(deviceId.at(infId.size()));
}

QStringList stringsOf(const std::optional<RegValue>& v)
{
    // Turns a registry value into a list: a multi-string as it is, a plain or expandable string as
    // one entry, anything else or nothing as an empty list.
    if (!v)
        return {};
    if (v->type() == RegType::MultiString)
        return v->strings();
    if (v->type() == RegType::String || v->type() == RegType::ExpandString)
        return {v->string()};
    return {};
}

// The driver store's name for a package copy in the Windows folder's "inf"
// folder: a plain file name (the store is data and could name any path).
bool plainOemName(const QString& oem)
{
    return !oem.isEmpty() && oem != QLatin1String(".") && oem != QLatin1String("..") &&
           !oem.contains(QLatin1Char('/')) && !oem.contains(QLatin1Char('\\'));
}

QString windowsRelative(const QString& relative)
{
    // Kit package file paths may use backslashes; they become '/' paths that can be appended to
    // the Windows folder.
    QString r = relative.trimmed();
    r.replace('\\', '/');
    return r;
}

}  // namespace

QString deviceLogPath(const HostStore& host)
{
    return host.windowsFolder() + QStringLiteral("inf/setupapi.dev.log");
}

QString installerLogPath(const HostStore& host)
{
    return host.windowsFolder() + QStringLiteral("dpinst.log");
}

QString appendLog(const QString& path, const QStringList& lines)
{
    // Returns empty on success, else the reason. The parent folder is created first, so the first
    // log written on a new host can be opened.
    QString why;
    if (!makeFolder(QFileInfo(path).path(), &why))
        return why;
    // Lines are written in the local 8-bit encoding with CRLF endings.
    QByteArray text;
    for (const QString& l : lines)
        text += l.toLocal8Bit() + "\r\n";
    QFile f(path);
    // Every byte must reach the file: a write held in a buffer fails only
    // when it is flushed.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append) || f.write(text) != text.size() ||
        !f.flush())
        return QStringLiteral("%1: %2").arg(path, f.errorString());
    return {};
}

namespace {

// Appends the lines of one action to both logs of the host's Windows folder;
// what failed, or empty.
QString writeLogs(const HostStore& host, const QStringList& dev, const QStringList& inst)
{
    // Both logs must resolve inside the Windows folder; if either leads out, neither is written.
    const QString devLog = insideWindowsFolder(host, deviceLogPath(host));
    const QString instLog = insideWindowsFolder(host, installerLogPath(host));
    if (devLog.isEmpty() || instLog.isEmpty())
        return QStringLiteral("a log of the Windows folder leads out of it");
    // Both appends are tried even when the first fails; the device log's error is reported first.
    const QString devError = appendLog(devLog, dev);
    const QString instError = appendLog(instLog, inst);
    return devError.isEmpty() ? instError : devError;
}

void setFailure(QString* failure, const QString& text)
{
    // Only the first failure is kept, so the earliest cause survives the later ones; a null
    // pointer means the caller wants no text.
    if (failure && failure->isEmpty())
        *failure = text;
}

// The registry's reason for a failed write.
QString storeFailure(int rc)
{
    return QStringLiteral("the host's registry: %1 (%2)").arg(systemErrorText(rc).trimmed()).arg(rc);
}

// The failure of a path that leads out of the Windows folder.
QString leadsOut(const QString& relative)
{
    return QStringLiteral("%1: the path leads out of the Windows folder").arg(relative);
}

// Writes a whole file of the host's Windows folder at its path as
// insideWindowsFolder resolved it; what failed (named by its path relative
// to the folder), or empty.
QString writeResolvedFile(const QString& path, const QString& relative, const QByteArray& data)
{
    QString why;
    if (!makeFolder(QFileInfo(path).path(), &why))
        return QStringLiteral("%1: %2").arg(relative, why);
    const SaveResult saved = saveFileAtomically(path, data);
    return saved ? QString() : QStringLiteral("%1: %2").arg(relative, saved.errorText);
}

// Writes a whole file of the host's Windows folder (relative path) through
// no link that leads out of it; what failed, or empty.
QString writeWindowsFile(const HostStore& host, const QString& relative, const QByteArray& data)
{
    const QString path = insideWindowsFolder(host, host.windowsFolder() + relative);
    return path.isEmpty() ? leadsOut(relative) : writeResolvedFile(path, relative, data);
}

}  // namespace

InfInfo readInf(const QString& infPath)
{
    InfInfo info;
    const IniFile inf(infPath);
    const QString driverVer =
        inf.readString(QStringLiteral("Version"), QStringLiteral("DriverVer"), QString());
    // With no comma the date is empty and the whole value is the version; both are trimmed, e.g.
    // "d , 1.2" gives date "d" and version "1.2".
    const int comma = driverVer.indexOf(',');
    info.date = comma >= 0 ? driverVer.left(comma).trimmed() : QString();
    info.version = (comma >= 0 ? driverVer.mid(comma + 1) : driverVer).trimmed();
    info.classGuid = inf.readString(QStringLiteral("Version"), QStringLiteral("ClassGuid"), kPortsClass);

    QByteArray infBytes;
    // Hardware ids are collected from anywhere in the file's text, upper-cased and kept once each
    // in first-seen order. An unreadable file leaves the list empty, and then the package matches
    // no device.
    if (readSettingsFile(infPath, infBytes, nullptr)) {
        static const QRegularExpression id(
            QStringLiteral("\\b(?:USB|FTDIBUS)\\\\VID_[0-9A-F]{4}[&+]PID_[0-9A-F]{4}(?:&MI_[0-9A-F]{2})?"),
            QRegularExpression::CaseInsensitiveOption);
        const QString text = decodeSettingsText(infBytes);
        for (auto it = id.globalMatch(text); it.hasNext();) {
            const QString hw = it.next().captured(0).toUpper();
            if (!info.hardwareIds.contains(hw))
                info.hardwareIds << hw;
        }
    }
    return info;
}

unsigned dpinstCode(int failed, int storeOnly, int installed)
{
    // Packs the counts into bytes, each capped at 255: failed in bits 16-23, store-only in bits
    // 8-15, installed in bits 0-7. For example, 1 failed and 2 installed give 0x00010002 plus
    // DpFailedFlag.
    unsigned code = (unsigned(qMin(failed, 255)) << 16) | (unsigned(qMin(storeOnly, 255)) << 8) |
                    unsigned(qMin(installed, 255));
    if (failed > 0)
        code |= DpFailedFlag;
    return code;
}

namespace {

// Logs a driver action; a log that cannot be written fails the action.
unsigned finishDriverAction(const HostStore& host, const QStringList& dev, const QStringList& inst,
                            unsigned code, QString* failure)
{
    // The logs are written whatever the outcome. A log error sets DpFailedFlag and the failure
    // text (unless one is already set) but leaves the count bytes unchanged.
    const QString logError = writeLogs(host, dev, inst);
    if (logError.isEmpty())
        return code;
    setFailure(failure, logError);
    return code | DpFailedFlag;
}

}  // namespace

unsigned installDriverFolder(HostStore& host, const QString& folder, QString* failure)
{
    // The dev lines go to the device log and the inst lines to the installer log; both are written
    // together at the end.
    QStringList dev{QStringLiteral(">>>  [Device Install (driver package installer) - %1]").arg(folder),
                    QStringLiteral(">>>  Section start %1").arg(now())};
    QStringList inst{QStringLiteral("INFO:   Installing the driver packages of %1.").arg(folder)};
    int failed = 0, storeOnly = 0, installed = 0;

    const QStringList infs = QDir(folder).entryList({QStringLiteral("*.inf")}, QDir::Files, QDir::Name);
    // Missing admin rights or an empty folder fail the whole action with failed 1, and the loop
    // below then runs over an empty list.
    if (!host.hasAdminRights()) {
        dev << QStringLiteral("!!!  Access is denied.");
        inst << QStringLiteral("ERROR:  Access is denied: the host's machine-wide state is read-only.");
        setFailure(failure, storeFailure(winerr::AccessDenied));
        failed = 1;
    } else if (infs.isEmpty()) {
        dev << QStringLiteral("!!!  No driver package (INF file) found.");
        inst << QStringLiteral("ERROR:  No INF file found in %1.").arg(folder);
        setFailure(failure, QStringLiteral("no INF file in %1").arg(folder));
        failed = 1;
    }

    for (const QString& infName : failed ? QStringList() : infs) {
        const QString infPath = QDir(folder).filePath(infName);
        const InfInfo info = readInf(infPath);
        // A package without a version is counted as failed and skipped; the other packages still
        // go on.
        if (info.version.isEmpty()) {
            dev << QStringLiteral("!!!  %1: no DriverVer in section [Version].").arg(infName);
            inst << QStringLiteral("ERROR:  %1 is not a valid driver package.").arg(infName);
            setFailure(failure, QStringLiteral("%1 is not a valid driver package").arg(infName));
            ++failed;
            continue;
        }
        // The store entry is keyed by the lower-cased INF file name, so installing a package of
        // the same name from another folder updates the same entry.
        const QString storeKey = kPackages + '\\' + infName.toLower();
        QString oem;
        QStringList onDevices;
        const int rc = host.registry().update(QStringLiteral("HKLM"), [&](RegHive& hive) {
            oem = stringValue(hive, storeKey, QStringLiteral("OemInf"));
            // An existing OemInf is reused only if it is a plain file name; otherwise the first
            // oemN.inf that no package holds is chosen, compared in lower case. For example,
            // oem0.inf and oem2.inf taken gives oem1.inf.
            if (!plainOemName(oem)) {
                oem.clear();
                QSet<QString> taken;
                for (const QString& k : keysBelow(hive, kPackages, 1))
                    taken << stringValue(hive, k, QStringLiteral("OemInf")).toLower();
                for (int n = 0; oem.isEmpty(); ++n)
                    if (!taken.contains(QStringLiteral("oem%1.inf").arg(n)))
                        oem = QStringLiteral("oem%1.inf").arg(n);
            }
            hive.setValue(storeKey, QStringLiteral("OemInf"), RegValue::makeString(oem));
            hive.setValue(storeKey, QStringLiteral("Version"), RegValue::makeString(info.version));
            hive.setValue(storeKey, QStringLiteral("Date"), RegValue::makeString(info.date));
            hive.setValue(storeKey, QStringLiteral("Source"), RegValue::makeString(infPath));

            // Each device instance three levels below Enum (enumerator, device, instance) is
            // checked, using its HardwareID values and its own instance path against every id of
            // the INF.
            for (const QString& instance : keysBelow(hive, hostkeys::Enum, 3)) {
                QStringList ids = stringsOf(hive.value(instance, QStringLiteral("HardwareID")));
                ids << instance.mid(hostkeys::Enum.size() + 1);
                bool match = false;
                for (const QString& d : ids)
                    for (const QString& i : info.hardwareIds)
                        match = match || idMatches(d, i);
                if (!match)
                    continue;
                QString driver = stringValue(hive, instance, QStringLiteral("Driver"));
                // An instance without a driver key gets a new one under the INF's class GUID; an
                // existing key is reused as it is.
                if (driver.isEmpty()) {
                    driver = newDriverKey(hive, info.classGuid);
                    hive.setValue(instance, QStringLiteral("Driver"), RegValue::makeString(driver));
                }
                const QString cls = hostkeys::Class + '\\' + driver;
                hive.setValue(cls, QStringLiteral("DriverVersion"), RegValue::makeString(info.version));
                hive.setValue(cls, QStringLiteral("DriverDate"), RegValue::makeString(driverDate(info.date)));
                // InfPath is how uninstallDriverInf later finds the devices bound to this package.
                hive.setValue(cls, QStringLiteral("InfPath"), RegValue::makeString(oem));
                onDevices << instance.mid(hostkeys::Enum.size() + 1);
            }
        });
        if (rc != 0) {
            dev << QStringLiteral("!!!  %1: %2").arg(infName, systemErrorText(rc).trimmed());
            inst << QStringLiteral("ERROR:  %1 could not be installed.").arg(infName);
            setFailure(failure, QStringLiteral("%1: %2").arg(infName, storeFailure(rc)));
            ++failed;
            continue;
        }
        // The registry entries are already written at this point, so a failed copy counts the
        // package as failed but leaves them in place.
        QByteArray infBytes;
        QString copyError;
        // A missing source file is reported with the system's "no such file" text, not a read
        // error.
        if (!QFileInfo::exists(infPath))
            copyError = QStringLiteral("%1: %2").arg(infPath, QString::fromLocal8Bit(std::strerror(ENOENT)));
        else if (!readSettingsFile(infPath, infBytes, &copyError))
            copyError = QStringLiteral("%1: %2").arg(infPath, copyError);
        else
            copyError = writeWindowsFile(host, QStringLiteral("inf/") + oem, infBytes);
        if (!copyError.isEmpty()) {
            dev << QStringLiteral("!!!  %1: %2").arg(infName, copyError);
            inst << QStringLiteral("ERROR:  %1 could not be installed.").arg(infName);
            setFailure(failure, copyError);
            ++failed;
            continue;
        }
        dev << QStringLiteral("     inf: %1 version %2 (%3) added to the driver store as %4")
                   .arg(infName, info.version, info.date, oem);
        for (const QString& d : onDevices)
            dev << QStringLiteral("     dvi: Installed on %1").arg(d);
        inst << QStringLiteral("SUCCESS:%1 version %2 is installed%3.")
                    .arg(infName, info.version,
                         onDevices.isEmpty() ? QStringLiteral(" (the devices it serves are not known yet)")
                                             : QString());
        // A package that matched no device is counted as store-only; any match counts it as
        // installed.
        if (onDevices.isEmpty())
            ++storeOnly;
        else
            ++installed;
    }
    const unsigned code = dpinstCode(failed, storeOnly, installed);
    dev << QStringLiteral("<<<  Section end %1").arg(now())
        << QStringLiteral("<<<  [Exit status: %1]").arg(failed ? QStringLiteral("FAILURE") : QStringLiteral("SUCCESS"));
    inst << QStringLiteral("INFO:   Returning with code 0x%1").arg(code, 8, 16, QChar('0'));
    return finishDriverAction(host, dev, inst, code, failure);
}

unsigned uninstallDriverInf(HostStore& host, const QString& infPath, QString* failure)
{
    const QString infName = QFileInfo(infPath).fileName();
    QStringList dev{QStringLiteral(">>>  [Device Uninstall (driver package installer) - %1]").arg(infPath),
                    QStringLiteral(">>>  Section start %1").arg(now())};
    QStringList inst{QStringLiteral("INFO:   Uninstalling the driver package %1.").arg(infPath)};
    int failed = 0, removed = 0;
    // Only the file name of infPath is used, lower-cased, so the folder it names does not matter.
    const QString storeKey = kPackages + '\\' + infName.toLower();
    if (!host.hasAdminRights()) {
        dev << QStringLiteral("!!!  Access is denied.");
        inst << QStringLiteral("ERROR:  Access is denied: the host's machine-wide state is read-only.");
        setFailure(failure, storeFailure(winerr::AccessDenied));
        failed = 1;
    } else {
        QString oem;
        QStringList fromDevices;
        const int rc = host.registry().update(QStringLiteral("HKLM"), [&](RegHive& hive) {
            oem = stringValue(hive, storeKey, QStringLiteral("OemInf"));
            // A package not in the store changes nothing and is reported as not installed, with
            // removed left at 0.
            if (oem.isEmpty())
                return;
            // Every device whose driver key's InfPath equals the package's oem name, in any case,
            // loses its driver key and Driver value; the instance key itself stays.
            for (const QString& instance : keysBelow(hive, hostkeys::Enum, 3)) {
                const QString driver = stringValue(hive, instance, QStringLiteral("Driver"));
                if (driver.isEmpty())
                    continue;
                const QString cls = hostkeys::Class + '\\' + driver;
                if (stringValue(hive, cls, QStringLiteral("InfPath")).compare(oem, Qt::CaseInsensitive) != 0)
                    continue;
                hive.removeKey(cls);
                hive.removeValue(instance, QStringLiteral("Driver"));
                fromDevices << instance.mid(hostkeys::Enum.size() + 1);
            }
            // The store entry goes last, inside the same update as the device changes.
            hive.removeKey(storeKey);
        });
        if (rc != 0) {
            dev << QStringLiteral("!!!  %1").arg(systemErrorText(rc).trimmed());
            setFailure(failure, storeFailure(rc));
            failed = 1;
        } else if (oem.isEmpty()) {
            dev << QStringLiteral("     inf: %1 is not in the driver store; nothing to remove.").arg(infName);
            inst << QStringLiteral("INFO:   %1 is not installed.").arg(infName);
        } else {
            // The INF copy is deleted only when the oem name is plain and resolves inside the
            // Windows folder; otherwise it is left without a message.
            const QString copy = plainOemName(oem)
                                     ? insideWindowsFolder(host, host.windowsFolder() + QStringLiteral("inf/") + oem)
                                     : QString();
            QFile copyFile(copy);
            // A missing copy is not an error. A copy that cannot be deleted fails the action, but
            // the registry entries are already gone.
            if (!copy.isEmpty() && copyFile.exists() && !copyFile.remove()) {
                dev << QStringLiteral("!!!  %1: %2").arg(copy, copyFile.errorString());
                setFailure(failure, QStringLiteral("%1: %2").arg(copy, copyFile.errorString()));
                failed = 1;
            }
            dev << QStringLiteral("     inf: %1 (%2) removed from the driver store").arg(infName, oem);
            for (const QString& d : fromDevices)
                dev << QStringLiteral("     dvi: Driver removed from %1").arg(d);
            inst << QStringLiteral("SUCCESS:%1 is uninstalled.").arg(infName);
            removed = 1;
        }
    }
    const unsigned code = dpinstCode(failed, 0, removed);
    dev << QStringLiteral("<<<  Section end %1").arg(now())
        << QStringLiteral("<<<  [Exit status: %1]").arg(failed ? QStringLiteral("FAILURE") : QStringLiteral("SUCCESS"));
    inst << QStringLiteral("INFO:   Returning with code 0x%1").arg(code, 8, 16, QChar('0'));
    return finishDriverAction(host, dev, inst, code, failure);
}

namespace {

// One kit package as read from an INI-style file: [Package] gives the product, [Files] the files
// to write, and [Device] the one device instance to register.
struct KitPackage {
    QString productCode, productName, version;
    QStringList files;  // relative to the Windows folder
    QString instanceId, friendlyName, hardwareId, classGuid, driverVersion, driverDate;
};

bool readKitPackage(const QString& path, KitPackage& p)
{
    // Anything that is not a regular file is not a package. A file is accepted only when it gives
    // a ProductCode; an empty InstanceId means the package registers no device.
    if (!QFileInfo(path).isFile())
        return false;
    const IniFile ini(path);
    const QString pkg = QStringLiteral("Package"), files = QStringLiteral("Files"),
                  device = QStringLiteral("Device");
    p.productCode = ini.readString(pkg, QStringLiteral("ProductCode"), QString());
    p.productName = ini.readString(pkg, QStringLiteral("ProductName"), QString());
    p.version = ini.readString(pkg, QStringLiteral("Version"), QString());
    // Only the values of the [Files] section matter; the key names are ignored.
    for (const QString& key : ini.readSection(files))
        p.files << windowsRelative(ini.readString(files, key, QString()));
    p.instanceId = ini.readString(device, QStringLiteral("InstanceId"), QString());
    p.friendlyName = ini.readString(device, QStringLiteral("FriendlyName"), QString());
    p.hardwareId = ini.readString(device, QStringLiteral("HardwareID"), QString());
    p.classGuid = ini.readString(device, QStringLiteral("ClassGuid"), kPortsClass);
    p.driverVersion = ini.readString(device, QStringLiteral("DriverVersion"), QString());
    p.driverDate = ini.readString(device, QStringLiteral("DriverDate"), QString());
    return !p.productCode.isEmpty();
}

}  // namespace

int installKitPackage(HostStore& host, const QString& packagePath, QString* failure)
{
    KitPackage p;
    if (!readKitPackage(packagePath, p)) {
        setFailure(failure, QStringLiteral("%1 is not a kit package").arg(packagePath));
        // An unreadable or invalid package gives OpenFailed; every later failure gives
        // InstallFailure.
        return msi::OpenFailed;
    }
    if (!host.hasAdminRights()) {
        setFailure(failure, storeFailure(winerr::AccessDenied));
        return msi::InstallFailure;
    }
    // Every path is checked before the first file is written.
    QStringList paths;
    for (const QString& rel : p.files) {
        // The resolved paths are kept and used for writing, so each file is written at the path
        // that was checked.
        paths << insideWindowsFolder(host, host.windowsFolder() + rel);
        if (paths.last().isEmpty()) {
            setFailure(failure, leadsOut(rel));
            return msi::InstallFailure;
        }
    }
    // Every listed file gets the same short text naming the product and version.
    const QByteArray content =
        QStringLiteral("Emulated driver file of %1 %2\r\n").arg(p.productName, p.version).toLocal8Bit();
    // A failed write stops here: files already written stay, and the registry is left untouched.
    for (qsizetype i = 0; i < p.files.size(); ++i) {
        const QString error = writeResolvedFile(paths[i], p.files[i], content);
        if (!error.isEmpty()) {
            setFailure(failure, error);
            return msi::InstallFailure;
        }
    }
    const int rc = host.registry().update(QStringLiteral("HKLM"), [&](RegHive& hive) {
        const QString product = kUninstall + '\\' + p.productCode;
        hive.setValue(product, QStringLiteral("DisplayName"), RegValue::makeString(p.productName));
        hive.setValue(product, QStringLiteral("DisplayVersion"), RegValue::makeString(p.version));
        hive.setValue(product, QStringLiteral("InstallSource"), RegValue::makeString(packagePath));
        // Without a device only the product's uninstall entry is written.
        if (p.instanceId.isEmpty())
            return;
        const QString instance = hostkeys::Enum + '\\' + p.instanceId;
        QString driver = stringValue(hive, instance, QStringLiteral("Driver"));
        if (driver.isEmpty())
            driver = newDriverKey(hive, p.classGuid);
        hive.setValue(instance, QStringLiteral("FriendlyName"), RegValue::makeString(p.friendlyName));
        hive.setValue(instance, QStringLiteral("DeviceDesc"), RegValue::makeString(p.friendlyName));
        // HardwareID is replaced by a one-entry list, and the device is marked present.
        hive.setValue(instance, QStringLiteral("HardwareID"), RegValue::makeMultiString({p.hardwareId}));
        hive.setValue(instance, QStringLiteral("Present"), RegValue::makeDWord(1));
        hive.setValue(instance, QStringLiteral("Driver"), RegValue::makeString(driver));
        const QString cls = hostkeys::Class + '\\' + driver;
        hive.setValue(cls, QStringLiteral("DriverVersion"), RegValue::makeString(p.driverVersion));
        hive.setValue(cls, QStringLiteral("DriverDate"), RegValue::makeString(p.driverDate));
        hive.setValue(cls, QStringLiteral("ProductCode"), RegValue::makeString(p.productCode));
    });
    if (rc != 0) {
        setFailure(failure, storeFailure(rc));
        return msi::InstallFailure;
    }
    return msi::Success;
}

int uninstallKitPackage(HostStore& host, const QString& packagePath, QString* failure)
{
    KitPackage p;
    if (!readKitPackage(packagePath, p)) {
        setFailure(failure, QStringLiteral("%1 is not a kit package").arg(packagePath));
        return msi::OpenFailed;
    }
    if (!host.hasAdminRights()) {
        setFailure(failure, storeFailure(winerr::AccessDenied));
        return msi::InstallFailure;
    }
    bool known = false;
    const int rc = host.registry().update(QStringLiteral("HKLM"), [&](RegHive& hive) {
        const QString product = kUninstall + '\\' + p.productCode;
        // The product counts as installed only if its uninstall key exists; otherwise nothing is
        // removed.
        known = hive.key(product) != nullptr;
        if (!known)
            return;
        hive.removeKey(product);
        if (p.instanceId.isEmpty())
            return;
        const QString instance = hostkeys::Enum + '\\' + p.instanceId;
        const QString driver = stringValue(hive, instance, QStringLiteral("Driver"));
        if (!driver.isEmpty())
            hive.removeKey(hostkeys::Class + '\\' + driver);
        // Unlike uninstallDriverInf, the whole instance key is removed, not just its Driver value.
        hive.removeKey(instance);
    });
    // The driver files stay: the running drivers hold them until the next
    // start of Windows.
    if (rc != 0) {
        setFailure(failure, storeFailure(rc));
        return msi::InstallFailure;
    }
    if (!known)
        setFailure(failure, QStringLiteral("%1 is not installed").arg(p.productCode));
    // An unknown product still sets a failure text and gives UnknownProduct rather than Success.
    return known ? msi::Success : msi::UnknownProduct;
}

QString insideWindowsFolder(const HostStore& host, const QString& path)
{
    // folder is the textual absolute path used to build results; realFolder has every link
    // resolved and is what checks compare against. A folder that does not exist gives empty for
    // every path.
    const QString folder = QDir::cleanPath(QFileInfo(host.windowsFolder()).absoluteFilePath());
    const QString realFolder = QFileInfo(folder).canonicalFilePath();
    if (realFolder.isEmpty())
        return {};
    // Inside means equal to the folder or below it after a '/', so "/w2" is not inside "/w".
    auto inside = [&](const QString& p) { return p == realFolder || p.startsWith(realFolder + '/'); };

    // The path names the folder, then the components below it, which are
    // not cleaned up as text: "link/.." is where the link's parent is.
    const QString absolute = QDir::isRelativePath(path) ? QDir::currentPath() + '/' + path : path;
    const QStringList all = absolute.split('/', Qt::SkipEmptyParts);
    // below is the number of leading components that name the folder. For example, folder "/w" and
    // path "/w/inf/a" gives below 1. A path outside the folder, or one naming the folder itself,
    // gives empty.
    qsizetype below = -1;
    for (qsizetype k = 0; k <= all.size() && below < 0; ++k) {
        if (QDir::cleanPath('/' + all.mid(0, k).join('/')) == folder)
            below = k;
    }
    if (below < 0 || below == all.size())
        return {};

    // Each component is resolved as the system resolves it, links included
    // (a dangling link too: a write through it creates its target), and none
    // may lead out of the folder. The components of a link's target are resolved
    // in its place; the last of them stands for the component.
    struct Component {
        QString name;
        bool check;
    };
    // pending works as a stack, filled in reverse so that takeLast returns the next component.
    // check marks components whose result must lie inside the folder.
    QList<Component> pending;  // the next one last
    for (qsizetype i = all.size() - 1; i >= below; --i)
        pending.append({all[i], true});
    QString at = realFolder;  // resolved so far; "" is the root
    int links = 0;
    while (!pending.isEmpty()) {
        const Component c = pending.takeLast();
        // ".." drops the last component of the resolved path, that is after links, as the system
        // does; "/a" becomes "", the root.
        if (c.name == QLatin1String("..")) {
            at.truncate(std::max<qsizetype>(at.lastIndexOf('/'), 0));
        } else if (c.name != QLatin1String(".")) {
            const QString next = at + '/' + c.name;
            const QByteArray native = QFile::encodeName(next);
            struct stat st {};
            // lstat shows the link itself; a component that does not exist, or is no link, is
            // appended as text.
            if (::lstat(native.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
                char target[PATH_MAX];
                const ssize_t n = ::readlink(native.constData(), target, sizeof target);
                // A failed or truncated readlink, or more than 40 links in all, gives empty, which
                // also ends loops of links.
                if (n <= 0 || n >= ssize_t(sizeof target) || ++links > 40)
                    return {};
                const QString to = QFile::decodeName(QByteArray(target, int(n)));
                const QStringList toComponents = to.split('/', Qt::SkipEmptyParts);
                // An absolute target restarts from the root; a relative one continues from the
                // link's parent, which is still in at.
                if (to.startsWith('/'))
                    at.clear();
                // Only a target's last component inherits the check. For example, link "/w/l" to
                // "/w/x" pushes "x" (checked) and then "w" (unchecked): at becomes "", "/w", then
                // "/w/x", and only that last is checked.
                for (qsizetype i = toComponents.size() - 1; i >= 0; --i)
                    pending.append({toComponents[i], c.check && i == toComponents.size() - 1});
                if (!toComponents.isEmpty())
                    continue;
            } else {
                at = next;
            }
        }
        // Checking after every checked component means a path that leaves and comes back, such as
        // "/w/../w/x", is refused.
        if (c.check && !inside(at))
            return {};
    }
    if (at == realFolder)
        return {};  // the folder itself is no file of it
    // The resolved tail is put back under the textual folder. For example, realFolder "/real/w",
    // folder "/w" and at "/real/w/inf/x" give "/w/inf/x".
    return folder + at.mid(realFolder.size());
}

int scheduleDeleteAtRestart(HostStore& host, const QString& path)
{
    // The checks run in this order: a path leading out gives AccessDenied, a missing file
    // FileNotFound, missing rights AccessDenied, and otherwise the registry's own return code.
    const QString inside = insideWindowsFolder(host, path);
    if (inside.isEmpty())
        return winerr::AccessDenied;
    if (!QFileInfo::exists(inside))
        return winerr::FileNotFound;
    if (!host.hasAdminRights())
        return winerr::AccessDenied;
    return host.registry().update(QStringLiteral("HKLM"), [&](RegHive& hive) {
        // The resolved path is queued, and a path already in the list is not added again.
        QStringList files = stringsOf(hive.value(kSession, QStringLiteral("PendingFileDeletes")));
        if (!files.contains(inside))
            files << inside;
        hive.setValue(kSession, QStringLiteral("PendingFileDeletes"), RegValue::makeMultiString(files));
    });
}

int requestRestart(HostStore& host, const QStringList& args, QString* failure)
{
    if (!host.hasAdminRights())
        return winerr::AccessDenied;
    QStringList ops;
    // RestartCount starts from 0 when missing. The pending delete list is read and cleared in the
    // same update, so a delete that fails below is not tried again.
    const int rc = host.registry().update(QStringLiteral("HKLM"), [&](RegHive& hive) {
        const quint32 count =
            hive.value(kHost, QStringLiteral("RestartCount")).value_or(RegValue::makeDWord(0)).dword();
        hive.setValue(kHost, QStringLiteral("RestartCount"), RegValue::makeDWord(count + 1));
        hive.setValue(kHost, QStringLiteral("RestartRequested"), RegValue::makeString(args.join(' ')));
        hive.setValue(kHost, QStringLiteral("RestartRequestedAt"),
                      RegValue::makeString(QDateTime::currentDateTime().toString(Qt::ISODate)));
        ops = stringsOf(hive.value(kSession, QStringLiteral("PendingFileDeletes")));
        hive.removeValue(kSession, QStringLiteral("PendingFileDeletes"));
    });
    if (rc != 0) {
        setFailure(failure, storeFailure(rc));
        return rc;
    }
    // What the host's Windows does at its next start. A file that is gone
    // already is done; one that leads out of the folder by now is left.
    int result = 0;
    for (const QString& file : ops) {
        // Each path is resolved again at deletion time, since links may have changed after it was
        // queued.
        const QString path = insideWindowsFolder(host, file);
        if (path.isEmpty() || ::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT)
            continue;
        const int err = errno;
        setFailure(failure, QStringLiteral("%1: %2").arg(file, QString::fromLocal8Bit(std::strerror(err))));
        // Deletion goes on after an error: the last error's code is returned and the first
        // failure's text is kept.
        result = winerr::fromErrno(err);
    }
    return result;
}

}  // namespace qvn::hostsetup
