/*
 * Writes fixture devices as a REGEDIT4 text file at <root>/registry/HKLM.reg. Each device gets an
 * Enum key with its values and, when it has a port, a Device Parameters key. When it has a driver
 * version, it also gets a Class subkey, which its Driver value names.
 */
#include "testing/hostbuilder.h"

#include <QDir>
#include <QFile>

namespace qvn::testing {

namespace {
QString dword(quint32 v)
{
    // Eight zero-padded lower-case hex digits, e.g. 10 gives "dword:0000000a".
    return QStringLiteral("dword:%1").arg(v, 8, 16, QLatin1Char('0'));
}
QString quoted(QString s)
{
    s.replace('\\', QLatin1String("\\\\")).replace('"', QLatin1String("\\\""));
    return '"' + s + '"';
}
}  // namespace

void writeHostDevices(const QString& root, const QList<FixtureDevice>& devices, const QString& extra)
{
    const QString enumKey = QStringLiteral("[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\");
    QString reg = QStringLiteral("REGEDIT4\r\n\r\n");
    int n = 0;
    for (const FixtureDevice& d : devices) {
        reg += enumKey + d.id + "]\r\n";
        if (!d.friendly.isEmpty())
            reg += "\"FriendlyName\"=" + quoted(d.friendly) + "\r\n";
        if (!d.desc.isEmpty())
            reg += "\"DeviceDesc\"=" + quoted(d.desc) + "\r\n";
        if (d.type >= 0)
            reg += "\"DeviceType\"=" + dword(quint32(d.type)) + "\r\n";
        reg += "\"Present\"=" + dword(d.present ? 1 : 0) + "\r\n";
        reg += "\"DevNodeStatus\"=" + dword(0x0A) + "\r\n";
        reg += "\"Problem\"=" + dword(d.problem) + "\r\n";
        // n advances for every device, with or without a driver, so the class subkey numbers
        // follow list order, e.g. 0000, 0001.
        const QString cls = QStringLiteral("{4d36e978-e325-11ce-bfc1-08002be10318}\\%1")
                                .arg(n++, 4, 10, QLatin1Char('0'));
        if (!d.driverVersion.isEmpty())
            reg += "\"Driver\"=" + quoted(cls) + "\r\n";
        reg += "\r\n";
        if (!d.port.isEmpty())
            reg += enumKey + d.id + "\\Device Parameters]\r\n\"PortName\"=" + quoted(d.port) + "\r\n\r\n";
        if (!d.driverVersion.isEmpty())
            reg += "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Class\\" + cls + "]\r\n" +
                   "\"DriverVersion\"=" + quoted(d.driverVersion) + "\r\n" +
                   "\"DriverDate\"=" + quoted(d.driverDate) + "\r\n\r\n";
    }
    reg += extra;
    // The file is replaced whole; if it cannot be opened, nothing is written and no error is
    // reported.
    QDir().mkpath(root + "/registry");
    QFile f(root + "/registry/HKLM.reg");
    if (f.open(QIODevice::WriteOnly))
        f.write(reg.toLatin1());
}

}  // namespace qvn::testing
