// The host store: registry files, the device store, COM names and ComDB.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <random>

#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "platform/files/savefile.h"
#include "platform/hoststore/devicestore.h"
#include "platform/hoststore/hoststore.h"
#include "platform/hoststore/registrystore.h"
#include "testing/childprocess.h"
#include "testing/smallfs.h"
#include "testing/tempenv.h"
#include "testing/usbids.h"

using namespace qvn;
using qvn::testing::TempEnv;

namespace {

// kLatin1 has characters that fit Latin-1 but not ASCII, and kWide has characters beyond Latin-1.
// With these two, the tests check names and data through UTF-8 writes and through older Latin-1
// reads.
const QString kLatin1 = QString::fromLatin1("Gr\xfc\xdf" "e \xe9\xff");
const QString kWide = QStringLiteral("Радио Łódź");

QByteArray readFile(const QString& path)
{
    QFile f(path);
    // A missing or unreadable file gives an empty array, so a comparison with a saved copy fails
    // instead of crashing.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& data)
{
    // Parent folders are made first, so a test can put a hive into a store folder that does not
    // exist yet.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// Runs body in a child process; returns its pid. The child exits with
// body's result and never returns into the test.
pid_t runChild(const std::function<int()>& body)
{
    // fork copies the whole test process, so the child body sees the same captured variables.
    // _exit skips static destructors and atexit handlers, so the child never runs test teardown or
    // reports results of its own.
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(body());
    return pid;
}

int waitChild(pid_t pid)
{
    int status = 0;
    ::waitpid(pid, &status, 0);
    // WEXITSTATUS is always 0 to 255, so -1 marks only a child that did not exit normally, for
    // example one killed by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// ------------------------------------------------------------ file format

TEST(RegHiveTest, EveryValueKindSurvivesAWriteAndARead)
{
    // Multiplying i by 7 and wrapping to char cycles through many byte values. At three text
    // characters per byte, 300 bytes far exceed one 80-character line, so the hex must wrap onto
    // continued lines.
    QByteArray longBinary;
    for (int i = 0; i < 300; ++i)
        longBinary.append(char(i * 7));
    const QList<QPair<QString, RegValue>> cases = {
        {"plain", RegValue::makeString("USB Serial Port (COM3)")},
        {"quotes and backslashes", RegValue::makeString("say \"hi\" C:\\dir\\ \\\\ end\\")},
        {"latin1", RegValue::makeString(kLatin1)},
        {"empty", RegValue::makeString("")},
        {"line breaks", RegValue::makeString("one\r\ntwo\nthree")},
        {"zeros", RegValue::makeString(QString::fromLatin1("a\0b\0", 4))},
        {"expand zero", RegValue::makeExpandString(QString::fromLatin1("%a%\0b", 5))},
        {"expand", RegValue::makeExpandString("%SystemRoot%\\inf")},
        {"dword zero", RegValue::makeDWord(0)},
        {"dword max", RegValue::makeDWord(0xFFFFFFFFu)},
        {"dword", RegValue::makeDWord(0xabcd)},
        {"binary empty", RegValue::makeBinary({})},
        {"binary long", RegValue::makeBinary(longBinary)},
        {"multi", RegValue::makeMultiString({"USB\\VID_10C4&PID_EA60", "q\"uote", kLatin1})},
        {"multi empty", RegValue::makeMultiString({})},
        {"", RegValue::makeString("the default value")},
        {"name with \"quotes\" = and \\ backslash", RegValue::makeDWord(7)},
        {kLatin1, RegValue::makeString("latin-1 name")},
        {"beyond latin1", RegValue::makeString(kWide)},
        {"multi beyond latin1", RegValue::makeMultiString({kWide, "COM5"})},
        {"expand beyond latin1", RegValue::makeExpandString("%windir%\\" + kWide)},
        {"broken beyond latin1", RegValue::makeString(kWide + "\n")},
        {kWide, RegValue::makeDWord(1)},
    };
    // Parsing empty text gives an empty hive for the named root. Every case goes into one key, so
    // the text has a single section.
    RegHive hive = RegHive::parse({}, "HKEY_LOCAL_MACHINE");
    for (const auto& [name, v] : cases)
        hive.setValue("SOFTWARE\\Test\\Values", name, v);
    const QByteArray text = hive.serialize();

    EXPECT_TRUE(text.startsWith("REGEDIT4\r\n"));
    EXPECT_TRUE(text.contains("\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Test\\Values]\r\n"));
    EXPECT_TRUE(text.contains("\r\n@=\"the default value\"\r\n"));
    EXPECT_TRUE(text.contains("\"dword\"=dword:0000abcd\r\n"));
    EXPECT_TRUE(text.contains("\"latin1\"=\"" + kLatin1.toUtf8() + "\"\r\n"));  // UTF-8 text
    // After splitting on LF, each line must still end in CR, which proves every line end is CR LF.
    // The limit of 81 allows 80 characters plus that CR, so long hex and multi-string data must
    // wrap.
    for (const QByteArray& line : text.split('\n')) {
        EXPECT_LE(line.size(), 81) << line.constData();
        if (!line.isEmpty()) {
            EXPECT_TRUE(line.endsWith('\r')) << line.constData();
        }
    }

    // The text is read back under the short root name, and each value is looked up in another
    // case. Key paths and value names must match without regard to case. Writing the reparsed hive
    // must give the same bytes.
    const RegHive back = RegHive::parse(text, "HKLM");
    for (const auto& [name, v] : cases) {
        const auto got = back.value("software\\TEST\\values", name.toLower());
        ASSERT_TRUE(got.has_value()) << name.toStdString();
        EXPECT_EQ(*got, v) << name.toStdString();
    }
    EXPECT_EQ(back.serialize(), text);
}

TEST(RegHiveTest, RawDataIsWhatTheRegistryApiHandsOver)
{
    // rawData holds the bytes a registry query hands back. A string is UTF-8 with one zero after
    // it, and a DWORD is four little-endian bytes, so 27 becomes 1b 00 00 00. A multi-string ends
    // each string with a zero and adds a final zero, so an empty list is a single zero byte.
    EXPECT_EQ(RegValue::makeString("COM5").rawData(), QByteArray("COM5\0", 5));
    EXPECT_EQ(RegValue::makeString(kLatin1).rawData(), QString(kLatin1).toUtf8() + '\0');
    EXPECT_EQ(RegValue::makeDWord(27).rawData(), QByteArray("\x1b\0\0\0", 4));
    EXPECT_EQ(RegValue::makeMultiString({"ab", "c"}).rawData(), QByteArray("ab\0c\0\0", 6));
    EXPECT_EQ(RegValue::makeMultiString({}).rawData(), QByteArray("\0", 1));
}

TEST(RegHiveTest, ReadsHandWrittenText)
{
    // LF line ends, comments, a continued hex line, upper-case digits, a
    // key repeated in another case, types and lines it does not know.
    const QByteArray text =
        "REGEDIT4\n"
        "; a comment\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Maker]\n"
        "\"Bin\"=hex:01,02,\\\n"
        "  03,FF\n"
        "\"Multi\"=hex(7):41,00,42,43,00,00\n"
        "\"Num\"=dword:0000001B\n"
        "\"Qword\"=hex(b):01,00,00,00,00,00,00,00\n"
        "\"Broken\"=dword:xyz\n"
        "garbage line\n"
        "[HKEY_CURRENT_USER\\Software\\Other]\n"
        "\"Elsewhere\"=\"not in this hive\"\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\MAKER]\n"
        "\"num\"=dword:00000002\n"
        "\"Path\"=\"C:\\\\\"\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Maker\\Sub\\Deep]\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Maker\\Typo\n"
        "\"Stray\"=\"belongs to no key\"\n";
    // The later MAKER section merges into the first Maker key, and its num replaces Num where Num
    // stood. The key therefore holds Bin, Multi, Num and Path, which is the count of 4 checked
    // below.
    const RegHive hive = RegHive::parse(text, "HKEY_LOCAL_MACHINE");
    EXPECT_EQ(hive.value("SOFTWARE\\MAKER", "bin")->binary(), QByteArray("\x01\x02\x03\xff", 4));
    EXPECT_EQ(hive.value("Software\\Maker", "Multi")->strings(), QStringList({"A", "BC"}));
    EXPECT_EQ(hive.value("Software\\Maker", "Num")->dword(), 2u);  // the later line wins
    EXPECT_EQ(hive.value("Software\\Maker", "Path")->string(), "C:\\");
    // The qword line and the malformed dword line are not taken as values; the next test shows
    // they are kept as lines instead.
    EXPECT_FALSE(hive.value("Software\\Maker", "Qword"));
    EXPECT_FALSE(hive.value("Software\\Maker", "Broken"));
    EXPECT_EQ(hive.key("software\\maker")->path, "Software\\Maker");  // first case kept
    EXPECT_EQ(hive.key("software\\maker")->values.first().first, "Bin");
    EXPECT_EQ(hive.key("Software\\Maker")->values.size(), 4);
    // A section under HKEY_CURRENT_USER is not part of an HKEY_LOCAL_MACHINE hive, so no key is
    // made for it.
    EXPECT_FALSE(hive.key("Software\\Other"));
    // A key written without its parents has them all the same.
    EXPECT_EQ(hive.subKeyNames("Software\\Maker"), QStringList({"Sub"}));
    EXPECT_EQ(hive.subKeyNames("Software\\Maker\\Sub"), QStringList({"Deep"}));
    // The values after a key line without its bracket go to no key.
    EXPECT_FALSE(hive.value("Software\\Maker\\Sub\\Deep", "Stray"));
    // The four keys are Software, Software\Maker, Software\Maker\Sub and Software\Maker\Sub\Deep.
    // The parent keys are counted even though no section names them.
    EXPECT_EQ(hive.keys().size(), 4);
}

TEST(RegHiveTest, LineEndsAndLinesItDoesNotUnderstand)
{
    // The same hand-written hive with each kind of line end; lines the store
    // does not understand stay where they stood, as they stood (a value
    // continued over lines as one entry).
    const QList<QByteArray> lines = {
        "REGEDIT4",
        "; written by hand",
        "[HKEY_LOCAL_MACHINE\\Software\\Maker]",
        "\"A\"=\"one\"",
        "\"Qword\"=hex(b):01,00,00,00,00,00,00,00",
        "\"Odd\"=hex(7):41,\\",
        "  zz",
        "\"Bad\"=dword:xyz",
        "[HKEY_CURRENT_USER\\Software\\Other]",
        "\"Elsewhere\"=\"not in this hive\"",
        "[-HKEY_LOCAL_MACHINE\\Software\\Gone]",
        "[HKEY_LOCAL_MACHINE\\Software\\Maker\\Sub]",
        "\"Removed\"=-",
        "\"B\"=dword:00000002",
    };
    // Whatever Maker cannot hold as a value stays with that key as text, in file order. This
    // covers the qword line, the continued hex(7) entry kept as one item, the bad dword, the
    // foreign HKCU section with its value, and the deleting [-...] key line. Inside the continued
    // entry the line end is CR LF, whatever the input used.
    const QStringList keptByMaker = {"\"Qword\"=hex(b):01,00,00,00,00,00,00,00",
                                     "\"Odd\"=hex(7):41,\\\r\n  zz", "\"Bad\"=dword:xyz",
                                     "[HKEY_CURRENT_USER\\Software\\Other]",
                                     "\"Elsewhere\"=\"not in this hive\"",
                                     "[-HKEY_LOCAL_MACHINE\\Software\\Gone]"};
    // Each pass joins the same lines with CR LF, LF alone or CR alone, and the result must not
    // depend on which.
    for (const QByteArray& end : {QByteArray("\r\n"), QByteArray("\n"), QByteArray("\r")}) {
        SCOPED_TRACE(end.toHex().constData());
        const RegHive hive = RegHive::parse(lines.join(end) + end, "HKLM");
        EXPECT_EQ(hive.value("Software\\Maker", "A")->string(), "one");
        EXPECT_EQ(hive.value("Software\\Maker\\Sub", "B")->dword(), 2u);
        EXPECT_EQ(hive.key("Software\\Maker")->values.size(), 1);
        EXPECT_EQ(hive.key("Software\\Maker")->keptLines, keptByMaker);
        EXPECT_EQ(hive.key("Software\\Maker\\Sub")->keptLines, QStringList({"\"Removed\"=-"}));

        // Written back, everything is there again, and reads the same.
        const QByteArray text = hive.serialize();
        // The comment line stays before the first section, a blank line goes before the section,
        // and the kept qword line follows A's value again as in the input.
        EXPECT_TRUE(text.startsWith("REGEDIT4\r\n; written by hand\r\n\r\n[HKEY_LOCAL_MACHINE"));
        EXPECT_TRUE(text.contains("\"A\"=\"one\"\r\n\"Qword\"=hex(b):01"));
        // Reading the written text and writing it again must give the same bytes.
        EXPECT_EQ(RegHive::parse(text, "HKLM").serialize(), text);
    }

    // A key line holding a CR is two lines the store does not understand;
    // it takes nothing with it and blocks no write.
    RegHive crInKey = RegHive::parse("REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"x\"=\"1\"\n"
                                     "[HKEY_LOCAL_MACHINE\\B\rC]\n\"y\"=\"2\"\n",
                                     "HKLM");
    // A CR inside the key line splits it into two pieces, neither of which is a whole key line. So
    // B\rC never becomes a key, and both pieces plus y's value are kept under A.
    EXPECT_EQ(crInKey.keys().size(), 1);
    EXPECT_EQ(crInKey.key("A")->keptLines,
              QStringList({"[HKEY_LOCAL_MACHINE\\B", "C]", "\"y\"=\"2\""}));
    crInKey.setValue("D", "z", RegValue::makeString("3"));
    // Adding key D writes A's kept lines back, with the CR inside the old key line turned into CR
    // LF.
    EXPECT_TRUE(crInKey.serialize().contains("[HKEY_LOCAL_MACHINE\\B\r\nC]\r\n\"y\"=\"2\"\r\n"));
}

TEST(RegHiveTest, NumbersOutOfRangeAreNotValues)
{
    // Every number of a value kind is checked before it is taken: too many
    // digits make a line the store does not understand, never a value.
    const QList<QByteArray> data = {
        "hex(123456789):00",  "hex(ffffffffffffffffffff):00", "hex(10000):00", "hex():00",
        "hex(7:41,00",        "dword:123456789",             "dword:",        "dword:-1",
        "dword:0000000g",     "hex(4):01,02,03",             "hex:1,2,zz",    "\"open",
    };
    // Each bad number must spoil the whole line. The cases are: a hex type that is too long, too
    // large or empty; a type missing its bracket; a dword with nine digits, no digits, a sign or a
    // non-hex digit; a four-byte type given three bytes; a non-hex byte; and an unclosed quote.
    for (const QByteArray& d : data) {
        const RegHive hive =
            RegHive::parse("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\K]\r\n\"V\"=" + d + "\r\n", "HKLM");
        EXPECT_FALSE(hive.value("K", "V")) << d.constData();
        EXPECT_EQ(hive.key("K")->keptLines, QStringList({"\"V\"=" + QString::fromLatin1(d)}))
            << d.constData();
    }
    // Leading zeros in the type number are accepted. hex(0004) reads as a dword, and its bytes
    // 01,00,00,80 read little-endian as 0x80000001.
    EXPECT_EQ(RegHive::parse("[HKEY_LOCAL_MACHINE\\K]\n\"V\"=hex(0004):01,00,00,80\n", "HKLM")
                  .value("K", "V")->dword(),
              0x80000001u);
}

TEST(RegHiveTest, AnyTextReadsAndWritesBackTheSame)
{
    // Files pieced together from bits of the format: whatever is read is
    // written so that reading it again gives the very same file.
    const QList<QByteArray> bits = {
        "[", "]", "HKEY_LOCAL_MACHINE\\", "HKLM\\", "HKEY_CURRENT_USER\\", "Key", "\\", "\\\\",
        "\"", "\"n\"", "@", "=", "hex:", "hex(7):", "hex(2):", "hex(123456789):", "dword:",
        "0", "ff", ",", " ", "\t", "\r", "\n", "\r\n", ";", "-", "\xc5\x81", "\xe9", "\xff\xfe", "REGEDIT4",
    };
    // A fixed seed makes the 3000 random files the same on every run, so a failure can be replayed
    // from the hex printed with it.
    std::mt19937 random(11);
    for (int round = 0; round < 3000; ++round) {
        QByteArray text;
        const int pieces = int(random() % 120);
        for (int i = 0; i < pieces; ++i)
            text += bits[int(random() % bits.size())];
        // Only the second round trip must be exact. The first may change line ends and layout, but
        // its output must then read and write back unchanged.
        const QByteArray once = RegHive::parse(text, "HKLM").serialize();
        EXPECT_EQ(RegHive::parse(once, "HKLM").serialize(), once) << text.toHex().constData();
    }
}

TEST(RegHiveTest, TextBeyondLatin1AndOlderFiles)
{
    // Files written before the store wrote UTF-8 hold Latin-1 bytes; they
    // read as they did. UTF-16 exports with their mark read too.
    const QByteArray latin1File = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\K]\r\n"
                                  "\"Name\"=\"Gr\xfc\xdf" "e\"\r\n"
                                  "\"Multi\"=hex(7):e9,00,c3,bc,00,00\r\n";
    // In this file, whose name bytes are not UTF-8, strings and hex(7) data read as one character
    // per byte. That holds even for c3,bc, which would form a valid UTF-8 pair.
    const RegHive old = RegHive::parse(latin1File, "HKLM");
    EXPECT_EQ(old.value("K", "Name")->string(), QString::fromLatin1("Gr\xfc\xdf" "e"));
    EXPECT_EQ(old.value("K", "Multi")->strings(),
              QStringList({QString::fromLatin1("\xe9"), QString::fromLatin1("\xc3\xbc")}));

    // The exported text is written as its UTF-16 units in host byte order after an FF FE mark. A
    // key path, value name and data beyond Latin-1 must survive the read, and the key must then be
    // written as UTF-8.
    const QString wide = "Windows Registry Editor Version 5.00\r\n\r\n"
                         "[HKEY_LOCAL_MACHINE\\K\\" + kWide + "]\r\n\"" + kWide + "\"=\"" + kWide + "\"\r\n";
    QByteArray utf16("\xff\xfe");
    utf16.append(reinterpret_cast<const char*>(wide.utf16()), wide.size() * 2);
    const RegHive fromUtf16 = RegHive::parse(utf16, "HKLM");
    EXPECT_EQ(fromUtf16.value("k\\" + kWide, kWide)->string(), kWide);
    EXPECT_TRUE(fromUtf16.serialize().contains("\r\n[HKEY_LOCAL_MACHINE\\K\\" + kWide.toUtf8() + "]\r\n"));
}

TEST(RegHiveTest, BytesReadAsTheirDecodedText)
{
    // A UTF-8 or Latin-1 file is read from its bytes, a UTF-16 one from its
    // decoded text: both give the same hive for the same text, with the
    // characters next to quotes, escapes, brackets and line ends, a mark
    // inside the text, and lines kept as they stand.
    const auto asUtf16 = [](const QString& text) {
        // The same UTF-16 export form as above, built from any decoded text.
        QByteArray out("\xff\xfe");
        out.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
        return out;
    };
    // The raw bytes are parsed directly, and separately decodeSettingsText turns them into text
    // that is parsed as UTF-16. Both must give the same serialized hive.
    const auto sameAsDecoded = [&](const QByteArray& bytes) {
        const QByteArray direct = RegHive::parse(bytes, "HKLM").serialize();
        return direct == RegHive::parse(asUtf16(decodeSettingsText(bytes)), "HKLM").serialize();
    };
    // The mark bytes appear at the start of a file and inside a name and a value. Inside text they
    // must read as the character U+FEFF, as the second lookup checks.
    const QByteArray mark = "\xef\xbb\xbf";
    const QByteArray text = "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\\xc5\x81\xc3\xb3" "d\\\xd0\xa0]\r\n"
                            "\"\xc5\x81\\\"\xc3\xbc\\\\\xe2\x82\xac\"=\"\xe2\x80\x8b\xef\xbb\xbf" "a\\\"\xd0\xa0\"\r\n"
                            "\"" + mark + "\"=\"" + mark + "\"\r\n"
                            "; \xc3\xa9t\xc3\xa9\r\n\"x\"=hex(7):41,00,\\\r\n  00 \xc3\xa9\r\n"
                            "[HKEY_LOCAL_MACHINE\\\xc5\x82\xc3\xb3" "D]\r\n@=\"\xf0\x9f\x93\xbb\"\r\n";
    const RegHive hive = RegHive::parse(text, "HKLM");
    EXPECT_EQ(hive.value(QString::fromUtf8("\xc5\x81\xc3\xb3" "d\\\xd0\xa0"), QString::fromUtf8("\xc5\x81\"\xc3\xbc\\\xe2\x82\xac"))
                  ->string(),
              QString::fromUtf8("\xe2\x80\x8b\xef\xbb\xbf" "a\"\xd0\xa0"));
    EXPECT_EQ(hive.value(QString::fromUtf8("\xc5\x81\xc3\xb3" "d\\\xd0\xa0"), QString(QChar(0xFEFF)))->string(),
              QString(QChar(0xFEFF)));
    EXPECT_EQ(hive.value(QString::fromUtf8("\xc5\x81\xc3\xb3" "D"), "")->string(), QString::fromUtf8("\xf0\x9f\x93\xbb"));
    // The check also runs with a leading mark, and with stray bytes that are not UTF-8 inside a
    // value or at the end. Both ways of reading must still agree.
    for (const QByteArray& bytes : {text, mark + text, text + "\"bad\"=\"\xe9\"\r\n", mark + text + "\xe9\xff\r\n"})
        EXPECT_TRUE(sameAsDecoded(bytes)) << bytes.toHex().constData();

    // And files pieced together from bits of the format and of UTF-8.
    const QList<QByteArray> bits = {
        "[", "]", "HKEY_LOCAL_MACHINE\\", "HKLM\\", "Key", "\\", "\"", "\"n\"", "@", "=", "hex:", "hex(7):",
        "hex(1):", "dword:", "0", "ff", ",", " ", "\r", "\n", ";", "-", "\xc5\x81", "\xe9", "\xef\xbb\xbf", "\xe2\x82",
    };
    // A fixed seed keeps the 2000 generated files the same on every run.
    std::mt19937 random(31);
    for (int round = 0; round < 2000; ++round) {
        QByteArray bytes;
        const int pieces = int(random() % 80);
        for (int i = 0; i < pieces; ++i)
            bytes += bits[int(random() % bits.size())];
        EXPECT_TRUE(sameAsDecoded(bytes)) << bytes.toHex().constData();
    }
}

TEST(RegHiveTest, ReadsKeysInAnyOrderIntoTreeOrder)
{
    // The same keys met in file order, in reverse and shuffled: the hive
    // holds them as inserting them one by one in tree order would.
    QStringList paths;
    for (int d = 0; d < 6; ++d) {
        const QString dev = "SYSTEM\\Enum\\USB\\VID_" + QString::number(d % 2) + "\\" + QString::number(d);
        paths << dev << dev + "\\Device Parameters" << "SYSTEM\\Class\\{c}\\000" + QString::number(d);
    }
    paths << "SOFTWARE\\Maker" << "system\\ENUM\\usb";
    std::mt19937 random(7);
    for (int round = 0; round < 4; ++round) {
        QStringList order = paths;
        if (round == 1)
            std::reverse(order.begin(), order.end());
        if (round >= 2)
            std::shuffle(order.begin(), order.end(), random);
        // The expected hive inserts keys one by one with setValue, which keeps tree order. The
        // file lists the keys in file order in round 0, reversed in round 1, and shuffled in
        // rounds 2 and 3.
        RegHive oneByOne = RegHive::parse({}, "HKLM");
        QByteArray file = "REGEDIT4\r\n";
        for (const QString& p : order) {
            // Each value holds its own path with slashes, so a value that lands under the wrong
            // key fails its lookup.
            const QString data = QString(p).replace('\\', '/');
            oneByOne.setValue(p, "n", RegValue::makeString(data));
            file += "\r\n[HKEY_LOCAL_MACHINE\\" + p.toUtf8() + "]\r\n\"n\"=\"" + data.toUtf8() + "\"\r\n";
        }
        const RegHive parsed = RegHive::parse(file, "HKLM");
        EXPECT_EQ(parsed.serialize(), oneByOne.serialize()) << round;
        for (const QString& p : order)
            EXPECT_EQ(parsed.value(p.toLower(), "N")->string(), QString(p).replace('\\', '/'));
    }
}

TEST(RegHiveTest, NamesMatchInAnyCaseInShortAndLongKeys)
{
    // Key paths and value names met again in another case, ASCII or not,
    // name what was met first: in keys of a few values and of many, and in a
    // key whose section comes again later in the file.
    const QStringList names = {"Alpha", kWide, kLatin1, "Gamma", "Beta"};
    // A filler of 12 adds twelve more values to the first section, so the key is checked with few
    // values and with many.
    for (const int filler : {0, 12}) {
        SCOPED_TRACE(filler);
        QByteArray file = "REGEDIT4\r\n";
        const auto section = [&](const QString& path, const QStringList& valueNames, const QString& data) {
            file += "\r\n[HKEY_LOCAL_MACHINE\\" + path.toUtf8() + "]\r\n";
            for (const QString& n : valueNames)
                file += "\"" + n.toUtf8() + "\"=\"" + data.toUtf8() + "\"\r\n";
        };
        QStringList first = names;
        for (int i = 0; i < filler; ++i)
            first << "Filler" + QString::number(i);
        QStringList again;
        for (const QString& n : names)
            again << n.toLower();
        // The third section repeats the first key in lower case, the fourth repeats Sub in upper
        // case, and the fifth repeats the first key in its first spelling. Later sections replace
        // the data, but each path and value name keeps its first spelling and its first position.
        section("Soft\\" + kWide, first, "first");
        section("Soft\\" + kWide + "\\Sub", {"x"}, "sub");
        section("SOFT\\" + kWide.toLower(), again.mid(0, 3), "second");
        section("soft\\" + kWide.toUpper() + "\\SUB", {"X"}, "sub again");
        section("Soft\\" + kWide, again.mid(3), "third");

        const RegHive hive = RegHive::parse(file, "HKLM");
        // Three keys: Soft, its kWide child and that child's Sub. Alpha, kWide and kLatin1 get
        // "second"; Gamma and Beta get "third".
        ASSERT_EQ(hive.keys().size(), 3);
        const RegKey* key = hive.key("soft\\" + kWide.toLower());
        ASSERT_TRUE(key);
        EXPECT_EQ(key->path, "Soft\\" + kWide);
        ASSERT_EQ(key->values.size(), names.size() + filler);
        for (int i = 0; i < names.size(); ++i) {
            EXPECT_EQ(key->values[i].first, names[i]);
            EXPECT_EQ(key->values[i].second.string(), i < 3 ? "second" : "third") << i;
        }
        EXPECT_EQ(hive.value("Soft\\" + kWide + "\\sub", "x")->string(), "sub again");
        EXPECT_EQ(hive.key("soft\\" + kWide.toLower() + "\\sub")->values.size(), 1);
    }
}

TEST(RegHiveTest, KeysStayInTreeOrder)
{
    // ensureKey creates missing parents. A new key is placed inside its parent's subtree. So
    // a\D\E, whose first part matches A in any case, lands before C, and its new part keeps the
    // spelling given here, a\D.
    RegHive hive = RegHive::parse({}, "HKLM");
    hive.ensureKey("A\\B");
    hive.ensureKey("C");
    hive.ensureKey("a\\D\\E");  // goes into A's subtree, before C
    hive.setValue("A\\B\\F", "x", RegValue::makeDWord(1));
    QStringList order;
    for (const RegKey& k : hive.keys())
        order << k.path;
    EXPECT_EQ(order, QStringList({"A", "A\\B", "A\\B\\F", "a\\D", "a\\D\\E", "C"}));
    EXPECT_EQ(hive.subKeyNames("A"), QStringList({"B", "D"}));
    EXPECT_EQ(hive.subKeyNames(""), QStringList({"A", "C"}));

    // Removing a\b takes A\B together with its subkey F. A second removal finds nothing and
    // returns false, and so does removing a value that is not there.
    EXPECT_TRUE(hive.removeKey("a\\b"));
    EXPECT_FALSE(hive.key("A\\B\\F"));
    EXPECT_TRUE(hive.key("A\\D\\E"));
    EXPECT_FALSE(hive.removeKey("A\\B"));
    EXPECT_FALSE(hive.removeValue("C", "x"));
}

// ---------------------------------------------------------- registry store

TEST(RegistryStoreTest, ReadsAndWritesThroughFullKeyNames)
{
    TempEnv env;
    RegistryStore reg(env.hostRoot() + "/registry");
    // Root names are accepted in short or long form and in any case, and both forms reach the same
    // HKLM hive file.
    EXPECT_EQ(reg.setString("HKLM\\Software\\Maker\\App", "Name", "One"), winerr::Success);
    EXPECT_EQ(reg.setValue("HKEY_LOCAL_MACHINE\\SOFTWARE\\maker\\App", "Count",
                           RegValue::makeDWord(3)),
              winerr::Success);
    EXPECT_EQ(reg.setString("HKCU\\Software\\Maker", "User", "u"), winerr::Success);

    EXPECT_EQ(reg.stringValue("hkey_local_machine\\software\\MAKER\\app", "name"), "One");
    // The default comes back when the value exists but is not a string.
    EXPECT_EQ(reg.stringValue("HKLM\\Software\\Maker\\App", "Count", "def"), "def");  // not a string
    // Doubled and trailing backslashes in the key path are accepted.
    EXPECT_EQ(reg.value("HKLM\\\\Software\\Maker\\App\\", "Count")->dword(), 3u);
    EXPECT_TRUE(reg.keyExists("HKLM\\Software\\Maker"));
    EXPECT_FALSE(reg.keyExists("HKLM\\Software\\Nobody"));
    EXPECT_EQ(reg.subKeys("HKLM\\Software\\Maker"), QStringList({"App"}));
    EXPECT_EQ(reg.stringValue("HKEY_CURRENT_USER\\Software\\Maker", "User"), "u");
    EXPECT_FALSE(reg.value("HKCU\\Software\\Maker\\App", "Name"));  // hives are apart

    EXPECT_EQ(reg.deleteValue("HKLM\\Software\\Maker\\App", "name"), winerr::Success);
    // A second delete of the same value finds nothing and returns FileNotFound.
    EXPECT_EQ(reg.deleteValue("HKLM\\Software\\Maker\\App", "name"), winerr::FileNotFound);
    EXPECT_EQ(reg.createKey("HKLM\\Software\\Maker\\App\\Sub"), winerr::Success);
    // Deleting a key removes its whole subtree, including Sub created just before.
    EXPECT_EQ(reg.deleteKey("HKLM\\Software\\Maker"), winerr::Success);
    EXPECT_FALSE(reg.keyExists("HKLM\\Software\\Maker\\App\\Sub"));
    EXPECT_EQ(reg.deleteKey("HKLM\\Software\\Maker"), winerr::FileNotFound);
    // An unknown root gives InvalidParameter.
    EXPECT_EQ(reg.setString("HKXX\\Software", "a", "b"), winerr::InvalidParameter);
    // A name holding a line break cannot stand on its line of the file.
    const QByteArray beforeBreaks = readFile(env.hostRoot() + "/registry/HKLM.reg");
    // Names with line breaks are refused before anything is written, so the file stays identical.
    // Data with line breaks is accepted, since string values carry them through a write and a
    // read.
    EXPECT_EQ(reg.setString("HKLM\\Software", "x\r\n[HKEY_LOCAL_MACHINE\\Evil]", "b"),
              winerr::InvalidParameter);
    EXPECT_EQ(reg.createKey("HKLM\\Software\\a\nb"), winerr::InvalidParameter);
    EXPECT_EQ(readFile(env.hostRoot() + "/registry/HKLM.reg"), beforeBreaks);
    EXPECT_EQ(reg.setString("HKLM\\Software", "plain", "a value\r\nwith breaks"), winerr::Success);

    // The files are the export format, CR LF, and another store reads them.
    const QByteArray hklm = readFile(env.hostRoot() + "/registry/HKLM.reg");
    EXPECT_TRUE(hklm.startsWith("REGEDIT4\r\n"));
    EXPECT_TRUE(hklm.contains("[HKEY_LOCAL_MACHINE\\Software]\r\n"));
    // A second store on the same folder reads what the first wrote, so nothing depends on the
    // first store's memory.
    RegistryStore other(env.hostRoot() + "/registry");
    EXPECT_EQ(other.stringValue("HKCU\\Software\\Maker", "User"), "u");
}

TEST(RegistryStoreTest, AChangeFunctionMayReadButNotWrite)
{
    TempEnv env;
    RegistryStore reg(env.hostRoot() + "/registry");
    ASSERT_EQ(reg.setString("HKCU\\Software\\Maker", "V", "user"), winerr::Success);
    int inner = -1;
    // Inside update, reads through the same store still work, but a nested write through it is
    // refused with InvalidParameter. The change function's own edits are written, and after update
    // returns, writes work again.
    const int rc = reg.update("HKLM", [&](RegHive& h) {
        h.setValue("Software\\Maker", "Copy",
                   RegValue::makeString(reg.stringValue("HKCU\\Software\\Maker", "V")));
        inner = reg.setString("HKLM\\Software\\Maker", "Inner", "x");
    });
    EXPECT_EQ(rc, winerr::Success);
    EXPECT_EQ(inner, winerr::InvalidParameter);
    EXPECT_EQ(reg.stringValue("HKLM\\Software\\Maker", "Copy"), "user");
    EXPECT_EQ(reg.setString("HKLM\\Software\\Maker", "After", "y"), winerr::Success);
}

TEST(RegistryStoreTest, AFullDiskFailsTheWriteAndKeepsTheHive)
{
    // SmallFs mounts a small file system where this is possible. The hive is grown to between 4000
    // bytes and 16 KiB, and then fill takes up the remaining room.
    qvn::testing::SmallFs fs(64);
    if (!fs.available())
        GTEST_SKIP() << "cannot mount a small file system here";
    const QString regDir = fs.path() + "/registry";
    RegistryStore reg(regDir);
    ASSERT_EQ(reg.update("HKLM", [](RegHive& h) {
        for (int i = 0; i < 40; ++i) {
            const QString key = "SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_10C4&PID_EA60\\" + QString::number(i);
            h.setValue(key, "FriendlyName", RegValue::makeString("USB Serial Port (COM" + QString::number(i) + ")"));
            h.setValue("HARDWARE\\DEVICEMAP\\SERIALCOMM", "/dev/ttyUSB" + QString::number(i),
                       RegValue::makeString("COM" + QString::number(i)));
        }
    }), winerr::Success);
    const QByteArray before = readFile(regDir + "/HKLM.reg");
    ASSERT_GT(before.size(), 4000);
    ASSERT_LT(before.size(), 16 * 1024);
    fs.fill();

    // Each write is refused with WriteFault. Neither a changed hive nor a leftover extra file
    // remains, which the folder listing checks.
    EXPECT_EQ(reg.setString("HKLM\\SOFTWARE\\QuorvaneHost", "RestartCount", "1"), winerr::WriteFault);
    EXPECT_EQ(reg.deleteKey("HKLM\\SYSTEM\\CurrentControlSet\\Enum\\USB"), winerr::WriteFault);
    EXPECT_EQ(readFile(regDir + "/HKLM.reg"), before);
    EXPECT_EQ(QDir(regDir).entryList(QDir::Files), QStringList({"HKLM.reg"}));
    // A write that changes nothing needs no room.
    EXPECT_EQ(reg.setString("HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM", "/dev/ttyUSB3", "COM3"),
              winerr::Success);
    // A new store still reads the intact file, with all forty entries.
    EXPECT_EQ(RegistryStore(regDir).stringValue("HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM", "/dev/ttyUSB7"),
              "COM7");
}

TEST(RegistryStoreTest, HandEditedHivesStayAsWritten)
{
    TempEnv env;
    const QString regDir = env.hostRoot() + "/registry";
    RegistryStore reg(regDir);
    // A write that changes nothing leaves a hand-written file as it is.
    const QByteArray lf = "REGEDIT4\n; mine\n[HKEY_LOCAL_MACHINE\\B]\n\"x\"=\"1\"\n[HKEY_LOCAL_MACHINE\\A]\n";
    writeFile(regDir + "/HKLM.reg", lf);
    EXPECT_EQ(reg.setString("HKLM\\B", "X", "1"), winerr::Success);
    EXPECT_EQ(reg.createKey("HKLM\\a"), winerr::Success);
    EXPECT_EQ(reg.deleteValue("HKLM\\A", "missing"), winerr::FileNotFound);
    EXPECT_EQ(readFile(regDir + "/HKLM.reg"), lf);

    // A key line holding a CR blocks no later write, and every line is kept.
    writeFile(regDir + "/HKLM.reg",
              "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\A]\n\"x\"=\"1\"\n[HKEY_LOCAL_MACHINE\\B\rC]\n\"y\"=\"2\"\n");
    EXPECT_EQ(reg.setString("HKLM\\D", "z", "3"), winerr::Success);
    EXPECT_EQ(reg.setString("HKLM\\A", "w", "4"), winerr::Success);
    // Once a real change is written, the whole file is written in CR LF. A gains w after x, the CR
    // inside the broken key line becomes CR LF, and the new key D comes last.
    EXPECT_EQ(readFile(regDir + "/HKLM.reg"),
              "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"x\"=\"1\"\r\n\"w\"=\"4\"\r\n"
              "[HKEY_LOCAL_MACHINE\\B\r\nC]\r\n\"y\"=\"2\"\r\n\r\n[HKEY_LOCAL_MACHINE\\D]\r\n\"z\"=\"3\"\r\n\r\n");

    // CR-only line ends read like any others.
    writeFile(regDir + "/HKLM.reg", "REGEDIT4\r\r[HKEY_LOCAL_MACHINE\\A]\r\"x\"=\"1\"\r");
    EXPECT_EQ(reg.setString("HKLM\\A", "y", "2"), winerr::Success);
    // A value written before a CR-only file was rewritten must still be read by a new store.
    EXPECT_EQ(RegistryStore(regDir).stringValue("HKLM\\A", "x"), "1");
}

TEST(RegistryStoreTest, TextBeyondLatin1SurvivesARestart)
{
    TempEnv env;
    const QString regDir = env.hostRoot() + "/registry";
    // The last part of the key path is kWide, so a key name beyond Latin-1 is tested as well as
    // the data.
    const QString key = "HKLM\\SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_1FC9&PID_001A\\" + kWide;
    ASSERT_EQ(RegistryStore(regDir).setString(key, "FriendlyName", kWide + " (COM5)"), winerr::Success);
    EXPECT_TRUE(readFile(regDir + "/HKLM.reg").contains("\"FriendlyName\"=\"" + kWide.toUtf8() + " (COM5)\""));
    // A new store reading the same folder must find the UTF-8 name and data and list the kWide
    // subkey.
    const RegistryStore later(regDir);
    EXPECT_EQ(later.stringValue(key, "FriendlyName"), kWide + " (COM5)");
    EXPECT_EQ(later.subKeys("HKLM\\SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_1FC9&PID_001A"),
              QStringList({kWide}));
}

TEST(RegistryStoreTest, SeesChangesMadeByHandBetweenReads)
{
    TempEnv env;
    RegistryStore reg(env.hostRoot() + "/registry");
    ASSERT_EQ(reg.setString("HKLM\\Software\\Maker", "V", "old"), winerr::Success);
    EXPECT_EQ(reg.stringValue("HKLM\\Software\\Maker", "V"), "old");
    // The file is rewritten without the store. The next read must see "new", so the store does not
    // serve an old copy across a change on disk.
    writeFile(env.hostRoot() + "/registry/HKLM.reg",
              "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Maker]\n\"V\"=\"new\"\n");
    EXPECT_EQ(reg.stringValue("HKLM\\Software\\Maker", "V"), "new");
}

TEST(RegistryStoreTest, TwoProcessesWritingAtOnceLoseNothing)
{
    TempEnv env;
    const QString dir = env.hostRoot() + "/registry";
    constexpr int kWrites = 100;
    // Each child does 100 read-modify-writes through update, each adding one to a shared counter
    // and adding a value of its own. With both children running at once, the counter must reach
    // exactly 200 and each child's key must hold 100 values. That holds only if each update is
    // whole across processes.
    auto writer = [&](const QString& who) {
        return [dir, who] {
            RegistryStore reg(dir);
            for (int i = 0; i < kWrites; ++i) {
                // A read-modify-write of a shared counter and a value of its own.
                const int rc = reg.update("HKLM", [&](RegHive& h) {
                    const auto c = h.value("Software\\Shared", "Counter");
                    h.setValue("Software\\Shared", "Counter",
                               RegValue::makeDWord(c ? c->dword() + 1 : 1));
                    h.setValue("Software\\Shared\\" + who, QString::number(i),
                               RegValue::makeDWord(i));
                });
                if (rc != winerr::Success)
                    return 1;
            }
            return 0;
        };
    };
    // Both children are forked before either is waited for, so their writes overlap.
    const pid_t a = runChild(writer("A"));
    const pid_t b = runChild(writer("B"));
    ASSERT_EQ(waitChild(a), 0);
    ASSERT_EQ(waitChild(b), 0);

    RegistryStore reg(dir);
    EXPECT_EQ(reg.value("HKLM\\Software\\Shared", "Counter")->dword(), quint32(2 * kWrites));
    const RegHive hive = reg.snapshot("HKLM");
    EXPECT_EQ(hive.key("Software\\Shared\\A")->values.size(), kWrites);
    EXPECT_EQ(hive.key("Software\\Shared\\B")->values.size(), kWrites);
}

TEST(RegistryStoreTest, AReaderNeverSeesHalfAFile)
{
    TempEnv env;
    const QString dir = env.hostRoot() + "/registry";
    const QString file = dir + "/HKLM.reg";
    // Each write puts the same number in the first and the last key, with a
    // large value between them, so a torn file would show two numbers.
    const pid_t child = runChild([dir] {
        // This child writes n from 1 to 150. Each update sets A first and Z last, around a large
        // pad.
        RegistryStore reg(dir);
        for (quint32 n = 1; n <= 150; ++n) {
            reg.update("HKLM", [&](RegHive& h) {
                h.setValue("A", "n", RegValue::makeDWord(n));
                // The pad is about 20000 bytes, varying with n % 7. This makes the file big enough
                // that a write done in pieces could be seen halfway.
                h.setValue("M", "pad", RegValue::makeBinary(QByteArray(20000 + n % 7, char(n))));
                h.setValue("Z", "n", RegValue::makeDWord(n));
            });
        }
        return 0;
    });
    RegistryStore reg(dir);
    int reads = 0, torn = 0;
    quint32 last = 0;
    for (;;) {
        // done is taken before this round's reads, so one more full round of reads runs after the
        // child's last write.
        const bool done = ::waitpid(child, nullptr, WNOHANG) == child;
        const RegHive viaStore = reg.snapshot("HKLM");
        // Both the store's snapshot and a plain file read must see either no write yet or one
        // whole write, never A and Z from different writes.
        const RegHive viaFile = RegHive::parse(readFile(file), "HKLM");  // no lock taken
        for (const RegHive* h : {&viaStore, &viaFile}) {
            const auto a = h->value("A", "n");
            const auto z = h->value("Z", "n");
            // Before the child's first write, neither value exists, and such reads are not
            // counted.
            if (!a && !z)
                continue;  // before the first write
            ++reads;
            if (!a || !z || a->dword() != z->dword())
                ++torn;
            else
                last = a->dword();
        }
        if (done)
            break;
    }
    EXPECT_EQ(torn, 0);
    EXPECT_GT(reads, 0);
    // last must reach 150, the child's final n, which shows the reads followed the writes to the
    // end.
    EXPECT_EQ(last, 150u);
}

TEST(RegistryStoreTest, AHiveThatCannotBeReadIsNotOverwritten)
{
    // A hive file the process may not read (here: by its mode; as well when
    // it runs out of file handles): the write is refused instead of replacing
    // the hive by the one changed value. Run as another user, since
    // file modes do not stop root.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString regDir = dir.path() + "/registry";
    const QByteArray hive = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software]\r\n\"Keep\"=\"me\"\r\n";
    writeFile(regDir + "/HKLM.reg", hive);
    // 0x7777 sets every read, write and execute flag for owner, user, group and others on both
    // folders. 0x2222 leaves the hive write-only for everyone.
    QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777));
    QFile::setPermissions(regDir, QFileDevice::Permissions(0x7777));
    // Writable, not readable.
    QFile::setPermissions(regDir + "/HKLM.reg", QFileDevice::Permissions(0x2222));
    const pid_t child = runChild([&] {
        // As root, the child first switches to another group and user id. Exit codes 99 and 98
        // mark runs where nothing can be shown, and they turn into a skip.
        if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            return 99;
        if (::access(QFile::encodeName(regDir + "/HKLM.reg").constData(), R_OK) == 0)
            return 98;  // readable after all: nothing to show
        RegistryStore reg(regDir);
        // The store must answer AccessDenied, because writing without having read the hive would
        // replace it with only the new value.
        return reg.setString("HKLM\\Software", "New", "x") == winerr::AccessDenied ? 0 : 1;
    });
    const int rc = waitChild(child);
    if (rc == 99 || rc == 98)
        GTEST_SKIP() << "cannot make an unreadable file here";
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(readFile(regDir + "/HKLM.reg"), hive);
}

