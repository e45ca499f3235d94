#pragma once
// Whole-file writes and reads of the suite's own files.
//
// Every file the suite writes goes through saveFileAtomically: the data lands
// in a temporary file beside the target, every write, the sync to disk and
// the close are checked, and only then is the temporary renamed over the
// target. On any failure (a full disk, a folder in the way, no right to
// write) the original stays whole and the caller gets the reason.
//
// The target is the file the name leads to: a symbolic link (or a chain of
// them) is followed at each save, so a settings file kept elsewhere and
// linked in stays a link and its target gets the new contents; a link whose
// target does not exist yet creates that target. Only a regular file is ever
// replaced: a folder, device, FIFO or socket under the name fails the save.
// A file that grants nobody the right to write (mode 0444), or that the
// saver may not write, is left as it is: "Permission denied", even for root.
// The replacement keeps the old file's mode, its group and, where the saver
// may (root), its owner. A saver that may write a file it does not own
// becomes its owner, as with any replace by rename; where the saver cannot
// give the replacement the old group and that group had rights the others
// have not, the save fails with the system's text rather than narrowing who
// may use the file.
//
// The temporary file is "<name>.XXXXXX" beside the target (six letters and
// digits), held under an flock while it exists. A save first removes such
// files of earlier saves that were killed before their rename: those that no
// live writer holds locked. A suffix of six small letters reads as a word
// ("VanTor.ini.backup") and is taken for the user's own file: it is kept.

#include <QByteArray>
#include <QString>

namespace qvn {

struct SaveResult {
    bool ok = true;
    int error = 0;          // errno of the step that failed, 0 on success
    QString errorText;      // the system's text for it ("No space left on device")
    explicit operator bool() const { return ok; }
};

// Writes data to path atomically (see above). The folder must exist. A new
// file gets mode 0666 less the umask; a replaced file keeps its mode, group
// and owner.
SaveResult saveFileAtomically(const QString& path, const QByteArray& data);

// Reads a settings or store file of the suite whole. A missing file reads as
// empty; false (with the reason) when the file exists but cannot be read, so
// that the caller never replaces a file it could not read. Anything but a
// regular file (folder, device, FIFO, socket) is refused before it is opened,
// and the open never waits, so a FIFO swapped in cannot hang the program.
bool readSettingsFile(const QString& fileName, QByteArray& data, QString* error);

// The reason a name that is not a regular file cannot be read or replaced,
// by its st_mode: "Is a directory" (the system's text) or what it is instead.
QString notRegularFileText(unsigned mode);

// Creates the folder with its parents when missing; false with the reason
// ("Cannot create folder <dir>. <system's text>") when it cannot be made.
bool makeFolder(const QString& dir, QString* why);

// The user's text for a file that could not be saved: its name and the
// system's reason (SaveResult::errorText).
inline QString cannotCreateFileText(const QString& path, const QString& reason)
{
    return QStringLiteral("Cannot create file \"%1\". %2").arg(path, reason);
}

// Text of a settings or store file, by its byte-order mark: UTF-16 LE or BE
// and UTF-8 with their mark; without a mark, UTF-8 when the bytes are valid
// UTF-8, else Latin-1 (the files written before the suite wrote UTF-8).
QString decodeSettingsText(const QByteArray& bytes);

// Bytes of a settings or store file: UTF-8 without a mark.
inline QByteArray encodeSettingsText(const QString& text) { return text.toUtf8(); }

}  // namespace qvn
