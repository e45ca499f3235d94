#pragma once
// The port splitter's plain routines: state texts and the uptime panel,
// port names, the port lists of a frame, the driver check and the settings
// file "lvsplit.ini".

#include <QSet>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace qvn {
class HostStore;
}

namespace qvn::caldera {

// Panel 0 text of a frame state (0 to 7).
QString PortStateText(int state);
// Panel 1: "%3u:%.2u:%.2u" of hours, minutes, seconds.
QString FormatUptime(int hours, int minutes, int seconds);

// The uptime clock of a frame, one step a second.
struct Uptime {
    int hours = 0, minutes = 0, seconds = 0;
    void tick();
    void reset() { hours = minutes = seconds = 0; }
    QString text() const { return FormatUptime(hours, minutes, seconds); }
};

// The decimal digits of the name, in order, as a number (COM12 gives 12).
int PortNumberOf(const QString& name);
// The port name occurs in the friendly name, first preceded by "(" or at the
// start, and followed by ")" or at the end.
bool PortNameDelimited(const QString& friendlyName, const QString& port);

// The data of the values of HKLM "HARDWARE\DEVICEMAP\SERIALCOMM", in order.
QStringList SerialCommNames(const HostStore& host);
// The name is among them (as a string list finds it: any case).
bool COMActive(const HostStore& host, const QString& name);

// A present device with this VID and PID carries the port in its friendly
// name; skip passes over that many matches first.
bool FindPortDevice(HostStore& host, quint16 vid, quint16 pid, const QString& port, int skip);
// The port belongs to one of the Linkvaro interfaces.
bool IsInterfacePort(HostStore& host, const QString& name);

// The ports of the Linkvaro interfaces, from one walk of the present
// devices: contains(name) answers as IsInterfacePort does, found by the
// name, so a refill over every port in the map walks the devices once.
class InterfacePorts {
public:
    explicit InterfacePorts(HostStore& host);
    bool contains(const QString& name) const;

private:
    QSet<QString> names_;    // every name the friendly names hold delimited
    QStringList scanned_;    // friendly names with many parentheses, tried one by one
};

// What a refill of a frame's lists offers.
struct PortLists {
    QStringList physical;      // interface ports
    QStringList virtualPorts;  // COM5 to COM50 that are free
};
// present: the serial port map's names; interfacePort tells which are
// interface ports; usedByOther: the names the other frame has selected.
template <class IsInterface>
PortLists BuildPortLists(const QStringList& present, IsInterface interfacePort,
                         const QStringList& usedByOther)
{
    PortLists l;
    QStringList free;
    for (const QString& n : present)
        if (!usedByOther.contains(n))
            free << n;
    for (const QString& n : free)
        if (interfacePort(n))
            l.physical << n;
    for (int n = 5; n <= 50; ++n) {
        const QString name = QStringLiteral("COM") + QString::number(n);
        if (!free.contains(name) && !usedByOther.contains(name))
            l.virtualPorts << name;
    }
    return l;
}

// The three virtual lists kept distinct: the items of each list and the
// selection (empty: none).
struct VirtualChoice {
    QStringList radioItems, pttItems, dtrItems;
    QString radio, ptt, dtr;
};
VirtualChoice DistinctChoices(const QStringList& virtualPorts, const QString& radio,
                              const QString& ptt, const QString& dtr, bool split);

// The in-use text of the ports that could not be opened, such as
// "COM6 is currently being used by other software.".
QString PortsInUseText(const QStringList& busy);

// The kit's driver file in the host: under "sysnative" from Windows major
// version 7 on, else under "system32". "sysnative" resolves only on a 64-bit
// Windows (it is the 64-bit system folder seen from a 32-bit program).
QString SplitterDriverPath(const HostStore& host);
bool SplitterDriverPresent(const HostStore& host);

// "lvsplit.ini" in the per-user folder; section "ports2" for the second
// frame, "ports" for the other.
QString SplitSettingsFile();
QString SplitSection(int tag);
struct SavedSplit {
    QString linkvaro, ptt, radio, dtr;
    bool splitDtr = false;
    bool splitOnStart = true;
};
SavedSplit ReadSplitSettings(int tag);
// Each one update of the file; false when it could not be written, with
// the reason in *error.
bool WriteSplitSettings(int tag, const SavedSplit& s, QString* error = nullptr);
bool WriteSplitOnStart(int tag, bool on, QString* error = nullptr);

}  // namespace qvn::caldera