TEST(RegistryStoreTest, AHiveThatIsALinkOrAFifoStaysWhatItIs)
{
    QTemporaryDir dir;
    const QString regDir = dir.path() + "/registry";
    ASSERT_TRUE(QDir().mkpath(regDir));
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/dotfiles"));
    // HKLM.reg kept elsewhere and linked in: written through the link.
    writeFile(dir.path() + "/dotfiles/HKLM.reg", "REGEDIT4\r\n\r\n");
    // The link is relative to the registry folder, so it points at the dotfiles copy.
    ASSERT_EQ(::symlink("../dotfiles/HKLM.reg", QFile::encodeName(regDir + "/HKLM.reg").constData()), 0);
    // HKCU.reg a FIFO: neither read (which would hang) nor replaced.
    ASSERT_EQ(::mkfifo(QFile::encodeName(regDir + "/HKCU.reg").constData(), 0666), 0);
    // runChildWithin gives no result when the child does not finish within 5000, which is how a
    // read hanging on the FIFO would show.
    const std::optional<int> rc = qvn::testing::runChildWithin(5000, [&] {
        RegistryStore reg(regDir);
        const bool linked = reg.setString("HKLM\\Software", "Kept", "yes") == winerr::Success;
        // Reading HKCU must give no value rather than blocking on the FIFO.
        const bool fifoRead = !reg.value("HKCU\\Software", "x");
        const bool fifoWrite = reg.setString("HKCU\\Software", "x", "y") == winerr::AccessDenied;
        return linked && fifoRead && fifoWrite ? 0 : 1;
    });
    EXPECT_EQ(rc, 0) << (rc ? "" : "hangs");
    // After the write, the link must still be a link and its target must hold the new value; the
    // FIFO must still be a FIFO.
    EXPECT_TRUE(QFileInfo(regDir + "/HKLM.reg").isSymLink());
    EXPECT_TRUE(readFile(dir.path() + "/dotfiles/HKLM.reg").contains("\"Kept\"=\"yes\""));
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(regDir + "/HKCU.reg").constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(RegistryStoreTest, SystemErrorTexts)
{
    // Each known code gives its message text ending in CR LF; an unknown code gives an empty
    // string.
    EXPECT_EQ(systemErrorText(5), "Access is denied.\r\n");
    EXPECT_EQ(systemErrorText(2), "The system cannot find the file specified.\r\n");
    EXPECT_EQ(systemErrorText(87), "The parameter is incorrect.\r\n");
    EXPECT_EQ(systemErrorText(123456), "");
}

// --------------------------------------------------------------- host store

TEST(HostStoreTest, RootComesFromTheEnvironment)
{
    TempEnv env;
    // While TempEnv sets QVN_HOST_ROOT, the default root is that folder. Once it is unset, the
    // root is Quorvane/host under the data home.
    EXPECT_EQ(HostStore::defaultRoot(), env.hostRoot());
    env.env().unset("QVN_HOST_ROOT");
    EXPECT_EQ(HostStore::defaultRoot(), env.dataHome() + "/Quorvane/host");

    const QString root = env.path() + "/deep/er/host";
    // A trailing slash is dropped from root, the windows folder is created at once, and
    // windowsFolder returns it with a trailing slash.
    HostStore host(root + "/");
    EXPECT_EQ(host.root(), root);
    EXPECT_TRUE(QFileInfo(root + "/windows").isDir());
    EXPECT_EQ(host.windowsFolder(), root + "/windows/");
    EXPECT_TRUE(host.hasAdminRights());
    EXPECT_FALSE(host.machineReadOnly());
}

TEST(HostStoreTest, WindowsVersionSettings)
{
    TempEnv env;
    HostStore host(env.hostRoot());
    // With nothing set under HKLM\SOFTWARE\QuorvaneHost, the host reports 10.0.19045 and 64-bit.
    // The WindowsVersion and Is64Bit values set there replace both.
    EXPECT_EQ(host.windowsVersion(), "10.0.19045");
    EXPECT_TRUE(host.is64Bit());
    host.registry().setString("HKLM\\SOFTWARE\\QuorvaneHost", "WindowsVersion", "6.1.7601");
    host.registry().setValue("HKLM\\SOFTWARE\\QuorvaneHost", "Is64Bit", RegValue::makeDWord(0));
    EXPECT_EQ(host.windowsVersion(), "6.1.7601");
    EXPECT_FALSE(host.is64Bit());
}

TEST(HostStoreTest, ReadOnlyHostRefusesMachineWrites)
{
    TempEnv env;
    env.useFixtureHost("basic");
    // An empty READONLY file in the host root makes writes to HKLM fail with AccessDenied, and
    // removes admin rights. HKCU stays writable, and the HKLM file stays the same byte for byte.
    writeFile(env.hostRoot() + "/READONLY", "");
    const QByteArray before = readFile(env.hostRoot() + "/registry/HKLM.reg");
    HostStore host(env.hostRoot());
    EXPECT_TRUE(host.machineReadOnly());
    EXPECT_FALSE(host.hasAdminRights());

    RegistryStore& reg = host.registry();
    EXPECT_EQ(reg.setString("HKLM\\Software\\X", "a", "b"), winerr::AccessDenied);
    EXPECT_EQ(reg.createKey("HKLM\\Software\\X"), winerr::AccessDenied);
    EXPECT_EQ(reg.deleteKey("HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM"), winerr::AccessDenied);
    EXPECT_EQ(reg.update("HKLM", [](RegHive&) {}), winerr::AccessDenied);
    EXPECT_EQ(reg.setString("HKCU\\Software\\X", "a", "b"), winerr::Success);  // the user's own

    // Every device store write goes through the read-only HKLM as well, so each one is refused and
    // the old PortName remains.
    DeviceStore& dev = host.devices();
    const QString cp210x = "USB\\VID_10C4&PID_EA60\\0001";
    EXPECT_EQ(dev.setFriendlyName(cp210x, "x"), winerr::AccessDenied);
    EXPECT_EQ(dev.setDeviceKeyString(cp210x, "PortName", "COM6"), winerr::AccessDenied);
    EXPECT_EQ(dev.restartDevice(cp210x), winerr::AccessDenied);
    EXPECT_EQ(dev.claimComNumber(1), winerr::AccessDenied);
    EXPECT_EQ(dev.setComName("/dev/ttyS0", "COM1"), winerr::AccessDenied);
    EXPECT_EQ(readFile(env.hostRoot() + "/registry/HKLM.reg"), before);
    EXPECT_EQ(*dev.deviceKeyString(cp210x, "PortName"), "COM5");
}

// ------------------------------------------------------------- device store

namespace {
const QString kCp210x = "USB\\VID_10C4&PID_EA60\\0001";
const QString kFtdiA = "FTDIBUS\\VID_0403+PID_6010+FT1234A\\0000";
const QString kUblox = "USB\\VID_1546&PID_01A7\\5&1234&0&2";
const QString kSound = "USB\\VID_0D8C&PID_013C&MI_00\\6&2A0B1C&0&0000";
const QString kStorage = "USBSTOR\\DISK&VEN_GENERIC&PROD_FLASH\\123456";
// The fixture host's Vantor unit: its id in HKLM.reg must follow the constants.
const QString kVantor =
    "USB\\" + qvn::testing::vidPid(QVN_VENDOR_ID, QVN_PID_VANTOR) + "&MI_01\\7&3B2C1D&0&0001";

// Each test gets a fresh copy of the basic fixture host and a HostStore opened on it; dev returns
// that store's devices.
class DeviceStoreTest : public ::testing::Test {
protected:
    DeviceStoreTest()
    {
        env.useFixtureHost("basic");
        host = std::make_unique<HostStore>(env.hostRoot());
    }
    DeviceStore& dev() { return host->devices(); }
    TempEnv env;
    std::unique_ptr<HostStore> host;
};
}  // namespace

TEST_F(DeviceStoreTest, ListsThePresentDevicesInTreeOrder)
{
    // beginWalk takes the snapshot that presentDevices reads. The list follows the order of the
    // device keys in the hive.
    dev().beginWalk();
    EXPECT_EQ(dev().presentDevices(),
              QStringList({kCp210x, kUblox, kSound, kVantor,
                           kFtdiA, "FTDIBUS\\VID_0403+PID_6010+FT1234B\\0000", kStorage}));

    // A device no longer present stays in the store but leaves the list.
    ASSERT_EQ(host->registry().setValue(QString(DeviceStore::EnumKey) + "\\" + kSound, "Present",
                                        RegValue::makeDWord(0)),
              winerr::Success);
    EXPECT_TRUE(dev().presentDevices().contains(kSound));  // the walk's snapshot
    dev().beginWalk();
    EXPECT_FALSE(dev().presentDevices().contains(kSound));
    EXPECT_TRUE(dev().allDevices().contains(kSound));
    // A device marked not present has no status.
    EXPECT_FALSE(dev().status(kSound));
}

TEST_F(DeviceStoreTest, PropertiesAndKeyStrings)
{
    dev().beginWalk();
    // Property data is raw, like rawData: a string property ends with one zero. HardwareId is a
    // multi-string, so its data ends in two zeros. sizeof the literal counts the zero the literal
    // adds, which supplies the second one.
    EXPECT_EQ(*dev().property(kCp210x, spdrp::FriendlyName),
              QByteArray("Silicon Labs CP210x USB to UART Bridge (COM5)") + '\0');
    EXPECT_EQ(*dev().property(kCp210x, spdrp::DeviceDesc),
              QByteArray("Silicon Labs CP210x USB to UART Bridge") + '\0');
    static const char hardwareIds[] = "USB\\VID_10C4&PID_EA60&REV_0100\0USB\\VID_10C4&PID_EA60\0";
    EXPECT_EQ(*dev().property(kCp210x, spdrp::HardwareId),
              QByteArray(hardwareIds, sizeof hardwareIds));  // with the final zero
    // DeviceType is a DWORD given as its four little-endian bytes.
    EXPECT_EQ(*dev().property(kUblox, spdrp::DeviceType), QByteArray("\x1b\0\0\0", 4));
    EXPECT_EQ(*dev().property(kSound, spdrp::DeviceType), QByteArray("\x1d\0\0\0", 4));
    EXPECT_EQ(*dev().property(kStorage, spdrp::DeviceType), QByteArray("\x07\0\0\0", 4));
    EXPECT_FALSE(dev().property(kCp210x, spdrp::CompatibleIds));
    EXPECT_FALSE(dev().property("USB\\VID_0000&PID_0000\\none", spdrp::FriendlyName));

    EXPECT_EQ(*dev().deviceKeyString(kFtdiA, "PortName"), "COM7");
    // Value names in the device key match in any case.
    EXPECT_EQ(*dev().deviceKeyString(kUblox, "portname"), "COM9");
    EXPECT_FALSE(dev().deviceKeyString(kSound, "PortName"));
    EXPECT_EQ(*dev().driverKeyString(kCp210x, "DriverVersion"), "6.7.6.2130");
    EXPECT_EQ(*dev().driverKeyString(kCp210x, "DriverDate"), "4-20-2020");
    EXPECT_EQ(*dev().driverKeyString(kFtdiA, "DriverVersion"), "2.12.36.4");
    EXPECT_FALSE(dev().driverKeyString(kCp210x, "NoSuchValue"));

    const auto st = dev().status(kCp210x);
    ASSERT_TRUE(st);
    EXPECT_EQ(st->status, 0x0180600Au);
    EXPECT_EQ(st->problem, 0u);
}

TEST_F(DeviceStoreTest, StatusOfHandWrittenDevices)
{
    const QString base = QString(DeviceStore::EnumKey) + "\\USB\\VID_1111&PID_2222\\";
    RegistryStore& reg = host->registry();
    reg.setValue(base + "plain", "Present", RegValue::makeDWord(1));
    reg.setValue(base + "problem", "Present", RegValue::makeDWord(1));
    reg.setValue(base + "problem", "Problem", RegValue::makeDWord(28));
    reg.setValue(base + "fails", "Present", RegValue::makeDWord(1));
    reg.setValue(base + "fails", "Problem", RegValue::makeDWord(0xFFFFFFFFu));
    dev().beginWalk();

    const auto plain = dev().status("USB\\VID_1111&PID_2222\\plain");
    ASSERT_TRUE(plain);
    // A present device without a Problem value counts as started with its driver loaded. A problem
    // code sets HasProblem and clears Started. A Problem of 0xFFFFFFFF gives no status, yet the
    // device still lists as present.
    EXPECT_EQ(plain->status & (dn::Started | dn::DriverLoaded), dn::Started | dn::DriverLoaded);
    const auto problem = dev().status("USB\\VID_1111&PID_2222\\problem");
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->problem, 28u);
    EXPECT_TRUE(problem->status & dn::HasProblem);
    EXPECT_FALSE(problem->status & dn::Started);
    EXPECT_FALSE(dev().status("USB\\VID_1111&PID_2222\\fails"));
    EXPECT_FALSE(dev().status("USB\\VID_1111&PID_2222\\missing"));
    EXPECT_TRUE(dev().presentDevices().contains("USB\\VID_1111&PID_2222\\fails"));
}

