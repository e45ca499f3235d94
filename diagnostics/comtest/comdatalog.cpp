#include "diagnostics/comtest/comdatalog.h"

#include <QFileInfo>
#include <QLocale>

#include "platform/files/savefile.h"

namespace qvn::caldera {

namespace {

// Trim as the run-time does it: every character up to and including the
// blank goes from both ends (control bytes too, 8-bit characters stay).
QByteArray trimLow(const QByteArray& s)
{
    qsizetype from = 0;
    qsizetype to = s.size();
    while (from < to && quint8(s[from]) <= ' ')
        ++from;
    while (to > from && quint8(s[to - 1]) <= ' ')
        --to;
    return s.mid(from, to - from);
}

// The next word: leading blanks dropped, the word up to the next blank or
// the end, word and that blank removed from the text.
QByteArray LogNextWord(QByteArray& text)
{
    qsizetype start = 0;
    while (start < text.size() && text[start] == ' ')
        ++start;
    qsizetype end = text.indexOf(' ', start);
    QByteArray word;
    if (end < 0) {
        word = text.mid(start);
        text.clear();
    } else {
        word = text.mid(start, end - start);
        text.remove(0, end + 1);
    }
    return word;
}

bool isFieldMark(char c)
{
    return c == '<' || c == '=' || c == '|';
}

qsizetype nextFieldMark(const QByteArray& text, qsizetype from)
{
    for (qsizetype i = from; i < text.size(); ++i)
        if (isFieldMark(text[i]))
            return i;
    return text.size();
}

// Where the field at the start of the text ends. A field before a "<" or
// "|" ends there; a name=value field ends where the next name begins, right
// after the last blank before that name's "=". The first field of a row
// ends at its own first mark (so a leading label stands alone); later
// fields begin with their own name, so the search starts at the mark after
// it. Where a mark gives no place to end (no blank before a "=", or a mark
// at the very start) the search goes on to the next mark, so every call
// takes at least one character and the whole line is consumed.
qsizetype LogFieldEnd(const QByteArray& text, bool& firstField)
{
    qsizetype i = nextFieldMark(text, 0);
    if (!firstField && i < text.size())
        i = nextFieldMark(text, i + 1);
    firstField = false;
    for (;;) {
        if (i >= text.size())
            return text.size();
        if (text[i] == '=') {
            const qsizetype blank = text.lastIndexOf(' ', i);
            if (blank >= 0)
                return blank + 1;
        } else if (i > 0) {
            return i;
        }
        i = nextFieldMark(text, i + 1);
    }
}

bool isUnitLetter(char c)
{
    return c == 'A' || c == 'F' || c == 'V';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A quoted cell and its comma; a double quote in the text is doubled so it
// cannot end the cell early.
QByteArray quoted(QByteArray cell)
{
    cell.replace('"', "\"\"");
    return '"' + cell + "\",";
}

}  // namespace

QByteArray LogTimeText(const QDateTime& t)
{
    return QLocale::c().toString(t, QStringLiteral("dd-MMM-yy hh:mm:ss")).toLatin1();
}

QString LogFileName(QString chosen, const std::function<bool()>& askCsv)
{
    if (chosen.right(8).toUpper() == QLatin1String(".CSV.TXT"))
        chosen.chop(4);
    const QString upper = chosen.toUpper();
    if (!upper.contains(QLatin1String(".TXT")) && !upper.contains(QLatin1String(".CSV")))
        chosen += askCsv() ? QStringLiteral(".csv") : QStringLiteral(".txt");
    return chosen;
}

QByteArray CsvRow(bool names, QByteArray text)
{
    for (char& c : text)
        if (c == '\r' || c == '\n' || c == ',')
            c = ' ';
    text.replace(" =", "=");
    text = trimLow(text);

    // A power supply's "Voltage <output> <state> <x> <volts> <unit> ..."
    // line becomes name=value readings.
    if (text.startsWith("Voltage")) {
        text.remove(0, 7);
        const QByteArray output = LogNextWord(text);
        const QByteArray w2 = LogNextWord(text);
        QByteArray state = "~";
        if (w2 != "=") {
            state = w2;
            LogNextWord(text);
        }
        const QByteArray volts = LogNextWord(text);
        const QByteArray unit = LogNextWord(text);
        text = unit + " Output=" + output + " State=" + state + " Voltage=" + volts + ' ' + text;
    }

    QByteArray row;
    bool firstField = true;
    while (!text.isEmpty()) {
        if (text.startsWith('|'))
            text.remove(0, 1);
        if (text.isEmpty())
            break;
        const qsizetype end = LogFieldEnd(text, firstField);
        QByteArray field = trimLow(text.left(end));
        text.remove(0, end);
        if (field.isEmpty())
            continue;

        const bool label = field.startsWith('<');
        if (label || field.startsWith('|'))
            field.remove(0, 1);
        const qsizetype p = label ? -1 : field.indexOf('=');

        QByteArray cell2;
        QByteArray cell1 = names ? QByteArray() : field;
        if (p >= 0) {
            qsizetype q = p + 1;
            while (q < field.size() && field[q] == ' ')
                ++q;
            field.remove(p + 1, q - p - 1);
            if (names)
                cell1 = field.left(p) + field.mid(p + 99);
            else
                cell1 = field.mid(p + 1);

            const qsizetype blank = field.indexOf(' ');
            if (blank >= 0) {
                // Two readings in one field: "PS=13.80V 1.2A".
                if (names) {
                    cell2 = cell1 + ' ' + field.back();
                    cell1 = cell1 + ' ' + (blank > 0 ? field.mid(blank - 1, 1) : QByteArray());
                } else {
                    const qsizetype vb = cell1.indexOf(' ');
                    if (vb >= 0) {
                        cell2 = cell1.mid(vb + 1);
                        cell2.chop(1);
                        cell1 = cell1.left(vb);
                    }
                    cell1.chop(1);
                }
            } else if (field.size() > 2 && isUnitLetter(field.back()) &&
                       isDigit(field[field.size() - 2])) {
                // A reading with its unit letter: "Bat=13.2V".
                if (names)
                    cell1 = cell1 + ' ' + field.back();
                else
                    cell1.chop(1);
            }
        }
        row += quoted(cell1);
        if (!cell2.isEmpty())
            row += quoted(cell2);
    }
    row.chop(1);
    return row;
}

ComDataLog::ComDataLog() : now([] { return QDateTime::currentDateTime(); }) {}

ComDataLog::~ComDataLog()
{
    End();
}

bool ComDataLog::Start(const QString& fileName, QString* error)
{
    End();
    const QFileInfo info(fileName);
    if (!makeFolder(info.absolutePath(), error))
        return false;
    const bool exists = info.exists();
    file_.setFileName(fileName);
    // Unbuffered: each write reaches the file at once, and a failing one
    // carries the system's reason ("No space left on device").
    const QIODevice::OpenMode mode =
        (exists ? QIODevice::WriteOnly | QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate) |
        QIODevice::Unbuffered;
    if (!file_.open(mode)) {
        if (error)
            *error = file_.errorString();
        return false;
    }
    logCsv_ = fileName.toUpper().contains(QLatin1String(".CSV"));
    if (exists || !logCsv_) {
        QByteArray first = LogTimeText(now());
        if (!logCsv_)
            first += "  " + QByteArray(67, '*');
        if (!writeLine(first, error)) {
            file_.close();
            return false;
        }
    }
    lineCount_ = 0;
    logging_ = true;
    return true;
}

void ComDataLog::End()
{
    if (file_.isOpen())
        file_.close();
    logging_ = false;
}

bool ComDataLog::writeAll(const QByteArray& bytes, QString* error)
{
    // The file is unbuffered: a write the disk cannot take fails at once,
    // after any part that still fitted, with the system's reason.
    qsizetype done = 0;
    while (done < bytes.size()) {
        const qint64 n = file_.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0) {
            if (error)
                *error = file_.errorString();
            return false;
        }
        done += n;
    }
    return true;
}

bool ComDataLog::writeLine(const QByteArray& line, QString* error)
{
    return writeAll(line + "\r\n", error);
}

bool ComDataLog::WriteText(const QByteArray& text, QString* error)
{
    if (!logging_ || logCsv_)
        return true;
    return writeAll(text, error);
}

bool ComDataLog::writeCsvRow(bool names, const QByteArray& text, QString* error)
{
    if (!writeLine(CsvRow(names, text), error))
        return false;
    return !names || writeLine(LogTimeText(now()), error);
}

bool ComDataLog::LogReceivedLine(QByteArray& receivedLine, QString* error)
{
    const QByteArray line = receivedLine;
    receivedLine.clear();
    if (!logCsv_ || !logging_ || lineCount_ == 0) {
        ++lineCount_;
        return true;
    }
    const bool lineIsTar = line.startsWith("Tar");
    if (lineCount_ == 1) {
        previousLine_ = line;
        if (!lineIsTar)
            ++lineCount_;
        return true;
    }
    if (lineCount_ == 2) {
        QByteArray header = line;
        if (lineIsTar)
            header = previousLine_ + '|' + line;
        else if (previousLine_.startsWith("Tar"))
            header = line + '|' + previousLine_;
        if (!writeCsvRow(true, header, error))
            return false;
    }
    const QByteArray values = lineIsTar ? previousLine_ + '|' + line : line;
    previousLine_ = line;
    ++lineCount_;
    return writeCsvRow(false, values, error);
}

}  // namespace qvn::caldera
