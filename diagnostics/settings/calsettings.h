#pragma once
// Caldera's own small files:
//   "executable.ini" in the per-user folder: the main window's settings
//     (section "kvmain"), the start-on-logon state ("startup"/"mode") and the
//     COM port test window's place and size ("kvctest");
//   "localnames.txt" in the Drivers folder: the names the user gave devices
//     with "Rename", one "InstanceId<TAB>name" line each.
// The windows call these routines with the file's full path. Each save is
// one update of the file (all its keys or, on failure, none).

#include <QString>
#include <QStringList>
#include <optional>

namespace qvn {

inline constexpr char kExecutableIniName[] = "executable.ini";
inline constexpr char kLocalNamesName[] = "localnames.txt";

// The main window's settings mirrors and its position.
struct MainWindowSettings {
    int top = 0;
    int left = 0;
    bool TraySetting = true;
    bool GpsSetting = true;      // when saving: the GPS window's "Enable GPS monitoring"
    QString GpsPortSetting;
    bool StartupModeSetting = false;
};

// Main window creation. A missing file or key reads as the default: the
// position given (the window's current one), tray on, GPS on, no GPS port,
// start on logon off. Under "+DVD" (dvdFlag) TraySetting is always false.
MainWindowSettings loadMainWindowSettings(const QString& iniPath, int currentTop, int currentLeft,
                                          bool dvdFlag);

// Main window close: "top", "left", "tray" (not under "+DVD"), "gps" and
// "gpsport" of section "kvmain", in this order, in one update of the file.
// StartupModeSetting is not written here. False when the file could not be
// written, with the reason in *error (the main window tells the user).
bool saveMainWindowSettings(const QString& iniPath, const MainWindowSettings& s, bool dvdFlag,
                            QString* error = nullptr);

// Start on logon's record: key "mode" of section "startup". Under "+DVD"
// start on logon is left alone, so nothing is written.
bool saveStartupMode(const QString& iniPath, bool on, bool dvdFlag, QString* error = nullptr);

// The COM port test window's place and size (section "kvctest").
struct WindowRect {
    int top = 0;
    int left = 0;
    int width = 0;
    int height = 0;
    bool operator==(const WindowRect&) const = default;
};

// Each value defaults to the window's current one.
WindowRect loadComTestWindowRect(const QString& iniPath, const WindowRect& current);
// Writes "top", "left", "width", "height". On failure, *error tells why
// (the window lets it reach the user).
bool saveComTestWindowRect(const QString& iniPath, const WindowRect& r, QString* error = nullptr);

// The user's device names: the lines of "localnames.txt" in file order.
// The key of a line is its text before the first TAB (a line without TAB has
// none); keys are compared exactly, letter case included; the first line
// with a key counts. Names are kept whole but read back cut to 99 characters.
// The file is UTF-8 text with CR LF line ends; older files read as they were
// written (8-bit Latin-1, or UTF-16 / UTF-8 after a byte-order mark).
class LocalNames {
public:
    static constexpr int kShownLength = 99;

    // A missing file gives an empty list. False when the file exists but
    // cannot be read (the list is then empty too).
    bool load(const QString& path, QString* error = nullptr);
    // Replaces the file with the whole list, atomically: on failure the file
    // stays whole and *error has the system's text for the reason.
    bool save(const QString& path, QString* error = nullptr) const;

    // The name of the first line whose key is instanceId, at most 99
    // characters; no value when no line has that key.
    std::optional<QString> lookup(const QString& instanceId) const;
    // "Rename": the first line with the key becomes instanceId + TAB + name,
    // or such a line is appended. A name cannot span lines: each CR or LF in
    // it becomes a blank.
    void setName(const QString& instanceId, const QString& name);

    const QStringList& lines() const { return lines_; }

private:
    int find(const QString& instanceId) const;
    QStringList lines_;
};

}  // namespace qvn
