#pragma once
// Rating of a driver package: installed, plug in to finish, old or not
// installed, from the driver version the host holds for the package's
// devices, the version of its INF file and the one recorded at its last
// install; and the program's command line.

#include <QString>
#include <QStringList>

namespace qvn::setwright {

class KnownDeviceTable;

// Status codes of a shown row.
namespace status {
constexpr int NotInstalled = 0;
constexpr int Installed = 1;
constexpr int Old = 2;
constexpr int PlugInToFinish = 3;
}  // namespace status

// The package name of the virtual serial port kit's drivers and the name of
// the kit's bus device.
constexpr const char* PortSplitName = "PORTSPLIT";
constexpr const char* KitBusDeviceName = "FabulaTech Virtual Serial Port Control Bus";

struct RowVersion {
    QString Drv;  // driver version the host holds
    QString Inf;  // version of the package's INF file
    QString Pre;  // first line of "preinstall.txt"
};

// The "DriverVer" version of an INF file: the text after the first ',' of
// the key in section "Version"; empty when the file or key is missing.
QString infDriverVersion(const QString& infPath);

// The status code of the package NAME (upper case) with the hardware ids
// Ids ("VVVV/PPPP;" each); fills versions and the hardware id of the
// device that gave Drv (unchanged when none did).
int RowStatus(const QString& Ids, const QString& NAME, const QString& driversFolder,
              const KnownDeviceTable& devices, RowVersion& versions, QString& hardwareId);

// What the command line asks for.
enum class CommandLineAction { Interactive, InstallPortSplit, UninstallPortSplit, Quit };
// args without the program's own name.
CommandLineAction parseCommandLine(const QStringList& args);

}  // namespace qvn::setwright
