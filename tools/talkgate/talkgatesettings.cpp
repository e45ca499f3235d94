#include "tools/talkgate/talkgatesettings.h"

#include <QDir>
#include <QFileInfo>

#include "platform/inifile/inifile.h"

namespace qvn::talkgate {

namespace {
QString rowSection(int i)
{
    return QStringLiteral("F%1").arg(i + 1);
}
const QString kForm = QStringLiteral("Form");
}  // namespace

TalkgateSettings LoadTalkgateSettings(const QString& iniPath, const QString& documentsFolder,
                                      const QString& dataFolder)
{
    IniFile ini(iniPath);
    TalkgateSettings s;
    for (int i = 0; i < 3; ++i) {
        s.titles[size_t(i)] = ini.readString(rowSection(i), QStringLiteral("title"), QLatin1String(DefaultTitle));
        s.files[size_t(i)] = ini.readString(rowSection(i), QStringLiteral("file"), QString());
    }
    s.left = ini.readInteger(kForm, QStringLiteral("left"), 200);
    s.top = ini.readInteger(kForm, QStringLiteral("top"), 200);
    if (ini.readInteger(kForm, QStringLiteral("madedir"), 0) != 2) {
        const QString folder = documentsFolder + QLatin1Char('/') + QLatin1String(RecordingsFolderName);
        QDir().mkpath(folder);
        ini.writeString(kForm, QStringLiteral("defaultdir"), folder);
        ini.writeInteger(kForm, QStringLiteral("madedir"), 2);
    }
    s.defaultDir = ini.readString(kForm, QStringLiteral("defaultdir"), dataFolder);
    return s;
}

bool SaveTalkgateSettings(const QString& iniPath, const TalkgateSettings& s, const QString& dataFolder)
{
    IniFile ini(iniPath);
    for (int i = 0; i < 3; ++i) {
        if (!ini.writeString(rowSection(i), QStringLiteral("title"), s.titles[size_t(i)]) ||
            !ini.writeString(rowSection(i), QStringLiteral("file"), s.files[size_t(i)]))
            return false;
    }
    if (!ini.writeInteger(kForm, QStringLiteral("left"), s.left) ||
        !ini.writeInteger(kForm, QStringLiteral("top"), s.top))
        return false;
    QString dir = dataFolder;
    if (!s.files[0].isEmpty()) {
        // The folder part of the name, with its separator.
        const qsizetype slash = s.files[0].lastIndexOf(QLatin1Char('/'));
        dir = s.files[0].left(slash + 1);
    }
    return ini.writeString(kForm, QStringLiteral("defaultdir"), dir);
}

}  // namespace qvn::talkgate
