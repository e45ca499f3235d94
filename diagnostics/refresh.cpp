/*
 * Rebuilds the device list in one call of RefreshDeviceList. On a full refresh it sets the header
 * labels first; every refresh then writes the report's system lines and rescans the device store.
 * It then walks DeviceTable to tag, rename, GPS-test and version-probe each entry, sorts the table
 * and adds the grid rows, recording in RowMap which entry each row shows. IsDuplicateRow reads
 * RowMap while rows are placed. Last, the one-shot start-up flags run the driver installer, the
 * GPS driver question and the Configure dialog.
 */
#include "diagnostics/refresh.h"

#include <QDateTime>
#include <QLocale>
#include <optional>

#include "diagnostics/modeltable.h"
#include "common/devicemanager.h"
#include "platform/hoststore/devicestore.h"
#include "common/qvnconstants.h"
#include "common/folders.h"
#include "diagnostics/startup.h"

namespace qvn::caldera {

// Emptied and refilled by each refresh: the system lines, GPS results, one line per table entry,
// then one line per grid row.
QStringList ReportLines;
// Starts with only the unused slot 0, so before the first refresh no grid row maps to a table
// entry.
std::vector<int> RowMap(1, 0);
// Not reset when a refresh starts: a refresh that finds no GPS candidate leaves the previous port
// here.
QString ActiveGpsPort;
bool WarningDismissed = false;
bool GpsDriverAsked = false;

namespace {
constexpr int LocalNameLength = 99;

QString hex4(quint16 v)
{
    return QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0')).toUpper();
}

// One decimal, its separator the user's (a comma in German), its digits 0-9
// under every locale: the figures go into the report as the screen shows them.
QString oneDecimal(double v)
{
    // QString::number always writes a point, which is then swapped for the locale's separator. For
    // example, 2.4 shows as "2,4" under a German locale.
    return QString::number(v, 'f', 1).replace(QLatin1Char('.'), QLocale().decimalPoint());
}

template <typename T>
T call(const std::function<T()>& f, T fallback = T())
{
    // An unset source gives the fallback, so a missing CPU source shows "0.0 Mhz", a missing
    // memory source "0 MegaBytes", and a text source an empty label.
    return f ? f() : fallback;
}

// The firmware of a Zentra below 1.32 needs the update notice. Only a plain
// decimal number counts as a version here.
bool versionBelowWarningLimit(const QString& v)
{
    bool ok = false;
    // The C locale reads "1.31" the same under every user locale. "1.31" is below the limit and
    // "1.4" is not. Text such as "1.3b" fails to parse and never triggers the notice.
    const double value = QLocale::c().toDouble(v.trimmed(), &ok);
    return ok && value < 1.32;
}

// The first local name line whose text before its TAB is the instance id.
std::optional<QString> localNameFor(const QStringList& localNames, const QString& instanceId)
{
    // Lines without a TAB are skipped. The id match is exact and case-sensitive, and the first
    // matching line wins.
    for (const QString& line : localNames) {
        const int tab = line.indexOf('\t');
        if (tab >= 0 && line.left(tab) == instanceId)
            return line.mid(tab + 1, LocalNameLength);
    }
    return std::nullopt;
}

int imageFor(const DeviceTableEntry& e)
{
    // Both cases of S and C share one image each, while G and W match only in upper case. Any
    // other tag gets image 0 for the QVN vendor and -1 (no image) otherwise.
    switch (e.Tag.unicode()) {
    case 'S':
    case 's': return 3;
    case 'C':
    case 'c': return 2;
    case 'G': return 22;
    case 'W': return 1;
    default: return e.VID == QVN_VENDOR_ID ? 0 : -1;
    }
}
}  // namespace

QString FormatCpuSpeed(double mhz)
{
    // Example: 2400 MHz gives "2.4 Ghz" and 999.9 gives "999.9 Mhz".
    if (mhz >= 1000)
        return oneDecimal(mhz / 1000) + QStringLiteral(" Ghz");
    return oneDecimal(mhz) + QStringLiteral(" Mhz");
}

QString FitSystemName(const QString& name, int width, const std::function<int(const QString&)>& textWidth)
{
    if (textWidth(name) <= width)
        return name;
    QString shorter = name.trimmed();
    // Only a bracket group that ends the trimmed name is dropped, and only when its "(" is not the
    // first character.
    if (shorter.endsWith(QLatin1Char(')'))) {
        const qsizetype open = shorter.lastIndexOf(QLatin1Char('('));
        if (open > 0)
            shorter = shorter.left(open).trimmed();
    }
    if (textWidth(shorter) <= width)
        return shorter;
    // The longest beginning that fits with the ellipsis after it.
    const QString ellipsis(QChar(0x2026));
    qsizetype fits = 0, beyond = shorter.size();
    // fits is the longest length known to fit with the ellipsis, and beyond the shortest known not
    // to; the halving assumes textWidth grows with length. If no character fits, only the ellipsis
    // is returned.
    while (beyond - fits > 1) {
        const qsizetype mid = (fits + beyond) / 2;
        if (textWidth(shorter.left(mid).trimmed() + ellipsis) <= width)
            fits = mid;
        else
            beyond = mid;
    }
    return shorter.left(fits).trimmed() + ellipsis;
}

QString FormatMemory(quint64 mb)
{
    if (mb >= 1024)
        return oneDecimal(double(mb) / 1024) + QStringLiteral(" GigaBytes");
    return QString::number(mb) + QStringLiteral(" MegaBytes");
}

bool IsDuplicateRow(quint16 rows, quint16 vid, quint16 pid, const QString& name,
                    const QString& driver)
{
    for (int r = 1; r <= rows && r < int(RowMap.size()); ++r) {
        const DeviceTableEntry& e = DeviceTable[size_t(RowMap[size_t(r)])];
        // Two entries with the same non-zero id pair match. Entries without ids (0/0) match only
        // when both name and driver agree, ignoring case.
        if (e.VID == vid && e.PID == pid && (vid != 0 || pid != 0))
            return true;
        if (e.VID == 0 && e.PID == 0 && vid == 0 && pid == 0 &&
            e.Name.compare(name, Qt::CaseInsensitive) == 0 &&
            e.Driver.compare(driver, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

void RefreshDeviceList(bool quiet, DeviceStore& store, RefreshView& view,
                       const RefreshServices& services, const RefreshSettings& settings)
{
    // 1. The grid keeps its header row only.
    view.clearGrid();

    // 2. The header labels.
    if (!quiet) {
        const SystemInfoSource& sys = services.system;
        view.setLabel(1, FormatCpuSpeed(call<double>(sys.cpuSpeedMhz, 0.0)));
        view.setLabel(2, call<QString>(sys.pcName));
        view.setLabel(3, call<QString>(sys.localIpAddress));
        const QString wan = call<QString>(sys.publicIpAddress);
        view.setLabel(7, wan.isEmpty() ? QString() : QStringLiteral("(WAN ") + wan + QLatin1Char(')'));
        view.setLabel(4, call<QString>(sys.windowsName));
        view.setLabel(5, call<QString>(sys.windowsVersionText));
        view.setLabel(8, call<QString>(sys.logonUserName));
        view.setLabel(6, FormatMemory(call<quint64>(sys.totalMemoryMb, 0)));
    }

    // 3. The system lines of the report.
    ReportLines.clear();
    // The report reads the labels back from the view, so a quiet refresh reports the values of the
    // last full refresh. The English locale keeps the month names in English.
    ReportLines << QLocale(QLocale::English).toString(QDateTime::currentDateTime(),
                                                      QStringLiteral("dd-MMM-yy hh:mm"))
                << QStringLiteral("CPU Speed: ") + view.label(1)
                << QStringLiteral("Computer name: ") + view.label(2)
                << QStringLiteral("IP address: ") + view.label(3)
                << QStringLiteral("Windows name: ") + view.label(4)
                << QStringLiteral("Windows version: ") + view.label(5)
                << QStringLiteral("Memory: ") + view.label(6);

    // 4. The devices and the playback lines. Each pass looks at the machine
    // again; the walks between passes rely on the sources' change events.
    store.rescanSources();
    ScanDevices(store);
    QStringList playback;
    if (services.listMixerLines)
        playback = services.listMixerLines(QLatin1Char('O'));
    for (QString& item : playback)
        item.remove(QLatin1Char('\''));

    // 5. Categories, names, GPS receivers and versions.
    bool gpsPassed = false;
    bool needsGpsDriver = false;
    for (int k = 1; k <= DeviceCount; ++k) {
        DeviceTableEntry& e = DeviceTable[size_t(k)];
        const int row = FindDeviceModel(e.VID, e.PID);
        bool known = row >= 1;
        const our_devices_type* model = known ? &DeviceModelTable[size_t(row)] : nullptr;
        const QString modelName = model ? QString::fromLatin1(model->model) : QString();
        if (known)
            DebugPrint(QStringLiteral("Known: \"") + e.Name + QStringLiteral("\" as ") + modelName +
                       QStringLiteral(" port=\"") + e.Port + QLatin1Char('"'));
        else
            DebugPrint(QStringLiteral("Not known: ") + e.Name);

        // These renames apply only to entries with a port. A "location sensor" also loses its
        // model match, so the model rename and the version probe below skip it.
        if (!e.Port.isEmpty()) {
            if (e.Name.toLower().contains(QLatin1String("location sensor"))) {
                e.Name = QStringLiteral("GPS Unit");
                known = false;
            }
            if (e.Name.toLower().contains(QLatin1String("u-blox virtual com")))
                e.Name = QStringLiteral("GPS Unit");
            if (e.Port == settings.gpsPortSetting)
                e.Name = QStringLiteral("GPS Unit");
        }

        // Tags are assigned in order and the last one wins: ' ', then 'c' for a COM port, 's' for
        // sound, 'G' or 'C' from the GPS test, and finally 'S' and 'W' from the ids.
        e.Tag = QLatin1Char(' ');
        if (e.Name.contains(QLatin1String("(COM")))
            e.Tag = QLatin1Char('c');
        else if (e.Port.toLower().contains(QLatin1String("com")))
            e.Tag = QLatin1Char('c');

        if (e.DevType.toLower().contains(QLatin1String("sound")))
            e.Tag = QLatin1Char('s');
        if (e.Name.toLower().contains(QLatin1String("pnp sound device)")))
            e.Tag = QLatin1Char('s');
        {
            QString plain = e.Name;
            plain.remove(QLatin1Char('\''));
            for (const QString& item : playback)
                if (item.compare(plain, Qt::CaseInsensitive) == 0) {
                    e.Tag = QLatin1Char('s');
                    break;
                }
        }

        // Only candidates up to the first pass are tested. Every later candidate is reported as
        // failed and tagged 'C' without a test. With no testGpsPort service, every candidate
        // fails.
        const bool candidate = e.Name.contains(QLatin1String("GPS Unit")) ||
                               (known && modelName.contains(QLatin1String("GPS Unit")));
        if (candidate && !e.Port.isEmpty()) {
            e.Tag = QLatin1Char('G');
            if (!gpsPassed)
                ActiveGpsPort = e.Port;
            DebugPrint(QStringLiteral("Testing ") + e.Port);
            if (!gpsPassed && services.testGpsPort && services.testGpsPort(ActiveGpsPort)) {
                ReportLines << QStringLiteral("GPS Test Passed");
                DebugPrint(QStringLiteral("PASS"));
                gpsPassed = true;
            } else {
                if (!gpsPassed)
                    ActiveGpsPort.clear();
                ReportLines << QStringLiteral("GPS Test failed");
                DebugPrint(QStringLiteral("FAIL"));
                e.Tag = QLatin1Char('C');
                // A failed receiver whose driver text does not start with "3." counts towards the
                // driver question below.
                if (e.Driver.left(2) != QLatin1String("3."))
                    needsGpsDriver = true;
            }
        }

        if (known) {
            // Known devices take their model name. Names containing VANTOR in any case are the
            // exception: they keep their own text minus a "Quorvane " prefix, or get the model
            // name with a suffix chosen by the instance id.
            if (!e.Name.toUpper().contains(QLatin1String("VANTOR"))) {
                e.Name = modelName;
            } else {
                if (e.Name.startsWith(QLatin1String("Quorvane ")))
                    e.Name.remove(0, 9);
                if (e.InstanceId.contains(QLatin1String("A\\")))
                    e.Name = modelName + QStringLiteral(" CAT/CI-V");
                const int b = e.InstanceId.indexOf(QLatin1String("B\\"));
                if (b >= 0 && b + 1 > 10)
                    e.Name = modelName + QStringLiteral(" Control");
            }
            // Only COM ports of rows with query_version 1 are probed, using the number in the up
            // to three characters after "COM". The answer is appended after a blank even when it
            // is empty.
            if (e.Port.left(3) == QLatin1String("COM") && model->query_version == 1) {
                const int n = StrToIntOrZero(e.Port.mid(3, 3));
                const QString v = services.probeDeviceVersion ? services.probeDeviceVersion(n) : QString();
                e.Name += QLatin1Char(' ') + v;
                // The notice needs the name to contain Zentra and a dotted version below 1.32. It
                // is skipped once the panel has been dismissed.
                if (!WarningDismissed && e.Name.contains(QLatin1String("Zentra")) &&
                    v.contains(QLatin1Char('.')) && versionBelowWarningLimit(v))
                    view.showWarningPanel();
            }
        }

        DebugPrint(QStringLiteral(".Vid"));
        if (e.VID != 0) {
            QString extras;
            LookupIdExtras(e.VID, e.PID, extras);
        }

        if (e.VID == QVN_VENDOR_ID && e.PID == 0x0002)
            e.Tag = QLatin1Char('S');
        if (e.VID == QVN_VENDOR_ID && e.PID == QVN_PID_BOOTLOADER) {
            e.Tag = QLatin1Char('W');
            e.Name = QStringLiteral("QVN Bootloader");
        }

        const QString line = QStringLiteral("Port=") + e.Port + QStringLiteral("  name=") + e.Name +
                             QStringLiteral("  Drv=") + e.Driver + QStringLiteral("  V/P=") +
                             hex4(e.VID) + QLatin1Char('/') + hex4(e.PID) + QStringLiteral(" Tag=") +
                             e.Tag;
        ReportLines << line;
        DebugPrint(line);
    }

    // 6.
    DebugPrint(QStringLiteral("End loop"));
    view.setGpsButtonEnabled(!ActiveGpsPort.isEmpty());

    // 7. Listing order.
    if (services.sortDevices)
        services.sortDevices();

    // 8. Grid rows.
    RowMap.assign(size_t(DeviceCount) + 1, 0);
    quint16 rows = 0;
    // Tags outside this set, such as an unclassified entry's ' ', are listed only in show-all
    // mode.
    static const QString shownTags = QStringLiteral("CGSWcs");
    for (int k = 1; k <= DeviceCount; ++k) {
        DeviceTableEntry& e = DeviceTable[size_t(k)];
        QString products;
        if (e.VID != 0)
            LookupIdNames(e.VID, e.PID, products);
        if (!shownTags.contains(e.Tag) && !view.showAllMode())
            continue;
        // A GPS receiver that passed its test is a serial port too: it stays
        // listed beside a failed receiver of the same model.
        const bool serial = e.Tag == QLatin1Char('C') || e.Tag == QLatin1Char('c') ||
                            e.Tag == QLatin1Char('G');
        // Serial rows are never dropped as duplicates. All other rows are compared with the rows
        // already placed.
        if (!serial && IsDuplicateRow(rows, e.VID, e.PID, e.Name, e.Driver))
            continue;
        const int com = e.Name.indexOf(QLatin1String("(COM"));
        // Example: "USB Serial Port (COM5)" becomes "USB Serial Port " and keeps its trailing
        // blank.
        if (com >= 0)
            e.Name.truncate(com);

        ++rows;
        RowMap[rows] = k;

        GridRow r;
        r.image = imageFor(e);
        // 'C' and 'S' rows show the id lookup's product text, and other rows the device name. Text
        // after a '|' is cut, and a local name for the instance id replaces either.
        QString text = (e.Tag == QLatin1Char('C') || e.Tag == QLatin1Char('S')) ? products : e.Name;
        const int bar = text.indexOf(QLatin1Char('|'));
        if (bar >= 0)
            text.truncate(bar);
        if (const auto local = localNameFor(settings.localNames, e.InstanceId))
            text = *local;
        r.port = e.Port;
        r.name = text;
        r.driver = e.Driver;
        view.addRow(r);
        ReportLines << r.port + QStringLiteral(";  ") + r.name + QStringLiteral(";  ") + r.driver;
    }
    view.endGrid();

    // 9, 10. "+INSTALL" of the first refresh.
    DebugPrint(QStringLiteral("clinstall"));
    bool installerStarted = false;
    // Each start-up flag is used up by the first refresh that sees it. Termination is skipped
    // while "+STARTUP" is pending, so the Configure dialog below still shows.
    if (InstallFlag) {
        InstallFlag = false;
        if (services.runDriverInstaller)
            services.runDriverInstaller();
        installerStarted = true;
        if (!StartupFlag && services.terminate)
            services.terminate();
    }

    // 12. The GPS port driver, asked once per run.
    if (!gpsPassed && needsGpsDriver && !GpsDriverAsked) {
        GpsDriverAsked = true;
        if (view.askYesNo(QStringLiteral("Confirm"),
                          QStringLiteral("Port driver for GPS is missing.  Download from internet?")) &&
            services.installGpsPortDriver)
            services.installGpsPortDriver();
    }

    // 13. "+STARTUP" of the first refresh: the "Configure" dialog.
    if (StartupFlag) {
        StartupFlag = false;
        bool runOnReboot = false, installDrivers = false;
        if (services.showConfigure && services.showConfigure(runOnReboot, installDrivers)) {
            if (services.setStartOnLogon)
                services.setStartOnLogon(runOnReboot);
            // The installer runs once even when "+INSTALL" already started it.
            if (installDrivers && !installerStarted && services.runDriverInstaller)
                services.runDriverInstaller();
        }
    }
}

}  // namespace qvn::caldera
