#pragma once
// The Drivers folder of Setwright: the driver list "qvndrivers.csv" and its
// two tables, the row cursor the window walks, "preinstall.txt", and the
// extraction of the lines that an action added to the two setup logs.

#include <QByteArray>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>

#include "common/drivertable.h"

class QWidget;

namespace qvn {
class Dialogs;
}

namespace qvn::setwright {

// Setwright's trace buffer.
constexpr int TraceBuffer = 1256;
void trace(const QString& text);

constexpr const char* DriverListFile = "qvndrivers.csv";
constexpr const char* PreinstallFile = "preinstall.txt";

// Why a package name cannot be one folder under the Drivers folder (a path
// separator, "." or "..", a control character, too long for a file name
// with ".inf" after it); empty when it can. Any other name is a package,
// blanks and signs included. Empty is accepted too: an empty line of the
// list names the Drivers folder itself.
QString packageNameFault(const QString& name);

// Fills the tables line by line.
class DriverListParser {
public:
    DriverListParser(DriverTables& tables, QString driversFolder);

    // One line of the list, line end included or not. False once the row
    // table is full and the rest of the list is to be ignored.
    bool addLine(const QByteArray& line);

    // Conversion errors of malformed id groups, for the user.
    QStringList errors;
    // One text per line that yields no row because of its package name:
    // which line of the list and why.
    QStringList skipped;

private:
    void parseGroups(QString& desc, QString& ids, const QString& infPath);
    DriverTables& t_;
    QString folder_;
    bool idsFullTraced_ = false;
    int lineNumber_ = 0;
};

// Reads the driver list of the Drivers folder into the tables. A missing list
// shows "Can not find:  " + path and leaves the tables as they are; malformed
// id groups are shown one by one and skipped; lines skipped for their package
// name are shown together in one box.
void ReadDriverList(DriverTables& tables, const QString& driversFolder, Dialogs& dialogs,
                    QWidget* parent = nullptr);

// The row cursor.
class DriverRowCursor {
public:
    explicit DriverRowCursor(const DriverTables& tables) : t_(tables) {}
    void ResetDriverRows() { RowPos = 1; }
    bool NextDriverRow(QString& InfPath, QString& Desc, QString& Ids, QString& XpFlag);
    int RowPos = 1;

private:
    const DriverTables& t_;
};

// The two setup logs and the number of lines of each already seen.
class SetupLogs {
public:
    SetupLogs(QString deviceLog, QString installerLog)
        : deviceLog_(std::move(deviceLog)), installerLog_(std::move(installerLog)) {}

    void CountLogLines();
    // basePath is the package folder + "/log.txt"; writes "log1.txt" and
    // "log2.txt" beside it, each saved whole or not at all. False (nothing
    // written, counters kept) when the device log is missing; a missing
    // installer log counts as empty. A file that cannot be written leaves
    // its older version and puts cannotCreateFileText in *writeError.
    bool ExtractLogs(const QString& basePath, QString* writeError = nullptr);

    QString deviceLog() const { return deviceLog_; }
    QString installerLog() const { return installerLog_; }

    qint64 LogLines1 = 0;
    qint64 LogLines2 = 0;

private:
    QString deviceLog_;
    QString installerLog_;
};

// "preinstall.txt": the package version, then the install time "dd-mmm-yy hh:mm":
// the locale's short month name, the figures in the digits 0-9.
QString preinstallTimeText(const QDateTime& when, const QLocale& locale = QLocale::system());
// Saved atomically; on failure *error has the system's reason.
bool writePreinstall(const QString& path, const QString& version, const QDateTime& when,
                     QString* error = nullptr);
// The first line of the file; empty when it does not exist.
QString readFirstLine(const QString& path);

// Blanks and control characters removed at both ends.
QString trimControl(const QString& s);

// The entry of folder whose name equals name without regard to letter case
// (the exact name first); folder + name when there is none.
QString findCaseless(const QString& folder, const QString& name);

}  // namespace qvn::setwright
