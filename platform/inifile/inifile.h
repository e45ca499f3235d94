#pragma once
// Initialisation files ("name.ini") read and written with the rules of the
// Windows profile functions that the programs were built around:
//   - "[section]" lines open sections, "key=value" lines hold values;
//   - section and key names are compared without regard to letter case, and
//     the first match wins (later duplicates are never read nor changed);
//   - names and values are trimmed of blanks when read;
//   - every other line (comments, blank lines, lines before the first
//     section) is kept with its place in the file;
//   - booleans are written as 1 and 0 and read as integers: any non-zero
//     number is true, anything that is no integer gives the default.
// The file is text: it is read as UTF-16 (LE or BE) or UTF-8 after their
// byte-order mark, and without a mark as UTF-8, or as Latin-1 when it is no
// valid UTF-8 (files written before); it is written as UTF-8 without a mark,
// with CR LF line ends. Every write is one whole update of the file, made
// under an exclusive lock on "<file>.lock" beside it (so writers in several
// processes lose no keys) and saved atomically: on any failure the file
// stays whole and errorString() has the system's text. A batch of changes
// is one such update, so a program saving several keys writes the file once.
//
// The file is read and parsed once and kept, for every object of the
// process, while its stamp (device, inode, size, modification and change
// time) stays the same; each access checks the stamp, so objects are cheap
// to open for each access and a change by any writer (another process, an
// editor, one that sets the modification time back) is seen at the next
// access. A file changed within the last tenth of a second is read again,
// as the file system's clock may not have moved since. A missing file reads
// as empty.
//
// Not QSettings: that rewrites a file in its own dialect.

#include <QString>
#include <QStringList>
#include <vector>

#include "platform/files/savefile.h"  // readSettingsFile, the reader of every settings file

namespace qvn {

class IniFile {
public:
    explicit IniFile(QString fileName);

    // Changes gathered to be made in one update of the file (apply). They
    // are made in the order given, with the rules of the single writes.
    class Batch {
    public:
        Batch& writeString(const QString& section, const QString& key, const QString& value);
        Batch& writeInteger(const QString& section, const QString& key, int value);
        Batch& writeBool(const QString& section, const QString& key, bool value);
        Batch& deleteKey(const QString& section, const QString& key);
        Batch& eraseSection(const QString& section);
        bool isEmpty() const { return changes_.empty(); }

    private:
        friend class IniFile;
        struct Change {
            enum Kind { Set, DeleteKey, EraseSection } kind;
            QString section, key, value;
        };
        std::vector<Change> changes_;
    };

    const QString& fileName() const { return fileName_; }

    QString readString(const QString& section, const QString& key, const QString& def) const;
    // Decimal, with an optional sign; "0x"/"$" for hexadecimal. Anything else,
    // or a number outside 32 bits, gives the default.
    int readInteger(const QString& section, const QString& key, int def) const;
    bool readBool(const QString& section, const QString& key, bool def) const;

    // The writes create the file (and its folder) when missing. They return
    // false when the file cannot be written; errorString() tells why.
    // A value cannot span lines: each CR or LF in it is written as a blank.
    bool writeString(const QString& section, const QString& key, const QString& value);
    bool writeInteger(const QString& section, const QString& key, int value);
    bool writeBool(const QString& section, const QString& key, bool value);

    // The key names of a section, in file order, each once.
    QStringList readSection(const QString& section) const;
    // The section names, in file order, each once.
    QStringList readSections() const;
    // A section "exists" when it holds at least one key, as with the
    // classic profile object.
    bool sectionExists(const QString& section) const;
    bool valueExists(const QString& section, const QString& key) const;

    // Remove the section (its header and all its lines) / one key line.
    // Nothing to remove leaves the file untouched and succeeds.
    bool eraseSection(const QString& section);
    bool deleteKey(const QString& section, const QString& key);

    // Makes every change of the batch in one locked read, change and
    // replace: all of them reach the file or, on failure, none. A batch that
    // changes nothing leaves the file untouched and succeeds; a batch of
    // removals only makes no file.
    bool apply(const Batch& batch);

    QString errorString() const { return error_; }

    // Integer text as the profile object reads it (see readInteger).
    static bool parseInteger(const QString& text, int* value);

    // Whether parsed files are kept between accesses (on by default). Off,
    // every access reads the file again: the benchmark's comparison.
    static void setKeepParsedFiles(bool on);

private:
    QString fileName_;
    QString error_;
};

}  // namespace qvn