TEST_F(DeviceStoreTest, WritesReachTheWalkAndTheRegistry)
{
    dev().beginWalk();
    EXPECT_EQ(dev().setFriendlyName(kCp210x, "My Bridge (COM12)"), winerr::Success);
    EXPECT_EQ(dev().setDeviceKeyString(kCp210x, "PortName", "COM12"), winerr::Success);
    // Two restarts bring RestartCount in the device's enum key to 2, as the second store checks
    // below.
    EXPECT_EQ(dev().restartDevice(kCp210x), winerr::Success);
    EXPECT_EQ(dev().restartDevice(kCp210x), winerr::Success);
    EXPECT_EQ(*dev().property(kCp210x, spdrp::FriendlyName), QByteArray("My Bridge (COM12)") + '\0');
    EXPECT_EQ(*dev().deviceKeyString(kCp210x, "PortName"), "COM12");

    // A second HostStore on the same root sees the new PortName and the count, so the writes
    // reached the hive file.
    HostStore again(env.hostRoot());
    again.devices().beginWalk();
    EXPECT_EQ(*again.devices().deviceKeyString(kCp210x, "PortName"), "COM12");
    EXPECT_EQ(again.registry().value(QString(DeviceStore::EnumKey) + "\\" + kCp210x,
                                     "RestartCount")->dword(),
              2u);
    // A sound device without a device key gets one on its first write.
    EXPECT_EQ(dev().setDeviceKeyString(kSound, "PortName", "COM3"), winerr::Success);
    EXPECT_EQ(*dev().deviceKeyString(kSound, "PortName"), "COM3");

    const QString missing = "USB\\VID_0000&PID_0000\\none";
    EXPECT_EQ(dev().setFriendlyName(missing, "x"), winerr::FileNotFound);
    EXPECT_EQ(dev().setDeviceKeyString(missing, "PortName", "COM1"), winerr::FileNotFound);
    EXPECT_EQ(dev().restartDevice(missing), winerr::FileNotFound);
    // Writes to an unknown device fail with FileNotFound and create no key for it.
    EXPECT_FALSE(again.registry().keyExists(QString(DeviceStore::EnumKey) + "\\" + missing));
}

