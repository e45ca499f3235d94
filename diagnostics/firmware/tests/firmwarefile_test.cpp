/*
 * Tests the firmware file helpers: parsing the 16-byte header, building the device box and list
 * item texts, choosing the update-mode prompt, and listing and reading *.bin files from a folder.
 * The header bytes come from firmwareHeader, so each expectation follows from the fields passed to
 * it. The folder tests build real files, a fifo and a symlink in a QTemporaryDir.
 */
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "diagnostics/firmware/firmwarefile.h"
#include "diagnostics/firmware/tests/firmwarefixtures.h"
#include "testing/fakes.h"

using namespace qvn::caldera;
using qvn::testing::firmwareHeader;
using qvn::testing::writeFile;

TEST(FirmwareFile, HeaderFields)
{
    // The fixture stores the id little-endian in bytes 4 and 5, and minor before major in bytes 6
    // and 7, so these checks pass only if parse reads that same layout.
    const auto h = FirmwareFileHeader::parse(firmwareHeader(0x1083, 2, 10, 0xC1, 0xC2) + "image");
    ASSERT_TRUE(h);
    EXPECT_EQ(h->hardwareId, 0x1083);
    EXPECT_EQ(h->versionMajor, 2);
    EXPECT_EQ(h->versionMinor, 10);
    EXPECT_EQ(h->finish1, 0xC1);
    EXPECT_EQ(h->finish2, 0xC2);

    // Sixteen bytes are enough, while 0, 6 and 15 bytes cut from a valid header must all be
    // refused.
    EXPECT_TRUE(FirmwareFileHeader::parse(firmwareHeader(1, 0, 0)));  // exactly the header
    for (int length : {0, 6, 15})
        EXPECT_FALSE(FirmwareFileHeader::parse(firmwareHeader(1, 0, 0).left(length))) << length;
}

TEST(FirmwareFile, DeviceBoxTexts)
{
    // hw is the hardware id. fw holds the major in its high byte and the minor in its low byte,
    // printed as two decimal digits: 0x020A gives 2.10 and 0xFFFF gives 255.255.
    struct Case {
        std::uint16_t hw, fw;
        const char* want;
    } cases[] = {
        {0x1043, 0x0105, "Arcmatch Rev3: FW= 1.05"},
        {0x1040, 0x0A00, "Arcmatch Rev0: FW= 10.00"},
        {0x108F, 0x0203, "Zentra Voltarch Rev16: FW= 2.03"},
        {0x1080, 0x0001, "Zentra Voltarch Rev1: FW= 0.01"},
        {0x2001, 0x020A, "USB Device: HW= 0x 2001FW= 2.10"},
        {0x10AF, 0x0105, "USB Device: HW= 0x 10AFFW= 1.05"},
        {0x1050, 0xFFFF, "USB Device: HW= 0x 1050FW= 255.255"},
    };
    // The revision follows the low hex digit: Arcmatch shows it as is (0x1043 gives Rev3), and
    // Zentra Voltarch adds one (0x108F gives Rev16). 0x10AF, 0x1050 and 0x2001 fall to the generic
    // USB Device text with the id in hex.
    for (const Case& c : cases)
        EXPECT_EQ(DeviceBoxText(c.hw, c.fw), QString::fromLatin1(c.want));
}

TEST(FirmwareFile, ItemTextsAndTheirFileNames)
{
    const auto h = FirmwareFileHeader::parse(firmwareHeader(0x1043, 1, 5));
    EXPECT_EQ(FirmwareItemText(*h, "tuner.bin"), "Firmware 1.05: tuner.bin");
    // FileNameOfItem undoes FirmwareItemText by keeping what follows the first colon and its
    // space. The placeholder has no colon, so it gives an empty name.
    EXPECT_EQ(FileNameOfItem("Firmware 1.05: tuner.bin"), "tuner.bin");
    EXPECT_EQ(FileNameOfItem("Firmware 1.05: a:b.bin"), "a:b.bin");  // the first colon counts
    EXPECT_EQ(FileNameOfItem("No firmware files found"), "");
}

TEST(FirmwareFile, UpdateModePrompts)
{
    const QString generic =
        "Enter Software Update mode on your unit.\r\nOnce in this mode, click OK to continue.";
    // Names match without regard to case, and Arcmatch is checked before Zentra Voltarch. Any
    // other name, or an empty one, gets the generic text.
    EXPECT_TRUE(UpdateModePrompt("QVN Arcmatch tuner").contains("on the Arcmatch, power back on while pressing the left and right buttons.\r\n"));
    EXPECT_TRUE(UpdateModePrompt("arcmatch").startsWith("Power off your unit.\r\n"));
    EXPECT_TRUE(UpdateModePrompt("Zentra Voltarch").contains("on the Zentra Voltarch, power back on while pressing the suspend button."));
    EXPECT_TRUE(UpdateModePrompt("Arcmatch and Zentra").contains("Arcmatch"));  // Arcmatch first
    EXPECT_EQ(UpdateModePrompt("Linkvaro Airo"), generic);
    EXPECT_EQ(UpdateModePrompt(""), generic);
}

