#include <QCoreApplication>
#include <QDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "common/drivertable.h"
#include "common/folders.h"
#include "platform/files/savefile.h"
#include "testing/tempenv.h"

using namespace qvn;
using qvn::testing::TempEnv;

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

TEST(Folders, HomeConfigWhenNoXdgConfigHome)
{
    TempEnv env;
    env.env().unset("XDG_CONFIG_HOME");
    env.env().set("HOME", env.path() + "/home");
    EXPECT_EQ(GetMakerDataFolder(), env.path() + "/home/.config/Quorvane/");
}

TEST(Folders, TrailingSeparatorOfTheConfigFolderIsNotDoubled)
{
    TempEnv env;
    env.env().set("XDG_CONFIG_HOME", env.path() + "/cfg/");
    EXPECT_EQ(GetMakerDataFolder(), env.path() + "/cfg/Quorvane/");
    EXPECT_EQ(GetDataFolder(), env.path() + "/cfg/Quorvane/");
}

TEST(Folders, FallbacksWhenTheConfigFolderCannotBeFound)
{
    TempEnv env;
    env.env().unset("XDG_CONFIG_HOME");
    env.env().unset("HOME");
    const QString prog = QCoreApplication::applicationDirPath() + "/";
    // Caldera and Setwright: "Quorvane/" inside the program folder; the
    // companion tools: the program folder itself.
    EXPECT_EQ(GetMakerDataFolder(), prog + "Quorvane/");
    EXPECT_EQ(GetDataFolder(), prog);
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
    EXPECT_EQ(ExpandLongPath(env.path() + "/a/../b/"), env.path() + "/b");
}

TEST(DriverIdLookup, JoinsNamesAndExtrasOfMatchingGroupsInOrder)
{
    DriverTables& t = driverTables();
    t.clear();
    QString out = "stale";
    EXPECT_FALSE(LookupIdNames(0x10C4, 0xEA60, out));
    EXPECT_TRUE(out.isEmpty());

    t.DriverIds[1] = {0x10C4, 0xEA60, "Alpha", "", "x1"};
    t.DriverIds[2] = {0x0403, 0x6001, "Other", "", ""};
    t.DriverIds[3] = {0x10C4, 0xEA60, "Beta", "", ""};
    t.IdCount = 3;
    EXPECT_TRUE(LookupIdNames(0x10C4, 0xEA60, out));
    EXPECT_EQ(out, "Alpha|Beta");
    EXPECT_TRUE(LookupIdExtras(0x10C4, 0xEA60, out));
    EXPECT_EQ(out, "x1|");  // the empty extra of the second match stays
    EXPECT_FALSE(LookupIdExtras(0x0403, 0x6001, out));
    t.clear();
}
