/*
 * Checks where the per-user, program and system folders resolve under different environments, with
 * TempEnv setting or unsetting XDG_CONFIG_HOME, HOME and related variables in each test. The
 * folder getters return paths with a trailing slash, and the drivers folder is made on the way.
 * Fall-backs are tested for a missing or empty HOME, which leads to the password database's home,
 * and for a user with no password entry, which runs in a child process. The file also checks the
 * driver-id lookups on the shared driver tables, which it clears before and after use.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "common/drivertable.h"
#include "common/folders.h"
#include "platform/files/savefile.h"
#include "platform/files/userfolders.h"
#include "platform/hoststore/hoststore.h"
#include "platform/tasks.h"
#include "testing/childprocess.h"
#include "testing/tempenv.h"

#include <grp.h>
#include <optional>
#include <pwd.h>
#include <unistd.h>

using namespace qvn;
using qvn::testing::TempEnv;

// None of the config folder exists beforehand, so GetDriversFolder is shown to make the whole
// chain of parents. The maker-data folder and the data folder both resolve to the same per-user
// folder.
TEST(Folders, PerUserFolderUnderTheConfigFolderIsCreatedWithItsParents)
{
    TempEnv env;
    const QString config = env.path() + "/fresh/account/.config";  // nothing of it exists yet
    env.env().set("XDG_CONFIG_HOME", config);
    EXPECT_EQ(GetDriversFolder(), config + "/Quorvane/Drivers/");
    EXPECT_TRUE(QDir(config + "/Quorvane/Drivers").exists());
    EXPECT_EQ(GetMakerDataFolder(), config + "/Quorvane/");
    EXPECT_EQ(GetDataFolder(), config + "/Quorvane/");
}

// Without XDG_CONFIG_HOME, the per-user folder falls under the ".config" folder in HOME.
TEST(Folders, HomeConfigWhenNoXdgConfigHome)
{
    TempEnv env;
    env.env().unset("XDG_CONFIG_HOME");
    env.env().set("HOME", env.path() + "/home");
    EXPECT_EQ(GetMakerDataFolder(), env.path() + "/home/.config/Quorvane/");
}

// A config folder that ends in "/" still yields a single separator before the per-user folder
// name.
TEST(Folders, TrailingSeparatorOfTheConfigFolderIsNotDoubled)
{
    TempEnv env;
    env.env().set("XDG_CONFIG_HOME", env.path() + "/cfg/");
    EXPECT_EQ(GetMakerDataFolder(), env.path() + "/cfg/Quorvane/");
    EXPECT_EQ(GetDataFolder(), env.path() + "/cfg/Quorvane/");
}

// The home folder the password database gives this user.
static QString passwordHome()
{
    // Returns empty when the user has no entry or the entry's home is null or empty; the tests
    // below skip in that case.
    const passwd* entry = ::getpwuid(::getuid());
    return entry && entry->pw_dir && *entry->pw_dir ? QFile::decodeName(entry->pw_dir) : QString();
}

TEST(Folders, WithoutHomeEveryPerUserFolderIsInThePasswordDatabasesHome)
{
    const QString home = passwordHome();
    if (home.isEmpty())
        GTEST_SKIP() << "the password database names no home folder for this user";
    // Only looked up here: nothing is made in the real home folder.
    for (const bool empty : {false, true}) {
        TempEnv env;
        if (empty)
            env.env().set("HOME", "");
        else
            env.env().unset("HOME");
        for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "QVN_HOST_ROOT"})
            env.env().unset(v);
        QString appData;
        EXPECT_TRUE(ExpandEnvironment("APPDATA", appData));
        EXPECT_EQ(appData, home + "/.config");
        EXPECT_EQ(GetStartupFolder(), home + "/.config/autostart/");
        EXPECT_EQ(AutostartTaskScheduler().entryPath("Talkgate"), home + "/.config/autostart/Talkgate.desktop");
        EXPECT_EQ(HostStore::defaultRoot(), home + "/.local/share/Quorvane/host");
        EXPECT_EQ(userDocumentsFolder(), home + "/Documents");
    }
}

TEST(Folders, AProgramTakesItsHomeFromThePasswordDatabaseForQtToo)
{
    const QString home = passwordHome();
    if (home.isEmpty())
        GTEST_SKIP() << "the password database names no home folder for this user";
    TempEnv env;
    env.env().unset("HOME");
    // adoptUserHome writes the database home into HOME, so Qt's QDir::homePath agrees with the
    // program's own lookups.
    adoptUserHome();
    EXPECT_EQ(qEnvironmentVariable("HOME"), home);
    EXPECT_EQ(QDir::homePath(), home);
    // A HOME that is set stays as it is.
    env.env().set("HOME", env.path());
    adoptUserHome();
    EXPECT_EQ(userHomeFolder(), env.path());
}

TEST(Folders, FallbacksWhenTheConfigFolderCannotBeFound)
{
    // No XDG_CONFIG_HOME, no HOME, and a user the password database does not
    // know: only root can become one.
    if (!qvn::testing::canSwitchUser())
        GTEST_SKIP() << "needs root to run as a user without a password entry";
    TempEnv env;
    env.env().unset("XDG_CONFIG_HOME");
    env.env().unset("HOME");
    const QString prog = QCoreApplication::applicationDirPath() + "/";
    // The child changes its group and user ids, which cannot be undone, so the check runs in a
    // separate process with a 10-second limit. It returns 2 when the switch fails or uid 54321 has
    // an entry, and 1 when a folder is wrong.
    const std::optional<int> rc = qvn::testing::runChildWithin(10000, [&] {
        constexpr uid_t Unknown = 54321;
        if (::getpwuid(Unknown) || ::setgroups(0, nullptr) != 0 || ::setgid(Unknown) != 0 || ::setuid(Unknown) != 0)
            return 2;
        // Caldera and Setwright: "Quorvane/" inside the program folder; the
        // companion tools: the program folder itself.
        return GetMakerDataFolder() == prog + "Quorvane/" && GetDataFolder() == prog ? 0 : 1;
    });
    EXPECT_EQ(rc, 0);
    // Removes the folder that the fall-back may have made next to the test program.
    QDir(prog + "Quorvane").removeRecursively();
}

TEST(Folders, AConfigFolderOfAnyLengthIsUsedAndATooLongOneFailsTheSave)
{
    TempEnv env;
    // Some 300 characters: the per-user folder is made there, not in the
    // program folder.
    const QString config = env.path() + "/" + QString(100, 'a') + "/" + QString(100, 'b') + "/" + QString(100, 'c');
    env.env().set("XDG_CONFIG_HOME", config);
    EXPECT_EQ(GetDataFolder(), config + "/Quorvane/");
    EXPECT_EQ(GetMakerDataFolder(), config + "/Quorvane/");
    EXPECT_TRUE(saveFileAtomically(GetDataFolder() + "VanTor.ini", "[x]\r\n"));

    // Past what the file system takes: still no fall-back; the save says why.
    QString tooLong = env.path();
    // Components of 200 characters are added until the path passes PATH_MAX. GetDataFolder still
    // returns the path unchanged, and the failure only shows when the save reports ENAMETOOLONG.
    while (tooLong.size() <= PATH_MAX)
        tooLong += "/" + QString(200, 'd');
    env.env().set("XDG_CONFIG_HOME", tooLong);
    EXPECT_EQ(GetDataFolder(), tooLong + "/Quorvane/");
    const SaveResult r = saveFileAtomically(GetDataFolder() + "VanTor.ini", "[x]\r\n");
    EXPECT_EQ(r.error, ENAMETOOLONG);
    EXPECT_EQ(r.errorText, QString::fromLocal8Bit(strerror(ENAMETOOLONG)));
}

TEST(Folders, ProgramWindowsAndStartupFolders)
{
    TempEnv env;
    EXPECT_EQ(GetProgramFolder(), QCoreApplication::applicationDirPath() + "/");
    EXPECT_EQ(GetLongProgramFolder(), QCoreApplication::applicationDirPath() + "/");
    EXPECT_EQ(GetWindowsFolder(), env.hostRoot() + "/windows/");
    EXPECT_EQ(GetStartupFolder(), env.configHome() + "/autostart/");
    // ExpandLongPath resolves ".." and drops the trailing slash: ".../a/../b/" becomes ".../b".
    EXPECT_EQ(ExpandLongPath(env.path() + "/a/../b/"), env.path() + "/b");
}

TEST(DriverIdLookup, JoinsNamesAndExtrasOfMatchingGroupsInOrder)
{
    DriverTables& t = driverTables();
    // The tables are shared process state, so they are cleared first. A lookup on the empty tables
    // fails and also empties the output.
    t.clear();
    QString out = "stale";
    EXPECT_FALSE(LookupIdNames(0x10C4, 0xEA60, out));
    EXPECT_TRUE(out.isEmpty());

    // Entries start at index 1, and IdCount sets how many are read. Groups 1 and 3 match, so their
    // names are joined with "|" in table order and group 2 is skipped.
    t.DriverIds[1] = {0x10C4, 0xEA60, "Alpha", "", "x1"};
    t.DriverIds[2] = {0x0403, 0x6001, "Other", "", ""};
    t.DriverIds[3] = {0x10C4, 0xEA60, "Beta", "", ""};
    t.IdCount = 3;
    EXPECT_TRUE(LookupIdNames(0x10C4, 0xEA60, out));
    EXPECT_EQ(out, "Alpha|Beta");
    EXPECT_TRUE(LookupIdExtras(0x10C4, 0xEA60, out));
    EXPECT_EQ(out, "x1|");  // the empty extra of the second match stays
    // A match whose only extra is empty reports false.
    EXPECT_FALSE(LookupIdExtras(0x0403, 0x6001, out));
    t.clear();
}