TEST_F(DeviceStoreTest, SourcesRunAtTheStartOfEachWalk)
{
    struct OneDevice : DeviceSource {
        int runs = 0;
        // sync runs at each beginWalk before the snapshot is taken, so a device it adds shows up
        // in that same walk.
        void sync(HostStore& h) override
        {
            ++runs;
            h.registry().setValue(QString(DeviceStore::EnumKey) + "\\USB\\VID_AAAA&PID_BBBB\\S1",
                                  "Present", RegValue::makeDWord(1));
        }
    } source;
    dev().addSource(&source);
    dev().beginWalk();
    dev().beginWalk();
    EXPECT_EQ(source.runs, 2);
    EXPECT_TRUE(dev().presentDevices().contains("USB\\VID_AAAA&PID_BBBB\\S1"));
}

TEST_F(DeviceStoreTest, ComNameMap)
{
    EXPECT_EQ(dev().comNameMap().value("/dev/ttyACM0"), "COM9");
    EXPECT_EQ(dev().comNameList().first(), qMakePair(QString("/dev/ttyUSB0"), QString("COM5")));
    EXPECT_EQ(dev().comNameList().size(), 5);
    EXPECT_EQ(dev().nodeForComName("COM9"), "/dev/ttyACM0");
    EXPECT_EQ(dev().nodeForComName("com10"), "/dev/ttyACM1");
    EXPECT_EQ(dev().nodeForComName("\\\\.\\COM10"), "/dev/ttyACM1");
    EXPECT_EQ(dev().nodeForComName("COM1"), "");
    EXPECT_EQ(dev().nodeForComName("COM"), "");

    // setComName adds a mapping and removeComName takes it away; a second removal gives
    // FileNotFound.
    EXPECT_EQ(dev().setComName("/dev/pts/7", "COM20"), winerr::Success);
    EXPECT_EQ(dev().nodeForComName("COM20"), "/dev/pts/7");
    EXPECT_EQ(dev().removeComName("/dev/pts/7"), winerr::Success);
    EXPECT_EQ(dev().removeComName("/dev/pts/7"), winerr::FileNotFound);
    EXPECT_EQ(dev().nodeForComName("COM20"), "");
}

