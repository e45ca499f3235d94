#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "diagnostics/comtest/comdatalog.h"
#include "testing/qtprinters.h"

using namespace qvn::caldera;

namespace {

const QDateTime Clock(QDate(2026, 12, 14), QTime(16, 52, 50));
const QByteArray TimeLine = "14-Dec-26 16:52:50\r\n";
const QByteArray TextHead = "14-Dec-26 16:52:50  " + QByteArray(67, '*') + "\r\n";

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

struct DataLogTest : ::testing::Test {
    DataLogTest() { log.now = [] { return Clock; }; }
    QString path(const QString& name) const { return dir.filePath(name); }
    void receive(std::initializer_list<const char*> lines)
    {
        for (const char* l : lines) {
            QByteArray line(l);
            QString error;
            ASSERT_TRUE(log.LogReceivedLine(line, &error)) << error.toStdString();
            EXPECT_TRUE(line.isEmpty());
        }
    }
    QTemporaryDir dir;
    ComDataLog log;
};

}  // namespace

TEST(LogFileNameTest, ExtensionDecidesTheKindOrTheUserIsAsked)
{
    struct Case {
        const char* chosen;
        int answer;  // -1: no question expected; 1 yes, 0 no
        const char* name;
    } cases[] = {
        {"/d/data.csv.txt", -1, "/d/data.csv"},
        {"/d/DATA.CSV.TXT", -1, "/d/DATA.CSV"},
        {"/d/data", 0, "/d/data.txt"},
        {"/d/data", 1, "/d/data.csv"},
        {"/d/data.log", 1, "/d/data.log.csv"},
        {"/d/data.TXT", -1, "/d/data.TXT"},
        {"/d/data.csv", -1, "/d/data.csv"},
    };
    for (const Case& c : cases) {
        int asked = 0;
        const QString name = LogFileName(c.chosen, [&] {
            ++asked;
            return c.answer == 1;
        });
        EXPECT_EQ(name, c.name) << c.chosen;
        EXPECT_EQ(asked, c.answer < 0 ? 0 : 1) << c.chosen;
    }
}

