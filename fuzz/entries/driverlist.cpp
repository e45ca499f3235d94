// Setwright's driver list: the file read as the installer reads it, then
// walked with the row cursor.

#include "common/drivertable.h"
#include "fuzz/entries/fuzzentries.h"
#include "fuzz/entries/fuzzsupport.h"
#include "installer/driverlist.h"

namespace qvn::fuzz {
int fuzzOneDriverList(const uint8_t* data, size_t size)
{
    constexpr const char* E = "driverlist";
    ensureApplication();
    writeScratchFile(QString::fromLatin1(setwright::DriverListFile), inputBytes(data, size));
    const QString folder = scratchFolder() + QLatin1Char('/');

    DriverTables tables;
    QuietDialogs dialogs;
    setwright::ReadDriverList(tables, folder, dialogs);
    QVN_FUZZ_EXPECT(E, tables.RowCount >= 0 && tables.RowCount <= DriverTables::MaxRows);
    QVN_FUZZ_EXPECT(E, tables.IdCount >= 0 && tables.IdCount <= DriverTables::MaxIds);

    // Every row the cursor hands out is a package folder's .inf file.
    setwright::DriverRowCursor cursor(tables);
    cursor.ResetDriverRows();
    QString inf, desc, ids, xp;
    int rows = 0;
    while (cursor.NextDriverRow(inf, desc, ids, xp)) {
        ++rows;
        QVN_FUZZ_EXPECT(E, inf.startsWith(folder) && inf.endsWith(QLatin1String(".inf")));
        QVN_FUZZ_EXPECT(E, !inf.mid(folder.size()).split(QLatin1Char('/')).contains(QLatin1String("..")));
    }
    QVN_FUZZ_EXPECT(E, rows == tables.RowCount);
    return 0;
}

}  // namespace qvn::fuzz