TEST_F(DeviceStoreTest, ComDbBitPositions)
{
    // ComDb is a bitmap of claimed COM numbers: COM n is bit (n-1) % 8 of byte (n-1) / 8. So COM9
    // is bit 0 of byte 1, COM8 is bit 7 of byte 0, and COM256 is bit 7 of byte 31, the last of 32
    // bytes.
    const QByteArray fixture = dev().comDb();
    ASSERT_EQ(fixture.size(), 32);
    EXPECT_EQ(quint8(fixture[0]), 0xD0);  // COM5, COM7, COM8
    EXPECT_EQ(quint8(fixture[1]), 0x03);  // COM9, COM10
    for (int n : {5, 7, 8, 9, 10})
        EXPECT_TRUE(DeviceStore::comDbBit(fixture, n)) << n;
    // 0, and numbers beyond the 32 bytes, read as unclaimed.
    for (int n : {1, 6, 11, 256, 257, 0})
        EXPECT_FALSE(DeviceStore::comDbBit(fixture, n)) << n;

    // An empty bitmap is stored as 32 zero bytes.
    ASSERT_EQ(dev().setComDb(QByteArray()), winerr::Success);
    EXPECT_EQ(dev().comDb(), QByteArray(32, '\0'));
    struct Case {
        int number;
        int byte;
        quint8 bits;
    };
    // Each case claims one number and checks that only its bit is set. Releasing it must clear the
    // bitmap again.
    for (const Case c : {Case{9, 1, 0x01}, Case{8, 0, 0x80}, Case{1, 0, 0x01}, Case{256, 31, 0x80}}) {
        ASSERT_EQ(dev().claimComNumber(c.number), winerr::Success);
        QByteArray db = dev().comDb();
        EXPECT_EQ(quint8(db[c.byte]), c.bits) << c.number;
        db[c.byte] = 0;
        EXPECT_EQ(db, QByteArray(32, '\0')) << c.number;  // no other bit
        ASSERT_EQ(dev().releaseComNumber(c.number), winerr::Success);
        EXPECT_EQ(dev().comDb(), QByteArray(32, '\0'));
    }
    // COM300 needs byte (300-1)/8 = 37, so the bitmap grows to 38 bytes.
    EXPECT_EQ(dev().claimComNumber(300), winerr::Success);  // grows the bitmap
    EXPECT_EQ(dev().comDb().size(), 38);
    EXPECT_TRUE(DeviceStore::comDbBit(dev().comDb(), 300));
    // 0 and numbers above MaxComNumber are refused.
    EXPECT_EQ(dev().claimComNumber(0), winerr::InvalidParameter);
    EXPECT_EQ(dev().claimComNumber(DeviceStore::MaxComNumber + 1), winerr::InvalidParameter);
}

