/*
 * Tests desktopExecLine, which should quote a program and its arguments for a desktop entry's Exec
 * line, and AutostartTaskScheduler, which should keep one NAME.desktop file per task in its
 * folder, replace that file on a second create, and refuse names or arguments it cannot store
 * there.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "platform/tasks.h"

namespace qvn {
namespace {

TEST(DesktopExecLine, QuotesEveryPartWithTheFormatsEscapes)
{
    // An empty exec expects desktopExecLine to refuse the input, since a newline cannot sit inside
    // the single Exec line.
    struct Case {
        QString program;
        QStringList args;
        QString exec;
    } cases[] = {
        {"/opt/qvn/caldera", {"+TOOLTRAY"}, R"("/opt/qvn/caldera" "+TOOLTRAY")"},
        {"/home/a b/caldera", {}, R"("/home/a b/caldera")"},
        // Inside quotes '"', '`', '$' and '\' take a backslash, then every
        // backslash is doubled for the string value; '%' is doubled.
        {"/x/$HOME`id`", {"a\"b", "c\\d", "50%"}, R"("/x/\\$HOME\\`id\\`" "a\\"b" "c\\\\d" "50%%")"},
        {"/x/caldera", {"two\nlines"}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(desktopExecLine(c.program, c.args), c.exec) << c.program.toStdString();
}

TEST(AutostartTaskScheduler, CreatesReplacesAndDeletesOneEntry)
{
    QTemporaryDir dir;
    AutostartTaskScheduler tasks(dir.path() + "/autostart");  // made on first use
    EXPECT_FALSE(tasks.hasTask("QVNTOOLS"));
    EXPECT_TRUE(tasks.deleteTask("QVNTOOLS"));  // nothing to delete is no error

    ASSERT_TRUE(tasks.createLogonTask("QVNTOOLS", "/opt/old/caldera", {"+TOOLTRAY"}));
    // Creating twice under one name must leave only the second command in the file, as the checks
    // below confirm.
    ASSERT_TRUE(tasks.createLogonTask("QVNTOOLS", "/opt/qvn/caldera", {"+TOOLTRAY"}));
    QFile f(dir.path() + "/autostart/QVNTOOLS.desktop");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(text.contains("\nExec=\"/opt/qvn/caldera\" \"+TOOLTRAY\"\n"));
    EXPECT_FALSE(text.contains("/opt/old"));
    EXPECT_TRUE(tasks.hasTask("QVNTOOLS"));

    EXPECT_TRUE(tasks.deleteTask("QVNTOOLS"));
    EXPECT_FALSE(tasks.hasTask("QVNTOOLS"));
}

TEST(AutostartTaskScheduler, RefusesNamesAndCommandsItCannotKeepInItsFolder)
{
    QTemporaryDir dir;
    AutostartTaskScheduler tasks(dir.path());
    // A name with a path separator, an empty name, and an argument with a carriage return must
    // each fail and leave the folder empty.
    EXPECT_FALSE(tasks.createLogonTask("../escape", "/bin/true", {}));
    EXPECT_FALSE(tasks.createLogonTask("", "/bin/true", {}));
    EXPECT_FALSE(tasks.createLogonTask("QVNTOOLS", "/bin/true", {"a\rb"}));
    EXPECT_FALSE(tasks.deleteTask("../escape"));
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

}  // namespace
}  // namespace qvn
