#pragma once
// The data log of the COM port test terminal: a text log (a plain copy of
// everything the terminal shows) or a CSV log (one row of quoted cells per
// received line of a device that reports name=value readings, under one
// header row of the names).
//
// The file is 8-bit text: the terminal's texts go in as the bytes they are,
// with the line ends they carry; the lines the log writes itself (time
// lines, CSV rows) end in CR LF.

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <functional>

namespace qvn::caldera {

// The local time as the log writes it: "14-Dec-26 16:52:50".
QByteArray LogTimeText(const QDateTime& t);

// The log file name made from the name the save dialog gave: a name ending
// in ".csv.txt" (any case) loses the ".txt"; a name with neither ".txt" nor
// ".csv" in it gets ".csv" when askCsv() says yes, else ".txt".
QString LogFileName(QString chosen, const std::function<bool()>& askCsv);

// One CSV row of a received line (without line end): the names of its
// readings (header row, names = true) or their values. See WriteCsvRow.
QByteArray CsvRow(bool names, QByteArray text);

class ComDataLog {
public:
    ComDataLog();
    ~ComDataLog();
    ComDataLog(const ComDataLog&) = delete;
    ComDataLog& operator=(const ComDataLog&) = delete;

    // The clock of the time lines (tests set their own).
    std::function<QDateTime()> now;

    // Opens the log: an existing file for appending, with a first line of
    // the local time (plus two blanks and 67 asterisks in a text log); a new
    // file with that line in a text log and nothing in a CSV log. A name with
    // ".csv" in it (any case) makes a CSV log. The folder is created when
    // missing. False with *error set when the file cannot be opened.
    bool Start(const QString& fileName, QString* error);
    // Closes the file (when open).
    void End();

    bool Logging() const { return logging_; }
    bool LogCsv() const { return logCsv_; }
    int LogLineCount() const { return lineCount_; }
    QString fileName() const { return file_.fileName(); }

    // Text log: writes the text unchanged (no line end added) and flushes.
    // Does nothing unless a text log is open. False with *error on a write
    // fault.
    bool WriteText(const QByteArray& text, QString* error);

    // After each received line feed: receivedLine holds the line (and is
    // cleared here). The first line after the start is dropped (it may be
    // partial), the second only held; the third gives the header row, and
    // every line from then on a values row. A line beginning "Tar" is joined
    // behind the line before it. False with *error on a write fault.
    bool LogReceivedLine(QByteArray& receivedLine, QString* error);

private:
    bool writeCsvRow(bool names, const QByteArray& text, QString* error);
    bool writeAll(const QByteArray& bytes, QString* error);
    bool writeLine(const QByteArray& line, QString* error);

    QFile file_;
    bool logging_ = false;
    bool logCsv_ = false;
    int lineCount_ = 0;
    QByteArray previousLine_;
};

}  // namespace qvn::caldera