TEST(DeviceStoreBenchmark, WalkOf200Devices)
{
    TempEnv env;
    HostStore host(env.hostRoot());
    // 200 devices are written in one update call. Each has enum key values, a Device Parameters
    // port name, a driver class key and a SERIALCOMM entry.
    ASSERT_EQ(host.registry().update("HKLM", [](RegHive& h) {
        const QString cls = "SYSTEM\\CurrentControlSet\\Control\\Class\\"
                            "{4d36e978-e325-11ce-bfc1-08002be10318}\\";
        for (int i = 0; i < 200; ++i) {
            // For i = 0 this gives number 0000, key VID_10C4&PID_E000\0000, and port COM3.
            const QString num = QString::number(i).rightJustified(4, '0');
            const QString key = "SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_10C4&PID_" +
                                QString::number(0xE000 + i, 16).toUpper() + "\\" + num;
            const QString port = "COM" + QString::number(i + 3);
            h.setValue(key, "DeviceDesc", RegValue::makeString("USB Serial Port"));
            h.setValue(key, "FriendlyName", RegValue::makeString("USB Serial Port (" + port + ")"));
            // Sections 3 to 4 of the key path give the hardware id, e.g. USB\VID_10C4&PID_E000.
            h.setValue(key, "HardwareID", RegValue::makeMultiString({key.section('\\', 3, 4)}));
            h.setValue(key, "Driver", RegValue::makeString(
                                          "{4d36e978-e325-11ce-bfc1-08002be10318}\\" + num));
            h.setValue(key, "Present", RegValue::makeDWord(1));
            h.setValue(key, "DevNodeStatus", RegValue::makeDWord(0x0180600A));
            h.setValue(key, "Problem", RegValue::makeDWord(0));
            h.setValue(key, "DeviceType", RegValue::makeDWord(27));
            h.setValue(key + "\\Device Parameters", "PortName", RegValue::makeString(port));
            h.setValue(cls + num, "DriverVersion", RegValue::makeString("6.7.6.2130"));
            h.setValue(cls + num, "DriverDate", RegValue::makeString("4-20-2020"));
            h.setValue("HARDWARE\\DEVICEMAP\\SERIALCOMM", "/dev/ttyUSB" + QString::number(i),
                       RegValue::makeString(port));
        }
    }), winerr::Success);

    // A cold walk: a fresh store that parses the file, then the reads a
    // device listing makes of each device. Timed in processor time of this
    // thread, so a busy machine does not fail the test; best of five.
    auto cpuNow = [] {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        // Processor time used by this thread, in nanoseconds.
        return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    };
    qint64 bestCpu = std::numeric_limits<qint64>::max();
    qint64 bestWall = std::numeric_limits<qint64>::max();
    int seen = 0;
    for (int round = 0; round < 5; ++round) {
        // Each round opens a new HostStore, so every walk starts by parsing the file.
        HostStore fresh(env.hostRoot());
        QElapsedTimer wall;
        wall.start();
        const qint64 cpu = cpuNow();
        DeviceStore& dev = fresh.devices();
        dev.beginWalk();
        seen = 0;
        for (const QString& id : dev.presentDevices()) {
            // A device counts as seen only if every read that a listing makes succeeds, and all
            // 200 must.
            const bool ok = dev.property(id, spdrp::FriendlyName) &&
                            dev.property(id, spdrp::DeviceDesc) &&
                            dev.property(id, spdrp::DeviceType) &&
                            dev.driverKeyString(id, "DriverVersion") &&
                            dev.driverKeyString(id, "DriverDate") &&
                            dev.deviceKeyString(id, "PortName") && dev.status(id);
            seen += ok ? 1 : 0;
        }
        bestCpu = std::min(bestCpu, cpuNow() - cpu);
        bestWall = std::min(bestWall, wall.nsecsElapsed());
    }
    EXPECT_EQ(seen, 200);
    std::printf("[ figure   ] walk of 200 devices: %.2f ms processor time, %.2f ms wall\n",
                bestCpu / 1e6, bestWall / 1e6);
    // Only processor time is held under 50 ms; wall time is just printed.
    EXPECT_LT(bestCpu / 1000000, 50);
}
