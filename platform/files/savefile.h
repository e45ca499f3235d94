#pragma once
// Whole-file writes and reads of the suite's own files.
//
// Every file the suite writes goes through saveFileAtomically: the data lands
// in a temporary file beside the target, every write, the sync to disk and
// the close are checked, and only then is the temporary renamed over the
// target. On any failure (a full disk, a folder in the way, no right to
// write) the original stays whole and the caller gets the reason.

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
// file gets mode 0666 less the umask; a replaced file keeps its mode.
SaveResult saveFileAtomically(const QString& path, const QByteArray& data);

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
