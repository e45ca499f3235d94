/*
 * Reads the driver list into DriverTables: each line is "name;description;flag;", a "WINDOWS" line
 * adds id groups but no row, and each valid "{...}" group in the description becomes an id entry
 * while that table has room. Both tables fill from index 1, with the count raised before the
 * write, and DriverRowCursor reads rows from RowPos 1 in the same way. SetupLogs needs
 * CountLogLines before an action and ExtractLogs after it, which copies only the lines added since
 * then into "log1.txt" and "log2.txt".
 */
#include "installer/driverlist.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <climits>

#include "common/folders.h"
#include "platform/dialogs.h"
#include "platform/files/savefile.h"

namespace qvn::setwright {

void trace(const QString& text)
{
    DebugPrint(text, TraceBuffer);
}

namespace {

// The text before the next ';' (removed with it); empty when there is no ';'.
QString takeField(QString& line)
{
    // Example: "A;B;" returns "A" and leaves "B;". Text after the last ';' is never returned, and
    // a line without ';' stays as it was.
    const int p = line.indexOf(';');
    if (p < 0)
        return {};
    QString field = line.left(p);
    line.remove(0, p + 1);
    return field;
}

// Four hexadecimal digits, strictly.
bool hexWord(const QString& text, quint16& value)
{
    if (text.size() != 4)
        return false;
    bool ok = false;
    // The isxdigit loop makes each of the four characters a hexadecimal digit, whatever else
    // toUInt would accept.
    const uint v = text.toUInt(&ok, 16);
    for (QChar c : text)
        if (!isxdigit(c.toLatin1()))
            ok = false;
    if (ok)
        value = quint16(v);
    return ok;
}

QByteArray chopLineEnd(QByteArray line)
{
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

}  // namespace

QString packageNameFault(const QString& name)
{
    // Both separators: the list was made for a system that takes either.
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return QStringLiteral("the package name \"%1\" holds a path separator").arg(name);
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("the package name \"%1\" names no folder of its own").arg(name);
    for (QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return QStringLiteral("the package name holds a control character");
    // The INF file "NAME.inf" is the longest name the package needs.
    if (QFile::encodeName(name + QStringLiteral(".inf")).size() > NAME_MAX)
        return QStringLiteral("the package name is too long for a file name");
    return {};
}

DriverListParser::DriverListParser(DriverTables& tables, QString driversFolder)
    : t_(tables), folder_(std::move(driversFolder))
{
}

bool DriverListParser::addLine(const QByteArray& raw)
{
    // Counted before any check, so the number in a skip message is the line's place in the list,
    // starting at 1.
    ++lineNumber_;
    // 8-bit text as the setup wrote it; UTF-8 where the bytes are UTF-8.
    QString line = decodeSettingsText(chopLineEnd(raw));
    const QString name = takeField(line);
    const bool windowsLine = name == QLatin1String("WINDOWS");
    if (!windowsLine) {
        const QString fault = packageNameFault(name);
        if (!fault.isEmpty()) {
            const QString text = QStringLiteral("Line %1 of the driver list was skipped: %2.").arg(lineNumber_).arg(fault);
            trace(text);
            skipped << text;
            return true;
        }
    }
    // The row limit is checked only after the name passes and never for a "WINDOWS" line; false
    // makes ReadDriverList stop reading.
    if (!windowsLine && t_.RowCount >= DriverTables::MaxRows) {
        trace(QStringLiteral("Driver list: more than %1 rows, the rest of the list is ignored")
                  .arg(DriverTables::MaxRows));
        return false;
    }
    // folder_ is joined as it stands: folder "/d/" and name "abc" give "/d/abc/abc.inf"; an empty
    // name gives "/d//.inf".
    const QString infPath = windowsLine ? QString() : folder_ + name + '/' + name + ".inf";

    QString desc = takeField(line);
    // The maker's old product name is shown under its current one; the
    // character after the word goes with it.
    for (int p = desc.indexOf(QLatin1String("Feedmast")); p >= 0;
         p = desc.indexOf(QLatin1String("Feedmast")))
        desc.replace(p, 9, QStringLiteral("Fmqz"));

    QString ids;
    parseGroups(desc, ids, infPath);
    const QString xpFlag = takeField(line);

    if (!windowsLine) {
        ++t_.RowCount;
        // The count is raised before the write, so the first row lands at index 1 and index 0
        // stays unused.
        DriverListRow& row = t_.DriverRows[size_t(t_.RowCount)];
        row.InfPath = infPath;
        row.Desc = desc;
        row.Ids = ids;
        row.XpFlag = xpFlag;
    }
    return true;
}

void DriverListParser::parseGroups(QString& desc, QString& ids, const QString& infPath)
{
    for (int p = desc.indexOf('{'); p >= 0; p = desc.indexOf('{')) {
        const int q = desc.indexOf('}', p);
        // An unclosed '{' ends the parsing: it and all text after it stay in desc, and no later
        // group is read.
        if (q < 0) {
            trace(QStringLiteral("Driver list: \"{\" without \"}\" in: ") + desc);
            return;
        }
        QString id = desc.mid(p + 1, q - p - 1);
        QString extra;
        const int bar = id.indexOf('|');
        if (bar >= 0) {
            // For "0403-6001|ftdi" id becomes "0403-6001" and extra becomes "ftdi"; extra keeps at
            // most 99 characters.
            extra = id.mid(bar + 1, 99);
            id.remove(bar, 99);
        }
        // The group name is the text between the last ',' before the '{' and the '{' itself:
        // "Serial,USB{...}" gives "USB", and a group at the very start gives an empty name.
        const int comma = p > 0 ? desc.lastIndexOf(',', p - 1) : -1;
        const QString groupName = desc.mid(comma + 1, p - comma - 1);
        desc.remove(p, q - p + 1);

        quint16 vid = 0, pid = 0;
        // The vid is characters 0-3 and the pid is characters 5-8; the character at 4 is not
        // checked.
        const QString vidText = id.left(4), pidText = id.mid(5, 4);
        if (!hexWord(vidText, vid) || !hexWord(pidText, pid)) {
            const QString bad = hexWord(vidText, vid) ? pidText : vidText;
            const QString error = QStringLiteral("'$%1' is not a valid integer value").arg(bad);
            trace(QStringLiteral("Driver list: id group {%1} skipped: %2").arg(id, error));
            errors << error;
            continue;
        }
        // Added before the table check, so a row's Ids can list groups that got no id entry.
        ids += id + ';';
        if (t_.IdCount >= DriverTables::MaxIds) {
            if (!idsFullTraced_)
                trace(QStringLiteral("Driver list: more than %1 id groups, the rest are not entered")
                          .arg(DriverTables::MaxIds));
            idsFullTraced_ = true;
            continue;
        }
        ++t_.IdCount;
        DriverIdEntry& e = t_.DriverIds[size_t(t_.IdCount)];
        e.VID = vid;
        e.PID = pid;
        e.Name = groupName;
        e.InfPath = infPath;
        e.Extra = extra;
    }
}

void ReadDriverList(DriverTables& tables, const QString& driversFolder, Dialogs& dialogs,
                    QWidget* parent)
{
    const QString path = driversFolder + DriverListFile;
    if (!QFileInfo::exists(path)) {
        dialogs.show(parent, QStringLiteral("Can not find:  ") + path);
        return;
    }
    tables.clear();
    QByteArray data;
    QString error;
    if (!readSettingsFile(path, data, &error)) {
        trace(QStringLiteral("Driver list: cannot read ") + path + QStringLiteral(": ") + error);
        return;
    }
    QBuffer file(&data);
    file.open(QIODevice::ReadOnly);
    DriverListParser parser(tables, driversFolder);
    while (!file.atEnd())
        if (!parser.addLine(file.readLine()))
            break;
    for (const QString& e : parser.errors)
        dialogs.show(parent, e);
    if (!parser.skipped.isEmpty())
        dialogs.show(parent, parser.skipped.join(QLatin1Char('\n')), mb::Ok | mb::IconWarning);
}

bool DriverRowCursor::NextDriverRow(QString& InfPath, QString& Desc, QString& Ids, QString& XpFlag)
{
    // Rows run from RowPos up to RowCount and never past MaxRows; RowPos starts at 1 to match the
    // way the parser fills the table.
    if (RowPos > t_.RowCount || RowPos > DriverTables::MaxRows)
        return false;
    const DriverListRow& row = t_.DriverRows[size_t(RowPos)];
    InfPath = row.InfPath;
    Desc = row.Desc;
    Ids = row.Ids;
    XpFlag = row.XpFlag;
    ++RowPos;
    return true;
}

namespace {

// A file of the host read whole through the checked reader (a FIFO in its
// place never hangs), as a device to read lines from; empty when it is
// missing or cannot be read.
class WholeFile : public QBuffer {
public:
    // The buffer is opened even when reading failed, so a missing file reads as empty, with atEnd
    // true at once.
    explicit WholeFile(const QString& path)
    {
        QByteArray bytes;
        if (readSettingsFile(path, bytes, nullptr))
            setData(bytes);
        open(QIODevice::ReadOnly);
    }
};

// Each readLine counts as one line, so a last line without '\n' counts; an empty file gives 0.
qint64 countLines(const QString& path)
{
    WholeFile f(path);
    qint64 n = 0;
    while (!f.atEnd()) {
        f.readLine();
        ++n;
    }
    return n;
}

// Appends the lines of source past the first `seen` ones to out (CR LF
// ends), advancing seen; zeros are dropped from each line when asked. The
// number of lines copied.
qint64 copyNewLines(QIODevice& source, QByteArray& out, qint64& seen, bool dropZeros)
{
    // If the file now has no more than seen lines, nothing is copied and seen is unchanged.
    for (qint64 i = 0; i < seen && !source.atEnd(); ++i)
        source.readLine();
    qint64 copied = 0;
    while (!source.atEnd()) {
        QByteArray line = source.readLine();
        if (line.endsWith('\n'))
            line.chop(1);
        // Zeros go before the '\r' check: "a\0\r\0\n" becomes "a\0\r\0", then "a\r", then "a"; if
        // they were dropped later, the '\r' would not be at the end.
        if (dropZeros)
            line.replace('\0', QByteArray());
        if (line.endsWith('\r'))
            line.chop(1);
        out += line + "\r\n";
        ++seen;
        ++copied;
    }
    return copied;
}

QString numberedLog(const QString& basePath, char digit)
{
    QString p = basePath;
    // The digit goes before the last four characters: "pkg/log.txt" gives "pkg/log1.txt".
    p.insert(p.size() - 4, QLatin1Char(digit));
    return p;
}

}  // namespace

void SetupLogs::CountLogLines()
{
    LogLines1 = countLines(deviceLog_);
    LogLines2 = countLines(installerLog_);
}

bool SetupLogs::ExtractLogs(const QString& basePath, QString* writeError)
{
    if (!QFileInfo::exists(deviceLog_))
        return false;

    QStringList failures;
    auto save = [&](const QString& path, const QByteArray& data) {
        const SaveResult r = saveFileAtomically(path, data);
        if (!r) {
            trace(QStringLiteral("Cannot write ") + path + QStringLiteral(": ") + r.errorText);
            failures << cannotCreateFileText(path, r.errorText);
        }
    };

    const QString log1 = numberedLog(basePath, '1');
    {
        WholeFile source(deviceLog_);
        QByteArray lines;
        // With no new lines, an old log1.txt is removed rather than left in place; log2.txt below
        // is written even when empty.
        if (copyNewLines(source, lines, LogLines1, false) == 0)
            QFile::remove(log1);
        else
            save(log1, lines);
    }

    WholeFile source(installerLog_);
    QByteArray lines;
    copyNewLines(source, lines, LogLines2, true);
    save(numberedLog(basePath, '2'), lines);

    if (writeError && !failures.isEmpty())
        *writeError = failures.first();
    return true;
}

QString preinstallTimeText(const QDateTime& when, const QLocale& locale)
{
    // Formatting in the C locale keeps the figures 0-9; '%1' is quoted so toString leaves it as
    // text, and arg then puts the given locale's short month name in its place.
    return QLocale::c()
        .toString(when, QStringLiteral("dd-'%1'-yy HH:mm"))
        .arg(locale.monthName(when.date().month(), QLocale::ShortFormat));
}

bool writePreinstall(const QString& path, const QString& version, const QDateTime& when,
                     QString* error)
{
    const SaveResult r = saveFileAtomically(
        path, encodeSettingsText(version + QStringLiteral("\r\n") + preinstallTimeText(when) + QStringLiteral("\r\n")));
    if (!r && error)
        *error = r.errorText;
    return r.ok;
}

QString readFirstLine(const QString& path)
{
    WholeFile f(path);
    return decodeSettingsText(chopLineEnd(f.readLine()));
}

QString trimControl(const QString& s)
{
    int b = 0, e = int(s.size());
    // Anything with a code up to 0x20 counts: "\t a \n" gives "a", and text made only of such
    // characters gives an empty string.
    while (b < e && s.at(b).unicode() <= ' ')
        ++b;
    while (e > b && s.at(e - 1).unicode() <= ' ')
        --e;
    return s.mid(b, e - b);
}

QString findCaseless(const QString& folder, const QString& name)
{
    QString base = folder;
    if (!base.endsWith('/'))
        base += '/';
    if (name.isEmpty() || QFileInfo::exists(base + name))
        return base + name;
    const QStringList entries =
        QDir(base).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    // The listing is sorted by name, so when several entries match without regard to case, the
    // first in that order wins.
    for (const QString& e : entries)
        if (e.compare(name, Qt::CaseInsensitive) == 0)
            return base + e;
    return base + name;
}

}  // namespace qvn::setwright
