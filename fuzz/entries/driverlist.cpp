// Setwright's driver list: the file read as the installer reads it, then
// walked with the row cursor.

#include "common/drivertable.h"
#include "fuzz/entries/fuzzentries.h"
#include "fuzz/entries/fuzzsupport.h"
#include "installer/driverlist.h"
#include "platform/dialogs.h"

namespace qvn::fuzz {
namespace {

// Answers every box with OK and counts them.
class QuietDialogs final : public Dialogs {
public:
    int shown = 0;
    int messageBox(QWidget*, const QString&, const QString&, unsigned) override
    {
        ++shown;
        return id::Ok;
    }
    std::optional<QString> inputQuery(QWidget*, const QString&, const QString&, const QString&) override
    {
        return std::nullopt;
    }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&, const QString&) override
    {
        return {};
    }
    QString openFileName(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
};

}  // namespace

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