TEST(FirmwareFile, ListingMatchesTheHardwareIdNewestTextFirst)
{
    QTemporaryDir dir;
    const QDir d(dir.path());
    // Listed files are regular *.bin files, with the suffix matched in any case and hidden names
    // kept, whose whole header parses and whose id matches. Short, empty, .txt and folder entries
    // are dropped.
    ASSERT_TRUE(writeFile(d.filePath("a.bin"), firmwareHeader(0x1043, 1, 5) + "img"));
    ASSERT_TRUE(writeFile(d.filePath("b.bin"), firmwareHeader(0x1043, 2, 10) + "img"));
    ASSERT_TRUE(writeFile(d.filePath("c.bin"), firmwareHeader(0x1043, 9, 0)));
    ASSERT_TRUE(writeFile(d.filePath("d.bin"), firmwareHeader(0x1043, 10, 0)));
    ASSERT_TRUE(writeFile(d.filePath("UPPER.BIN"), firmwareHeader(0x1043, 3, 0)));
    ASSERT_TRUE(writeFile(d.filePath(".hidden.bin"), firmwareHeader(0x1043, 0, 1)));
    ASSERT_TRUE(writeFile(d.filePath("other.bin"), firmwareHeader(0x1044, 1, 0)));     // other board
    ASSERT_TRUE(writeFile(d.filePath("short.bin"), firmwareHeader(0x1043, 4, 0).left(15)));
    ASSERT_TRUE(writeFile(d.filePath("empty.bin"), {}));
    ASSERT_TRUE(writeFile(d.filePath("notes.txt"), firmwareHeader(0x1043, 5, 0)));      // not *.bin
    ASSERT_TRUE(d.mkdir("folder.bin"));

    // Items sort by their text in descending string order, so "Firmware 10.00" lands between 2.10
    // and 1.05, because '1' sorts below '2'.
    EXPECT_EQ(ListFirmwareItems(dir.path(), 0x1043),
              (QStringList{"Firmware 9.00: c.bin", "Firmware 3.00: UPPER.BIN",
                           "Firmware 2.10: b.bin", "Firmware 10.00: d.bin",
                           "Firmware 1.05: a.bin", "Firmware 0.01: .hidden.bin"}));
    EXPECT_EQ(ListFirmwareItems(dir.path(), 0x1044), QStringList{"Firmware 1.00: other.bin"});
    EXPECT_TRUE(ListFirmwareItems(dir.path(), 0x2000).isEmpty());
    EXPECT_TRUE(ListFirmwareItems(dir.filePath("missing"), 0x1043).isEmpty());
}

// Named pipes and other nodes in the folder are never opened (a read from a
// pipe would wait for a writer); short or unreadable files are traced.
TEST(FirmwareFile, ListingOpensRegularFilesOnly)
{
    QTemporaryDir dir;
    const QDir d(dir.path());
    ASSERT_TRUE(writeFile(d.filePath("good.bin"), firmwareHeader(0x1043, 1, 2) + "img"));
    ASSERT_TRUE(writeFile(d.filePath("short.bin"), "abc"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(d.filePath("pipe.bin")).constData(), 0600), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(d.filePath("pipe.bin")).constData(),
                        QFile::encodeName(d.filePath("link.bin")).constData()), 0);

    qvn::testing::TraceCapture traces;
    EXPECT_EQ(ListFirmwareItems(dir.path(), 0x1043), QStringList{"Firmware 1.02: good.bin"});
    EXPECT_TRUE(traces.lines.join("\n").contains("short.bin: shorter than its 16-byte header"))
        << traces.lines.join("\n").toStdString();

    QString error;
    // The refusal comes back through the error out-parameter. The symlink to the pipe gets the
    // same text, so the type check follows the link.
    EXPECT_FALSE(ReadFirmwareFile(d.filePath("pipe.bin"), &error));
    EXPECT_EQ(error, "not a regular file");
    EXPECT_FALSE(ReadFirmwareFile(d.filePath("link.bin"), &error));
    EXPECT_EQ(error, "not a regular file");
    // For a good file, the bytes after the 16-byte header become the image.
    const auto whole = ReadFirmwareFile(d.filePath("good.bin"), &error);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->image, "img");
    EXPECT_EQ(whole->header.versionMinor, 2);
}
