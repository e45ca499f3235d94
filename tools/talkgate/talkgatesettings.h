#pragma once
// "Talkgate.ini" in the per-user folder: the three messages' titles and
// files, the window position and the starting folder of the file fields.

#include <QString>
#include <array>

namespace qvn::talkgate {

inline constexpr char SettingsFileName[] = "Talkgate.ini";
inline constexpr char RecordingsFolderName[] = "VanTor Voice Keyer Recordings";
inline constexpr char DefaultTitle[] = "Empty";

struct TalkgateSettings {
    std::array<QString, 3> titles;
    std::array<QString, 3> files;
    int left = 200;
    int top = 200;
    QString defaultDir;
};

// Reads the file (once). On the first run (madedir not 2) it makes the
// recordings folder in documentsFolder and writes it as the starting folder;
// when that write fails, *writeError says why (the settings read stay).
// When the folder cannot be made, *folderError says why and nothing is
// written, so the next start tries again.
// dataFolder: the per-user folder, the starting folder by default.
TalkgateSettings LoadTalkgateSettings(const QString& iniPath, const QString& documentsFolder,
                                      const QString& dataFolder, QString* writeError = nullptr,
                                      QString* folderError = nullptr);

// Writes titles, files, position and the starting folder (the folder of
// message 1's file, else the per-user folder) in one update of the file:
// all of them or, on failure, none; false then, with the reason in *error.
bool SaveTalkgateSettings(const QString& iniPath, const TalkgateSettings& s, const QString& dataFolder,
                          QString* error = nullptr);

}  // namespace qvn::talkgate
