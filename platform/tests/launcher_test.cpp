/*
 * Checks how ProcessLauncher resolves program names, and that it runs a program with its arguments
 * unchanged and returns the program's exit code.
 */
#include <QCoreApplication>
#include <gtest/gtest.h>

#include "platform/launcher.h"

TEST(Launcher, BareNamesComeFromTheProgramFolderWithoutExe)
{
    const QString dir = QCoreApplication::applicationDirPath();
    EXPECT_EQ(qvn::ProcessLauncher::resolveProgram("setwright.exe"), dir + "/setwright");
    EXPECT_EQ(qvn::ProcessLauncher::resolveProgram("vantor"), dir + "/vantor");
    EXPECT_EQ(qvn::ProcessLauncher::resolveProgram("/usr/bin/true"), "/usr/bin/true");
}

TEST(Launcher, StartsWithArgumentVectorAndWaitsForExitCode)
{
    qvn::ProcessLauncher l;
    int code = -1;
    // Arguments reach the program as they are, with no shell in between.
    ASSERT_TRUE(l.startProgram("/bin/sh", {"-c", "exit $#", "x", "a b; false", "*"}, true, &code));
    // sh -c takes "x" as $0, so 2 counts only the two remaining arguments, neither split at the
    // space nor expanded.
    EXPECT_EQ(code, 2);
    EXPECT_FALSE(l.startProgram("no-such-program-here", {}, true, &code));
}
