/*
 * Reads and writes the program's small settings files: the main window's position and its tray,
 * GPS and startup flags, and the COM test window's rectangle, all through IniFile, and the device
 * name list as plain text lines keyed by the text before a TAB. Each load falls back to a
 * caller-given default per key. Each save gathers its keys into one IniFile batch, so the file
 * changes in a single apply, and it hands back the IniFile's error text on failure. LocalNames
 * keeps the file's lines in order, and lookup and setName both go through find, so only the first
 * line with a key is ever read or replaced.
 */
#include "diagnostics/settings/calsettings.h"

#include <QDir>
#include <QFileInfo>

#include "platform/files/savefile.h"
#include "platform/inifile/inifile.h"

namespace qvn {

namespace {
const QString kMain = QStringLiteral("kvmain");
const QString kStartup = QStringLiteral("startup");
const QString kComTest = QStringLiteral("kvctest");
}  // namespace

MainWindowSettings loadMainWindowSettings(const QString& iniPath, int currentTop, int currentLeft,
                                          bool dvdFlag)
{
    // A read-only IniFile: a missing file makes each read return its default, and nothing is
    // created.
    const IniFile ini(iniPath);
    MainWindowSettings s;
    s.top = ini.readInteger(kMain, QStringLiteral("top"), currentTop);
    s.left = ini.readInteger(kMain, QStringLiteral("left"), currentLeft);
    s.TraySetting = ini.readBool(kMain, QStringLiteral("tray"), true);
    s.GpsSetting = ini.readBool(kMain, QStringLiteral("gps"), true);
    s.GpsPortSetting = ini.readString(kMain, QStringLiteral("gpsport"), QString());
    // The DVD rule is applied after the read, so a tray value in the file is never honoured under
    // it.
    if (dvdFlag)
        s.TraySetting = false;
    // Startup mode lives in its own section and is written only by saveStartupMode, never by
    // saveMainWindowSettings.
    s.StartupModeSetting = ini.readBool(kStartup, QStringLiteral("mode"), false);
    return s;
}

bool saveMainWindowSettings(const QString& iniPath, const MainWindowSettings& s, bool dvdFlag, QString* error)
{
    IniFile::Batch batch;
    batch.writeInteger(kMain, QStringLiteral("top"), s.top);
    batch.writeInteger(kMain, QStringLiteral("left"), s.left);
    // Under DVD the tray key is left out of the batch, so the apply keeps the file's earlier tray
    // value.
    if (!dvdFlag)
        batch.writeBool(kMain, QStringLiteral("tray"), s.TraySetting);
    batch.writeBool(kMain, QStringLiteral("gps"), s.GpsSetting);
    batch.writeString(kMain, QStringLiteral("gpsport"), s.GpsPortSetting);
    IniFile ini(iniPath);
    // The error text is taken from the same IniFile object that ran the apply.
    if (ini.apply(batch))
        return true;
    if (error)
        *error = ini.errorString();
    return false;
}

bool saveStartupMode(const QString& iniPath, bool on, bool dvdFlag, QString* error)
{
    // Writing nothing counts as success, so callers have nothing to report under DVD.
    if (dvdFlag)
        return true;
    IniFile ini(iniPath);
    if (ini.writeBool(kStartup, QStringLiteral("mode"), on))
        return true;
    if (error)
        *error = ini.errorString();
    return false;
}

WindowRect loadComTestWindowRect(const QString& iniPath, const WindowRect& current)
{
    const IniFile ini(iniPath);
    WindowRect r;
    r.top = ini.readInteger(kComTest, QStringLiteral("top"), current.top);
    r.left = ini.readInteger(kComTest, QStringLiteral("left"), current.left);
    r.width = ini.readInteger(kComTest, QStringLiteral("width"), current.width);
    r.height = ini.readInteger(kComTest, QStringLiteral("height"), current.height);
    return r;
}

bool saveComTestWindowRect(const QString& iniPath, const WindowRect& r, QString* error)
{
    IniFile ini(iniPath);
    const bool ok = ini.apply(IniFile::Batch()
                                  .writeInteger(kComTest, QStringLiteral("top"), r.top)
                                  .writeInteger(kComTest, QStringLiteral("left"), r.left)
                                  .writeInteger(kComTest, QStringLiteral("width"), r.width)
                                  .writeInteger(kComTest, QStringLiteral("height"), r.height));
    if (!ok && error)
        *error = ini.errorString();
    return ok;
}

bool LocalNames::load(const QString& path, QString* error)
{
    // The list is cleared first, so a failed read leaves it empty.
    lines_.clear();
    QByteArray data;
    if (!readSettingsFile(path, data, error))
        return false;
    const QString text = decodeSettingsText(data);
    // Lines end in CR LF, LF or CR; a line end after the last line adds no line.
    qsizetype start = 0;
    // For "a\r\nb\rc\n" the loop emits "a" at the CR and steps over its LF, then "b" at the lone
    // CR, then "c" at the final LF. start then equals the size, so no empty trailing line is
    // added.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            lines_ << text.mid(start, i - start);
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                ++i;
            start = i + 1;
        }
    }
    // Text after the last line end is a final line with no terminator.
    if (start < text.size())
        lines_ << text.mid(start);
    return true;
}

bool LocalNames::save(const QString& path, QString* error) const
{
    QString text;
    // Every line, the last included, gets CR LF, so a later load gives back the same list.
    for (const QString& l : lines_) {
        text += l;
        text += QLatin1String("\r\n");
    }
    QString why;
    const QString dir = QFileInfo(path).absolutePath();
    // The atomic write is tried only once the folder exists. Success is judged by why staying
    // empty, since either step's failure text lands there.
    if (makeFolder(dir, &why)) {
        const SaveResult r = saveFileAtomically(path, encodeSettingsText(text));
        if (!r)
            why = r.errorText;
    }
    if (why.isEmpty())
        return true;
    if (error)
        *error = why;
    return false;
}

int LocalNames::find(const QString& instanceId) const
{
    for (int i = 0; i < lines_.size(); ++i) {
        // A line without a TAB has no key and never matches.
        const int tab = lines_[i].indexOf(QLatin1Char('\t'));
        if (tab >= 0 && QStringView(lines_[i]).left(tab) == instanceId)
            return i;
    }
    return -1;
}

std::optional<QString> LocalNames::lookup(const QString& instanceId) const
{
    const int i = find(instanceId);
    if (i < 0)
        return std::nullopt;
    const QString& l = lines_[i];
    // The name starts just after the first TAB and is cut to kShownLength characters, so a
    // 150-character name comes back as its first 99. Any later TABs stay part of the name.
    return l.mid(l.indexOf(QLatin1Char('\t')) + 1, kShownLength);
}

void LocalNames::setName(const QString& instanceId, const QString& name)
{
    QString clean = name;
    // CR and LF become blanks so the stored line cannot split into two lines on the next load.
    clean.replace(QLatin1Char('\r'), QLatin1Char(' '));
    clean.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString line = instanceId + QLatin1Char('\t') + clean;
    const int i = find(instanceId);
    // Only the first line with the key is replaced; duplicates further down stay as they were.
    if (i >= 0)
        lines_[i] = line;
    else
        lines_ << line;
}

}  // namespace qvn
