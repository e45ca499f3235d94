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
// stays whole and errorString() has the system's text. Each call reads the
// file afresh, so objects can be opened for each access, and a missing file
// reads as empty.
//
// Not QSettings: that rewrites a file in its own dialect.

#include <QString>
#include <QStringList>

#include "platform/files/savefile.h"  // readSettingsFile, the reader of every settings file

namespace qvn {

class IniFile {
public:
    explicit IniFile(QString fileName);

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

    QString errorString() const { return error_; }

    // Integer text as the profile object reads it (see readInteger).
    static bool parseInteger(const QString& text, int* value);

private:
    // Locks, reads, lets change edit the lines, saves when it returns true.
    template <typename Change>
    bool update(Change change);

    QString fileName_;
    QString error_;
};

}  // namespace qvn
