#pragma once
// The user's own folders, found the same way by every program of the suite.
//
// The home folder is $HOME when it is set and not empty; otherwise (a
// service, a cron job, "env -i") it is the one the password database gives
// the user, as the desktop's own libraries take it. Qt reads only $HOME
// (QDir::homePath() gives "/" without it, and QStandardPaths builds on that),
// so no per-user path is built from QDir::homePath().

#include <QString>

namespace qvn {

// The user's home folder without a trailing '/'; empty when neither $HOME nor
// the password database names one.
QString userHomeFolder();
// $XDG_CONFIG_HOME when set and not empty, else <home>/.config; empty
// without a home folder.
QString userConfigFolder();
// $XDG_DATA_HOME when set and not empty, else <home>/.local/share; empty
// without a home folder.
QString userDataFolder();
// The desktop's documents folder ("~/Dokumente" on a German desktop, through
// the user's user-dirs.dirs); <home>/Documents when $HOME is missing.
QString userDocumentsFolder();

// Sets $HOME from the password database when it is unset or empty, so that
// Qt's own paths (file dialogs, QStandardPaths) and the programs this one
// starts find the same home. Call before any thread starts.
void adoptUserHome();

}  // namespace qvn
