// The driver list reader, the row cursor, "preinstall.txt" and the setup-log
// extraction.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <sys/stat.h>

#include "installer/driverlist.h"
#include "platform/files/savefile.h"
#include "testing/childprocess.h"
#include "testing/fakes.h"
#include "testing/smallfs.h"
#include "testing/tempenv.h"

using namespace qvn;
using namespace qvn::setwright;
using qvn::testing::FakeDialogs;
using qvn::testing::TraceCapture;

namespace {

// Every expected InfPath is built from this folder, including its trailing slash, as Folder + name
// + "/" + name + ".inf".
const QString Folder = QStringLiteral("/d/Drivers/");

struct Parsed {
    DriverTables t;
    QStringList errors;
};

// Feeds the lines in order to one parser over fresh tables and stops at the first line addLine
// refuses, so later lines never reach the tables. The tables and the parser's collected errors are
// returned together.
Parsed parse(const QList<QByteArray>& lines)
{
    Parsed p;
    DriverListParser parser(p.t, Folder);
    for (const QByteArray& l : lines)
        if (!parser.addLine(l))
            break;
    p.errors = parser.errors;
    return p;
}

// An unreadable or missing file reads as "<missing>", which matches no expected content, not even
// the empty one.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Creates the parent folders first. The append mode adds to what is already there, which the log
// tests use to simulate lines written after the count.
void writeFile(const QString& path, const QByteArray& data, bool append = false)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(append ? QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

}  // namespace

// The tables are indexed from 1. The row's Desc keeps the text outside the braces, and its Ids
// gets "VID/PID;" for each group. Each group also becomes a DriverIds entry with the hex VID and
// PID, the text after '|' as Extra, and the row's InfPath.
TEST(SetwrightDriverListParser, RowAndGroupsOfOneLine)
{
    Parsed p = parse({"USBAUDIO;Audio codec{08BB/2902},Serial port{10C4/EA60|cp210x};-XP;\r\n"});
    ASSERT_EQ(p.t.RowCount, 1);
    const DriverListRow& r = p.t.DriverRows[1];
    EXPECT_EQ(r.InfPath, Folder + "USBAUDIO/USBAUDIO.inf");
    EXPECT_EQ(r.Desc, "Audio codec,Serial port");
    EXPECT_EQ(r.Ids, "08BB/2902;10C4/EA60;");
    EXPECT_EQ(r.XpFlag, "-XP");
    ASSERT_EQ(p.t.IdCount, 2);
    EXPECT_EQ(p.t.DriverIds[1].Name, "Audio codec");
    EXPECT_EQ(p.t.DriverIds[1].VID, 0x08BB);
    EXPECT_EQ(p.t.DriverIds[1].PID, 0x2902);
    EXPECT_EQ(p.t.DriverIds[1].Extra, "");
    EXPECT_EQ(p.t.DriverIds[2].Name, "Serial port");
    EXPECT_EQ(p.t.DriverIds[2].VID, 0x10C4);
    EXPECT_EQ(p.t.DriverIds[2].PID, 0xEA60);
    EXPECT_EQ(p.t.DriverIds[2].Extra, "cp210x");
    EXPECT_EQ(p.t.DriverIds[2].InfPath, r.InfPath);
}

TEST(SetwrightDriverListParser, DescriptionCases)
{
    struct Case {
        QByteArray line;
        QString desc, ids, xp;
        QStringList names;
    };
    // Each case gives the expected Desc, Ids and XP flag, and the Name of each DriverIds entry in
    // order.
    const Case cases[] = {
        // The old product name goes with the character after it.
        {"A;Feedmast Power amp;;", "FmqzPower amp", "", "", {}},
        {"A;Two Feedmast-x and Feedmast;;", "Two Fmqzx and Fmqz", "", "", {}},
        // Adjacent groups share the name before them; names are not trimmed.
        {"A;Radio {0403/6001}{0403/6015}, tail;+XP;ignored;", "Radio , tail", "0403/6001;0403/6015;",
         "+XP", {"Radio ", "Radio "}},
        // No groups, empty filter: always shown.
        {"PLAIN;Just text;;", "Just text", "", "", {}},
        // Fields without their ';' read as empty.
        {"A;Desc only", "", "", "", {}},
        // A '{' without '}' ends the group parsing of the row.
        {"A;Kit{0403/6001},Broken{10C4;x;", "Kit,Broken{10C4", "0403/6001;", "x", {"Kit"}},
        // A '}' before the '{' does not close it.
        {"A;a}b{0403/6001};;", "a}b", "0403/6001;", "", {"a}b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        Parsed p = parse({c.line});
        ASSERT_EQ(p.t.RowCount, 1);
        EXPECT_EQ(p.t.DriverRows[1].Desc, c.desc);
        EXPECT_EQ(p.t.DriverRows[1].Ids, c.ids);
        EXPECT_EQ(p.t.DriverRows[1].XpFlag, c.xp);
        // The count of entries must match the names first, so the loop below never indexes past
        // them.
        ASSERT_EQ(p.t.IdCount, c.names.size());
        for (int i = 0; i < c.names.size(); ++i)
            EXPECT_EQ(p.t.DriverIds[size_t(i + 1)].Name, c.names[i]);
    }
}

// The uppercase "WINDOWS" line gives no row, while the empty line and lowercase "windows" do. That
// makes three rows: empty, NEXT and windows.
TEST(SetwrightDriverListParser, WindowsLinesAndEmptyLines)
{
    Parsed p = parse({"WINDOWS;Inbox serial{0403/6001|ftdi};;", "", "NEXT;Next{10C4/EA60};;",
                      "windows;lower case is a package;;"});
    ASSERT_EQ(p.t.RowCount, 3);
    // The empty line is a row with an empty name.
    EXPECT_EQ(p.t.DriverRows[1].InfPath, Folder + "/.inf");
    EXPECT_EQ(p.t.DriverRows[1].Desc, "");
    EXPECT_EQ(p.t.DriverRows[1].Ids, "");
    EXPECT_EQ(p.t.DriverRows[2].InfPath, Folder + "NEXT/NEXT.inf");
    EXPECT_EQ(p.t.DriverRows[3].InfPath, Folder + "windows/windows.inf");
    // The "WINDOWS" groups are entries with an empty InfPath.
    ASSERT_EQ(p.t.IdCount, 2);
    EXPECT_EQ(p.t.DriverIds[1].InfPath, "");
    EXPECT_EQ(p.t.DriverIds[1].Extra, "ftdi");
    EXPECT_EQ(p.t.DriverIds[2].InfPath, Folder + "NEXT/NEXT.inf");
}

// "04G3" is not hex and "60" is too short, so those two groups stay in Desc but add nothing to Ids
// or DriverIds. Only Good and Later count, and both faults are reported with a '$' before the
// offending text.
TEST(SetwrightDriverListParser, MalformedIdSkipsOnlyItsGroup)
{
    Parsed p = parse({"A;Good{0403/6001},Bad{04G3/6001},Short{0403/60};;", "B;Later{10C4/EA60};;"});
    ASSERT_EQ(p.t.RowCount, 2);
    EXPECT_EQ(p.t.DriverRows[1].Desc, "Good,Bad,Short");
    EXPECT_EQ(p.t.DriverRows[1].Ids, "0403/6001;");
    EXPECT_EQ(p.t.IdCount, 2);
    EXPECT_EQ(p.errors, QStringList({"'$04G3' is not a valid integer value",
                                     "'$60' is not a valid integer value"}));
}

// An empty why means the name must give a row; otherwise the line is skipped with exactly one
// message and one trace line. 251 characters plus ".inf" makes 255, which fits; 252 makes 256,
// which does not.
TEST(SetwrightDriverListParser, AnyNameOfOneFolderIsAPackage)
{
    struct Case {
        QByteArray name;
        const char* why;  // empty: a row
    };
    const Case cases[] = {
        {"MY PKG", ""},
        {"QVN+USB", ""},
        {"OK_1-2.x", ""},
        {"A..B", ""},
        {"Caf\xC3\xA9 \xE2\x84\xA2", ""},  // UTF-8
        {"Funkger\xE4t", ""},                // Latin-1
        {QByteArray(251, 'n'), ""},           // name.inf just fits a file name
        {"../ETC", "the package name \"../ETC\" holds a path separator"},
        {"A/B", "the package name \"A/B\" holds a path separator"},
        {"A\\B", "the package name \"A\\B\" holds a path separator"},
        {"..", "the package name \"..\" names no folder of its own"},
        {".", "the package name \".\" names no folder of its own"},
        {"A\tB", "the package name holds a control character"},
        {QByteArray(252, 'n'), "the package name is too long for a file name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.constData());
        TraceCapture traces;
        DriverTables t;
        DriverListParser parser(t, Folder);
        ASSERT_TRUE(parser.addLine("FIRST;First;;\r\n"));
        ASSERT_TRUE(parser.addLine(c.name + ";Desc{0403/6001};;\r\n"));
        if (*c.why == 0) {
            ASSERT_EQ(t.RowCount, 2);
            // The name is decoded as UTF-8 unless that yields a replacement character, so
            // "Funkger\xE4t" is expected as Latin-1 text.
            const QString name = QString::fromUtf8(c.name).contains(QChar::ReplacementCharacter)
                                     ? QString::fromLatin1(c.name)
                                     : QString::fromUtf8(c.name);
            EXPECT_EQ(t.DriverRows[2].InfPath, Folder + name + "/" + name + ".inf");
            EXPECT_TRUE(parser.skipped.isEmpty());
        } else {
            EXPECT_EQ(t.RowCount, 1);
            EXPECT_EQ(t.IdCount, 0);
            EXPECT_EQ(parser.skipped, QStringList{"Line 2 of the driver list was skipped: " + QString(c.why) + "."});
            EXPECT_EQ(traces.lines.size(), 1);
        }
    }
}

// 120 packages, each with one id: rows and ids both stop at 99. The PID is the line number as four
// decimal digits, for example 7 gives "0007".
TEST(SetwrightDriverListParser, TablesStopAt99)
{
    QList<QByteArray> lines;
    for (int i = 1; i <= 120; ++i)
        lines << QStringLiteral("P%1;Dev{0403/%2};;").arg(i).arg(i, 4, 10, QChar('0')).toLatin1();
    Parsed p = parse(lines);
    EXPECT_EQ(p.t.RowCount, 99);
    EXPECT_EQ(p.t.IdCount, 99);
    EXPECT_EQ(p.t.DriverRows[99].InfPath, Folder + "P99/P99.inf");

    // One row with 105 groups fills the ids table to 99. The next row is still added, but its id
    // is not, since the table is full.
    QByteArray many = "A;";
    for (int i = 0; i < 105; ++i)
        many += "x{0403/6001}";
    Parsed g = parse({many + ";;", "B;y{10C4/EA60};;"});
    EXPECT_EQ(g.t.IdCount, 99);
    EXPECT_EQ(g.t.RowCount, 2);
    EXPECT_EQ(g.t.DriverRows[1].Ids.count(';'), 105);  // the row keeps all its ids
    EXPECT_EQ(g.t.DriverRows[2].Ids, "10C4/EA60;");
}

// The WINDOWS line makes no row, so the cursor sees only a and b. After the last row,
// NextDriverRow returns false and leaves the outputs holding b's values. ResetDriverRows starts
// the walk again from the first row.
TEST(SetwrightDriverRowCursor, WalksRowsAndStopsAtTheEnd)
{
    Parsed p = parse({"A;a;;", "WINDOWS;w{0403/6001};;", "B;b{10C4/EA60};+XP;"});
    DriverRowCursor cursor(p.t);
    cursor.ResetDriverRows();
    QString inf, desc, ids, xp;
    ASSERT_TRUE(cursor.NextDriverRow(inf, desc, ids, xp));
    EXPECT_EQ(desc, "a");
    ASSERT_TRUE(cursor.NextDriverRow(inf, desc, ids, xp));
    EXPECT_EQ(desc, "b");
    EXPECT_FALSE(cursor.NextDriverRow(inf, desc, ids, xp));
    EXPECT_EQ(inf, Folder + "B/B.inf");
    EXPECT_EQ(ids, "10C4/EA60;");
    EXPECT_EQ(xp, "+XP");
    cursor.ResetDriverRows();
    ASSERT_TRUE(cursor.NextDriverRow(inf, desc, ids, xp));
    EXPECT_EQ(desc, "a");
}

// A missing list shows its path after "Can not find:" and two spaces, and the tables set up
// beforehand stay as they were.
TEST(SetwrightReadDriverList, MissingListShowsMessageAndKeepsTables)
{
    qvn::testing::TempEnv env;
    FakeDialogs dialogs;
    DriverTables t;
    t.RowCount = 1;
    t.DriverRows[1].Desc = "kept";
    ReadDriverList(t, env.path() + "/", dialogs);
    EXPECT_EQ(dialogs.texts(), QStringList{"Can not find:  " + env.path() + "/qvndrivers.csv"});
    EXPECT_EQ(t.RowCount, 1);
}

// The BAD row still counts as a row, but only the Audio id is kept. The message quotes the four
// characters read as the VID, "zz/y".
TEST(SetwrightReadDriverList, ReadsFileAndReportsMalformedIds)
{
    qvn::testing::TempEnv env;
    const QString folder = env.path() + "/";
    writeFile(folder + "qvndrivers.csv",
              "USBAUDIO;Audio{08BB/2902};-XP;\r\nBAD;Bad{zz/yy};;\r\nLAST;Last;;\r\n");
    FakeDialogs dialogs;
    DriverTables t;
    ReadDriverList(t, folder, dialogs);
    EXPECT_EQ(t.RowCount, 3);
    EXPECT_EQ(t.IdCount, 1);
    EXPECT_EQ(t.DriverRows[3].Desc, "Last");
    EXPECT_EQ(dialogs.texts(), QStringList{"'$zz/y' is not a valid integer value"});
}

// Skipped lines are joined with newlines into a single message, and their line numbers still count
// the WINDOWS line, which gives no row.
TEST(SetwrightReadDriverList, SkippedLinesAreShownOnceTogether)
{
    qvn::testing::TempEnv env;
    const QString folder = env.path() + "/";
    writeFile(folder + "qvndrivers.csv", "WINDOWS;w{0403/6001};;\r\nA/B;x;;\r\nMY PKG;y;;\r\n..;z;;\r\n");
    FakeDialogs dialogs;
    DriverTables t;
    ReadDriverList(t, folder, dialogs);
    EXPECT_EQ(t.RowCount, 1);
    EXPECT_EQ(t.DriverRows[1].InfPath, folder + "MY PKG/MY PKG.inf");
    EXPECT_EQ(dialogs.texts(),
              QStringList{"Line 2 of the driver list was skipped: the package name \"A/B\" holds a path separator.\n"
                          "Line 4 of the driver list was skipped: the package name \"..\" names no folder of its own."});
}

// The device log and the installer's log sit under windows/. Passing PKG/log.txt as the base puts
// log1.txt (device) and log2.txt (installer) in PKG.
class SetwrightSetupLogs : public ::testing::Test {
protected:
    qvn::testing::TempEnv env;
    QString dev = env.path() + "/windows/inf/setupapi.dev.log";
    QString inst = env.path() + "/windows/dpinst.log";
    QString pkg = env.path() + "/Drivers/PKG";
    QString base = pkg + "/log.txt";
    SetupLogs logs{dev, inst};
    void SetUp() override { QDir().mkpath(pkg); }
};

// CountLogLines records how many lines each log has. ExtractLogs then writes only the lines after
// that count, ending each with CR LF, and moves the counters forward.
TEST_F(SetwrightSetupLogs, ExtractsTheLinesAddedSinceTheCount)
{
    writeFile(dev, "old 1\r\nold 2\r\n");
    writeFile(inst, "i old\r\n");
    logs.CountLogLines();
    EXPECT_EQ(logs.LogLines1, 2);
    EXPECT_EQ(logs.LogLines2, 1);

    writeFile(dev, "new 1\r\nnew 2\n", true);
    // The installer's log may carry zero bytes; they are dropped.
    writeFile(inst, QByteArray("w\0i\0d\0e\0\r\0\n", 12) + "plain\r\n", true);
    ASSERT_TRUE(logs.ExtractLogs(base));
    EXPECT_EQ(readAll(pkg + "/log1.txt"), "new 1\r\nnew 2\r\n");
    EXPECT_EQ(readAll(pkg + "/log2.txt"), "wide\r\nplain\r\n");
    EXPECT_EQ(logs.LogLines1, 4);
    EXPECT_EQ(logs.LogLines2, 3);

    // The next package gets only what came after.
    writeFile(dev, "third\r\n", true);
    // Only the device log grew, so log2.txt is rewritten empty rather than kept from the previous
    // call.
    ASSERT_TRUE(logs.ExtractLogs(base));
    EXPECT_EQ(readAll(pkg + "/log1.txt"), "third\r\n");
    EXPECT_EQ(readAll(pkg + "/log2.txt"), "");
}

// With no new device lines, a stale log1.txt is removed. The missing installer log counts as 0
// lines and still yields an empty log2.txt.
TEST_F(SetwrightSetupLogs, NothingNewRemovesLog1AndKeepsAnEmptyLog2)
{
    writeFile(dev, "a\r\n");
    logs.CountLogLines();  // the installer's log is missing: 0 lines
    EXPECT_EQ(logs.LogLines2, 0);
    writeFile(pkg + "/log1.txt", "from an older action\r\n");
    ASSERT_TRUE(logs.ExtractLogs(base));
    EXPECT_FALSE(QFile::exists(pkg + "/log1.txt"));
    EXPECT_EQ(readAll(pkg + "/log2.txt"), "");
    EXPECT_EQ(logs.LogLines2, 0);
}

// The log now has fewer lines than its counter, so nothing is extracted and the counter stays at 3
// rather than going back.
TEST_F(SetwrightSetupLogs, ShorterLogThanItsCounterGivesNoLines)
{
    writeFile(dev, "1\r\n2\r\n3\r\n");
    logs.CountLogLines();
    writeFile(dev, "replaced\r\n");
    ASSERT_TRUE(logs.ExtractLogs(base));
    EXPECT_FALSE(QFile::exists(pkg + "/log1.txt"));
    EXPECT_EQ(logs.LogLines1, 3);
}

// Without the device log, ExtractLogs returns false and creates neither file.
TEST_F(SetwrightSetupLogs, MissingDeviceLogWritesNothing)
{
    writeFile(inst, "x\r\n");
    EXPECT_FALSE(logs.ExtractLogs(base));
    EXPECT_FALSE(QFile::exists(pkg + "/log1.txt"));
    EXPECT_FALSE(QFile::exists(pkg + "/log2.txt"));
    EXPECT_EQ(logs.LogLines2, 0);
}

// Each of the four files is a FIFO here. The work runs in a child process with a 5 s limit, and an
// empty result means the child did not finish in time. Every read must come back empty.
TEST(SetwrightFiles, AFifoInPlaceOfAnyOfThemHangsNothing)
{
    // The driver list, the preinstall file and the host's logs: each a FIFO,
    // which an open for reading would wait on for good.
    qvn::testing::TempEnv env;
    const QString folder = env.path() + "/";
    const QString dev = folder + "windows/inf/setupapi.dev.log";
    const QString inst = folder + "windows/dpinst.log";
    QDir().mkpath(folder + "windows/inf");
    for (const QString& p : {folder + "qvndrivers.csv", folder + "preinstall.txt", dev, inst})
        ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0666), 0) << p.toStdString();
    const std::optional<int> rc = qvn::testing::runChildWithin(5000, [&] {
        FakeDialogs dialogs;
        DriverTables t;
        ReadDriverList(t, folder, dialogs);
        SetupLogs logs{dev, inst};
        logs.CountLogLines();
        return readFirstLine(folder + "preinstall.txt").isEmpty() && t.RowCount == 0 && logs.LogLines1 == 0 ? 0 : 1;
    });
    EXPECT_EQ(rc, 0) << (rc ? "" : "hangs");
}

// The time reads as day-month-year hours:minutes using the locale's short month name. The digits
// stay 0 to 9 even in ar_EG.
TEST(SetwrightPreinstall, TheTimeTakesTheLocalesMonthAndTheDigitsZeroToNine)
{
    const QDateTime when(QDate(2026, 3, 7), QTime(21, 5));
    const struct {
        const char* locale;
        QString month;
    } cases[] = {{"C", "Mar"}, {"de_DE", QStringLiteral("März")}, {"tr_TR", "Mar"}, {"ar_EG", QStringLiteral("مارس")}};
    for (const auto& c : cases)
        EXPECT_EQ(preinstallTimeText(when, QLocale(QString::fromLatin1(c.locale))), "07-" + c.month + "-26 21:05")
            << c.locale;
}

// The file holds the version line and then the time line, each ended by CR LF. The month is
// matched as \S+ because it depends on the locale. A missing file gives an empty first line.
TEST(SetwrightPreinstall, WritesVersionAndTimeReadsFirstLine)
{
    qvn::testing::TempEnv env;
    const QString path = env.path() + "/preinstall.txt";
    ASSERT_TRUE(writePreinstall(path, "1.2.3", QDateTime(QDate(2026, 3, 7), QTime(9, 5))));
    const QByteArray text = readAll(path);
    EXPECT_TRUE(QRegularExpression("^1\\.2\\.3\r\n07-\\S+-26 09:05\r\n$").match(QString::fromLocal8Bit(text)).hasMatch())
        << text.constData();
    EXPECT_EQ(readFirstLine(path), "1.2.3");
    EXPECT_EQ(readFirstLine(env.path() + "/none.txt"), "");

    // A folder in the way: the reason reaches the caller.
    QString error;
    // A folder in place of the file makes the write fail, and the error holds the system's EISDIR
    // text.
    ASSERT_TRUE(QDir().mkpath(env.path() + "/blocked.txt"));
    EXPECT_FALSE(writePreinstall(env.path() + "/blocked.txt", "1.2.3", QDateTime::currentDateTime(), &error));
    EXPECT_EQ(error, QString::fromLocal8Bit(strerror(EISDIR)));
}

TEST(SetwrightSmallFiles, FullDiskKeepsPreinstallAndLogsWhole)
{
    qvn::testing::SmallFs fs(64);
    if (!fs.available())
        GTEST_SKIP() << "needs a small tmpfs (root)";
    const QString pkg = fs.path() + "/PKG/";
    QDir().mkpath(pkg);
    ASSERT_TRUE(writePreinstall(pkg + "preinstall.txt", "1.0", QDateTime::currentDateTime()));
    const QByteArray preinstall = readAll(pkg + "preinstall.txt");
    writeFile(pkg + "log1.txt", "earlier 1\r\n");
    writeFile(pkg + "log2.txt", "earlier 2\r\n");
    // The setup logs are kept off the small filesystem, so they can still be read once it is full.
    qvn::testing::TempEnv env;  // the setup logs live elsewhere
    const QString dev = env.path() + "/setupapi.dev.log", inst = env.path() + "/dpinst.log";
    writeFile(dev, QByteArray(6000, 'd') + "\r\n");
    writeFile(inst, QByteArray(6000, 'i') + "\r\n");
    SetupLogs logs(dev, inst);

    // Once the filesystem is full, the write fails with ENOSPC and the earlier preinstall.txt is
    // left byte for byte.
    fs.fill();
    QString error;
    EXPECT_FALSE(writePreinstall(pkg + "preinstall.txt", "2.0", QDateTime::currentDateTime(), &error));
    EXPECT_EQ(error, QString::fromLocal8Bit(strerror(ENOSPC)));
    EXPECT_EQ(readAll(pkg + "preinstall.txt"), preinstall);

    error.clear();
    // ExtractLogs still returns true because the device log exists. It reports that log1.txt could
    // not be created and leaves both earlier logs untouched.
    EXPECT_TRUE(logs.ExtractLogs(pkg + "log.txt", &error));  // the device log is there
    EXPECT_EQ(error, cannotCreateFileText(pkg + "log1.txt", QString::fromLocal8Bit(strerror(ENOSPC))));
    EXPECT_EQ(readAll(pkg + "log1.txt"), "earlier 1\r\n");
    EXPECT_EQ(readAll(pkg + "log2.txt"), "earlier 2\r\n");
}

// findCaseless returns the existing entry that matches without regard to case. With no match it
// returns the folder joined to the name as given, without doubling the slash.
TEST(SetwrightFindCaseless, FindsEntriesSpelledDifferently)
{
    qvn::testing::TempEnv env;
    QDir().mkpath(env.path() + "/Drivers/UsbAudio");
    EXPECT_EQ(findCaseless(env.path() + "/Drivers", "USBAUDIO"), env.path() + "/Drivers/UsbAudio");
    EXPECT_EQ(findCaseless(env.path() + "/Drivers/", "OTHER"), env.path() + "/Drivers/OTHER");
}