TEST(CsvRowTest, NamesAndValuesOfReadings)
{
    struct Case {
        const char* line;
        const char* names;
        const char* values;
    } cases[] = {
        // Two readings in one field, each with its unit letter.
        {"PS=13.80V 1.2A\r\n", R"("PS V","PS A")", R"("13.80","1.2")"},
        // A label, a reading with a unit, a plain one.
        {"Status Bat=13.2V Out=ON\r\n", R"("","Bat V","Out")", R"("Status","13.2","ON")"},
        // Blanks around "=" and after it go.
        {"Bat = 12.9V Temp= 31\r\n", R"("Bat V","Temp")", R"("12.9","31")"},
        // A power supply's voltage line becomes readings.
        {"Voltage 1 ON x 13.80 V\r\n", R"("","Output","State","Voltage")", R"("V","1","ON","13.80")"},
        {"Voltage 2  = 5.00 V\r\n", R"("","Output","State","Voltage")", R"("V","2","~","5.00")"},
        // "|" joins a line and its "Tar" line.
        {"Out=ON\r\n|Tar=5.0V\r\n", R"("Out","Tar V")", R"("ON","5.0")"},
        // A "<" field is a label even with "=" in it.
        {"<tag=1> x=2", R"("","x")", R"("tag=1>","2")"},
        // A unit letter needs a digit before it.
        {"Mode=AF", R"("Mode")", R"("AF")"},
        // A double quote in a reading is doubled inside its cell.
        {"Msg=\"hi\" Bat=1V", R"("Msg","Bat V")", R"("""hi""","1")"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CsvRow(true, c.line), QByteArray(c.names)) << c.line;
        EXPECT_EQ(CsvRow(false, c.line), QByteArray(c.values)) << c.line;
    }
}

TEST(CsvRowTest, TextWithNoPlaceToEndAFieldIsStillConsumed)
{
    // No blank before a following name, a mark at the very start, marks
    // only: each gives a row and returns.
    EXPECT_EQ(CsvRow(false, "Bat=13.2V=x Out=1"), R"("13.2V=x","1")");
    EXPECT_EQ(CsvRow(true, "a=1=2=3"), R"("a")");
    EXPECT_EQ(CsvRow(false, "||<|"), R"("","")");
    EXPECT_EQ(CsvRow(false, "==="), R"("==")");
}

TEST_F(DataLogTest, CsvLogDropsTheFirstLineHoldsTheSecondAndHeadsWithTheThird)
{
    ASSERT_TRUE(log.Start(path("new/readings.csv"), nullptr));  // the folder is made
    EXPECT_TRUE(log.LogCsv());
    EXPECT_EQ(readFile(path("new/readings.csv")), "");  // a new CSV log starts empty
    receive({"ge 1 ON x 13.7\r\n", "Voltage 1 ON x 13.80 V\r\n"});
    EXPECT_EQ(readFile(path("new/readings.csv")), "");
    receive({"Voltage 1 ON x 13.81 V\r\n", "Voltage 1 OFF x 0.00 V\r\n"});
    EXPECT_EQ(readFile(path("new/readings.csv")),
              "\"\",\"Output\",\"State\",\"Voltage\"\r\n" + TimeLine +
                  "\"V\",\"1\",\"ON\",\"13.81\"\r\n"
                  "\"V\",\"1\",\"OFF\",\"0.00\"\r\n");
    // The terminal's text is not part of a CSV log.
    ASSERT_TRUE(log.WriteText("Voltage 1 ON\r\n", nullptr));
    log.End();
    EXPECT_FALSE(log.Logging());
    EXPECT_EQ(readFile(path("new/readings.csv")).count('\n'), 4);
}

TEST_F(DataLogTest, StatusLineIsWrittenAgainJoinedWithItsTarLine)
{
    ASSERT_TRUE(log.Start(path("t.csv"), nullptr));
    // A "Tar" line is never the first kept line.
    receive({"partial\r\n", "Tar=1.0V\r\n", "Out=ON\r\n", "Out=OFF\r\n", "Tar=2.0V\r\n", "Out=ON\r\n"});
    EXPECT_EQ(readFile(path("t.csv")), "\"Out\"\r\n" + TimeLine +
                                           "\"OFF\"\r\n"
                                           "\"OFF\",\"2.0\"\r\n"
                                           "\"ON\"\r\n");
}

TEST_F(DataLogTest, HeaderJoinsATarLineThatArrivesThird)
{
    ASSERT_TRUE(log.Start(path("t.csv"), nullptr));
    receive({"x\n", "PS=13.80V 1.2A\n", "Tar=2.0V\n"});
    EXPECT_EQ(readFile(path("t.csv")), "\"PS V\",\"PS A\",\"Tar V\"\r\n" + TimeLine +
                                           "\"13.80\",\"1.2\",\"2.0\"\r\n");
}

TEST_F(DataLogTest, ExistingFilesAreAppendedWithATimeLine)
{
    writeFile(path("old.csv"), "\"Out\"\r\n");
    ASSERT_TRUE(log.Start(path("old.csv"), nullptr));
    receive({"a\n", "Out=ON\n", "Out=OFF\n"});
    log.End();
    EXPECT_EQ(readFile(path("old.csv")), "\"Out\"\r\n" + TimeLine + "\"Out\"\r\n" + TimeLine + "\"OFF\"\r\n");

    writeFile(path("old.txt"), "before\r\n");
    ASSERT_TRUE(log.Start(path("old.txt"), nullptr));
    EXPECT_FALSE(log.LogCsv());
    EXPECT_EQ(readFile(path("old.txt")), "before\r\n" + TextHead);
}

TEST_F(DataLogTest, TextLogIsAPlainCopyOfTheTerminal)
{
    ASSERT_TRUE(log.Start(path("session.txt"), nullptr));
    EXPECT_EQ(readFile(path("session.txt")), TextHead);
    // Written as it comes, flushed at once, 8-bit bytes and line ends kept.
    ASSERT_TRUE(log.WriteText("\r\nSent: 00 00 00 00 03 (report frequency) \r\n", nullptr));
    ASSERT_TRUE(log.WriteText(QByteArray("ok\n\xB0\x00", 5), nullptr));
    QByteArray line("Out=ON\n");
    ASSERT_TRUE(log.LogReceivedLine(line, nullptr));  // no rows in a text log
    EXPECT_EQ(readFile(path("session.txt")),
              TextHead + "\r\nSent: 00 00 00 00 03 (report frequency) \r\n" + QByteArray("ok\n\xB0\x00", 5));
}

TEST_F(DataLogTest, UnopenableFileIsReported)
{
    writeFile(path("plain"), "x");
    QString error;
    EXPECT_FALSE(log.Start(path("plain/log.txt"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(log.Logging());
}
