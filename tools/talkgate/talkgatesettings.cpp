/*
 * Loads and saves the talkgate settings through IniFile. The file holds three message rows, F1 to
 * F3, each with a title and a file, and a Form section with the window position, the starting
 * folder and a madedir marker. Loading reads every key with a default, and may add a first-run
 * step that writes two Form keys in one batch. Saving gathers every key into one batch and applies
 * it with a single call.
 */
#include "tools/talkgate/talkgatesettings.h"

#include <QFileInfo>

#include "platform/files/savefile.h"
#include "platform/inifile/inifile.h"

namespace qvn::talkgate {

namespace {
QString rowSection(int i)
{
    // Row 0 is section F1, so the sections are numbered from one.
    return QStringLiteral("F%1").arg(i + 1);
}
const QString kForm = QStringLiteral("Form");
}  // namespace

TalkgateSettings LoadTalkgateSettings(const QString& iniPath, const QString& documentsFolder,
                                      const QString& dataFolder, QString* writeError, QString* folderError)
{
    IniFile ini(iniPath);
    TalkgateSettings s;
    for (int i = 0; i < 3; ++i) {
        // A missing title reads as DefaultTitle, and a missing file reads as empty.
        s.titles[size_t(i)] = ini.readString(rowSection(i), QStringLiteral("title"), QLatin1String(DefaultTitle));
        s.files[size_t(i)] = ini.readString(rowSection(i), QStringLiteral("file"), QString());
    }
    s.left = ini.readInteger(kForm, QStringLiteral("left"), 200);
    s.top = ini.readInteger(kForm, QStringLiteral("top"), 200);
    s.defaultDir = ini.readString(kForm, QStringLiteral("defaultdir"), dataFolder);
    // The value 2 marks the folder as made. Any other value, including the 0 of a missing key,
    // runs the first-run step.
    if (ini.readInteger(kForm, QStringLiteral("madedir"), 0) != 2) {
        const QString folder = documentsFolder + QLatin1Char('/') + QLatin1String(RecordingsFolderName);
        QString why;
        if (!makeFolder(folder, &why)) {
            if (folderError)
                *folderError = why;
            // Returning before any write leaves madedir as it was, so the next load tries again.
            // defaultDir keeps the value that was read.
            return s;
        }
        // Written, the folder is what the file now says; not written, the
        // file says what it said.
        if (ini.apply(IniFile::Batch()
                          .writeString(kForm, QStringLiteral("defaultdir"), folder)
                          .writeInteger(kForm, QStringLiteral("madedir"), 2)))
            s.defaultDir = folder;
        else if (writeError)
            *writeError = ini.errorString();
    }
    return s;
}

bool SaveTalkgateSettings(const QString& iniPath, const TalkgateSettings& s, const QString& dataFolder,
                          QString* error)
{
    IniFile::Batch batch;
    for (int i = 0; i < 3; ++i) {
        batch.writeString(rowSection(i), QStringLiteral("title"), s.titles[size_t(i)]);
        batch.writeString(rowSection(i), QStringLiteral("file"), s.files[size_t(i)]);
    }
    batch.writeInteger(kForm, QStringLiteral("left"), s.left);
    batch.writeInteger(kForm, QStringLiteral("top"), s.top);
    QString dir = dataFolder;
    if (!s.files[0].isEmpty()) {
        // The folder part of the name, with its separator.
        const qsizetype slash = s.files[0].lastIndexOf(QLatin1Char('/'));
        // For "/rec/cq.wav", slash is 4 and left(5) gives "/rec/". A name with no '/' gives -1 and
        // an empty result.
        dir = s.files[0].left(slash + 1);
    }
    batch.writeString(kForm, QStringLiteral("defaultdir"), dir);
    IniFile ini(iniPath);
    if (ini.apply(batch))
        return true;
    if (error)
        *error = ini.errorString();
    return false;
}

}  // namespace qvn::talkgate
