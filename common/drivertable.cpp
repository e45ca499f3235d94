/*
 * Resets both driver tables to empty, and serves one function-local static instance to every
 * caller.
 */
#include "common/drivertable.h"

namespace qvn {

void DriverTables::clear()
{
    DriverRows.fill(DriverListRow{});
    RowCount = 0;
    DriverIds.fill(DriverIdEntry{});
    IdCount = 0;
}

DriverTables& driverTables()
{
    // Created on first call and shared by every later one, so a clear here empties the tables for
    // all users.
    static DriverTables tables;
    return tables;
}

}  // namespace qvn
