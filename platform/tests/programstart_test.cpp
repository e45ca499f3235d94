// A program started without a graphical session says so in one line and
// ends with a plain status, before Qt would abort it.

#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

#include <vector>

#include "platform/programstart.h"
#include "testing/tempenv.h"

using namespace qvn;

TEST(ProgramStart, AGraphicalSessionIsADisplayOrAWindowSystemChosenForQt)
{
    // Each case sets or clears the three variables (null means unset), adds arguments after the
    // program name, and gives the result graphicalSessionAvailable should return.
    const struct {
        const char* display;
        const char* wayland;
        const char* platform;
        std::vector<const char*> args;
        bool available;
    } cases[] = {
        {nullptr, nullptr, nullptr, {}, false},
        {"", "", "", {}, false},                      // set but empty
        {":103", nullptr, nullptr, {}, true},
        {nullptr, "wayland-0", nullptr, {}, true},
        {nullptr, nullptr, "offscreen", {}, true},     // the tests' own
        {nullptr, nullptr, nullptr, {"-platform", "offscreen"}, true},
        {nullptr, nullptr, nullptr, {"--platform", "vnc"}, true},
        {nullptr, nullptr, nullptr, {"-platform"}, false},  // without its value
        {nullptr, nullptr, nullptr, {"+TOOLTRAY"}, false},
    };
    for (const auto& c : cases) {
        // Declared inside the loop, so each case gets its own override object.
        qvn::testing::EnvOverride env;
        const auto put = [&env](const char* name, const char* value) {
            if (value)
                env.set(name, QString::fromLatin1(value));
            else
                env.unset(name);
        };
        put("DISPLAY", c.display);
        put("WAYLAND_DISPLAY", c.wayland);
        put("QT_QPA_PLATFORM", c.platform);
        // argv[0] is taken by a program name, as in a real command line, so the case's arguments
        // start at argv[1].
        std::vector<char*> argv{const_cast<char*>("caldera")};
        for (const char* a : c.args)
            argv.push_back(const_cast<char*>(a));
        // The streamed text names the failing case, with "-" for an unset variable.
        EXPECT_EQ(graphicalSessionAvailable(int(argv.size()), argv.data()), c.available)
            << (c.display ? c.display : "-") << " " << (c.wayland ? c.wayland : "-") << " "
            << (c.platform ? c.platform : "-") << " " << c.args.size();
    }
}

TEST(ProgramStart, EveryProgramWithoutADisplaySaysSoInOneLineAndEndsWithAPlainStatus)
{
    qvn::testing::TempEnv temp;
    // No display named, and one named whose server is gone (no socket of
    // that number exists).
    const char* gone = ":4711";
    ASSERT_FALSE(QFileInfo::exists("/tmp/.X11-unix/X4711"));
    const struct {
        const char* display;
        const char* said;
    } cases[] = {
        {nullptr, " needs a graphical session: neither DISPLAY nor WAYLAND_DISPLAY is set.\n"},
        {gone, " needs a graphical session: the display :4711 does not answer.\n"},
    };
    int ran = 0;
    for (const auto& c : cases) {
        // Starts from the test's own environment without any of the three variables the first test
        // varies, so the only one left is the case's DISPLAY, if it has one.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        if (c.display)
            env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(c.display));
        // Each built program is run against both cases. Programs that are not built are passed
        // over, and ran counts the runs that did take place.
        for (const char* name : {"caldera", "setwright", "vantor", "hushbox", "sonprobe", "talkgate"}) {
            const QString program = qvn::testing::binDir() + "/" + name;
            if (!QFileInfo(program).isExecutable())
                continue;
            ++ran;
            QProcess p;
            p.setProcessEnvironment(env);
            p.start(program, {});
            // With no arguments and no display, the program must end by itself, and the 20-second
            // limit keeps a hang from stalling the run.
            ASSERT_TRUE(p.waitForFinished(20000)) << name;
            EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << name;  // no abort, no core
            EXPECT_EQ(p.exitCode(), NoGraphicalSessionStatus) << name;
            // Standard error must be exactly the program's name followed by the case's one line.
            EXPECT_EQ(QString::fromLocal8Bit(p.readAllStandardError()), QString(name) + c.said);
            EXPECT_TRUE(p.readAllStandardOutput().isEmpty()) << name;
        }
    }
    // If no program was built, nothing was checked, so the test reports a skip instead of a pass.
    if (ran == 0)
        GTEST_SKIP() << "the programs are not built";
}
