#pragma once
// The two tables of the driver list "qvndrivers.csv": the kept rows and the
// hardware-id groups of the whole list. Setwright fills them once at start-up;
// the hardware-id lookups search DriverIds. Both tables are numbered from 1
// (index 0 is never used) and hold at most 99 entries each.

#include <QString>
#include <QtGlobal>
#include <array>

namespace qvn {

// One hardware-id group "{VVVV/PPPP|extra}" of the driver list.
struct DriverIdEntry {
    quint16 VID = 0;
    quint16 PID = 0;
    QString Name;     // text between the last "," before the group and its "{"
    QString InfPath;  // InfPath of the row holding the group; empty on a "WINDOWS" line
    QString Extra;    // text after "|", empty when there is none
};

// One kept line of the driver list.
struct DriverListRow {
    QString InfPath;  // Drivers folder + NAME/NAME.inf
    QString Desc;     // description without its id groups
    QString Ids;      // "VVVV/PPPP;" for every group, in order
    QString XpFlag;   // third field as written ("-XP", "+XP", ...)
};

struct DriverTables {
    static constexpr int MaxRows = 99;
    static constexpr int MaxIds = 99;

    std::array<DriverListRow, MaxRows + 1> DriverRows{};  // rows 1..RowCount
    int RowCount = 0;
    std::array<DriverIdEntry, MaxIds + 1> DriverIds{};    // entries 1..IdCount
    int IdCount = 0;

    void clear();
};

// The process-wide tables (empty until a program reads the driver list).
DriverTables& driverTables();

}  // namespace qvn
