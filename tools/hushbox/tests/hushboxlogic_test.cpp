/*
 * Drives HushboxLogic against fake serial ports with a simulated module attached to COM7. The
 * tests check the grid rows the logic builds, the requests that edits and radio clicks send, how a
 * lost port is reported and reopened, the field list's record and file formats, and the array
 * dump's steps. The Hushbox fixture writes host devices for the requested converter COM numbers
 * plus one port of another model, and registers fake ports including COM3 and COM12. It then
 * builds the logic with short transactor timings and captures errors and tab names through
 * ShowError and tabsChanged. Byte 2 of each recorded request is the first payload byte, which is
 * the byte readPayload and the writes begin with.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include "common/folders.h"
#include "platform/hoststore/hoststore.h"
#include "platform/serial/fakeserialport.h"
#include "platform/wait.h"
#include "testing/childprocess.h"
#include "testing/fakes.h"
#include "testing/hostbuilder.h"
#include "testing/modulesim/modulesim.h"
#include "testing/smallfs.h"
#include "testing/tempenv.h"
#include "tools/hushbox/arraydump.h"
#include "tools/hushbox/fieldlist.h"
#include "tools/hushbox/hushboxlogic.h"
#include "tools/shared/tests/moduletesthelp.h"

using namespace qvn::hushbox;
using qvn::sim::ModuleDevice;

using qvn::testing::bytes;

namespace {

// The ids carry the converter's VID and PID, and n, the COM number, makes each id unique.
QString converter(int n)
{
    return QStringLiteral("FTDIBUS\\VID_0403+PID_6010+QV%1A\\0000").arg(n);
}

// Every port gets type 27, the same value the matching ports in the enumeration test carry.
qvn::testing::FixtureDevice port(const QString& id, const QString& com)
{
    qvn::testing::FixtureDevice d;
    d.id = id;
    d.friendly = QStringLiteral("USB Serial Port (%1)").arg(com);
    d.port = com;
    d.type = 27;
    return d;
}

// A host whose converter ports are COM7 and COM8 (and a CP210x on COM3), each
// a fake port; a module answers on COM7.
struct Hushbox : ::testing::Test {
    qvn::testing::TempEnv env;
    qvn::FakeSerialPortFactory ports;
    ModuleDevice module;
    std::unique_ptr<qvn::HostStore> host;
    std::unique_ptr<HushboxLogic> logic;
    QStringList errors;
    QStringList tabs;

    void SetUp() override { makeHost({7, 8}); }
    // A test can call this again to rebuild the host and the logic. The ports factory persists
    // between calls, so COM7 from SetUp still exists and the module attaches to it even when coms
    // does not include 7.
    void makeHost(const QList<int>& coms)
    {
        QList<qvn::testing::FixtureDevice> devices;
        for (int com : coms)
            devices.append(port(converter(com), QStringLiteral("COM%1").arg(com)));
        devices.append(port("USB\\VID_10C4&PID_EA60\\1", "COM3"));
        qvn::testing::writeHostDevices(env.hostRoot(), devices);
        host = std::make_unique<qvn::HostStore>(env.hostRoot());
        for (int com : coms)
            ports.addDevice(QStringLiteral("COM%1").arg(com));
        ports.addDevice("COM3");
        ports.addDevice("COM12");
        qvn::sim::ModuleSim::attach(module, *ports.device("COM7"));
        qvn::ModuleTransactor::Options o;
        // With short attempt and busy-wait times, the cases with a silent module finish quickly.
        o.attemptMs = 60;
        o.busyWaitMs = 100;
        logic = std::make_unique<HushboxLogic>(ports, host->devices(), o);
        logic->ShowError = [this](const QString& e) { errors.append(e); };
        QObject::connect(logic.get(), &HushboxLogic::tabsChanged,
                         [this](const QStringList& t) { tabs = t; });
    }
    // value() returns a default row past the end, so rows beyond the grid read as empty captions
    // and texts.
    QString cell(int row) const { return logic->Grid.value(row).text; }
    QString caption(int row) const { return logic->Grid.value(row).caption; }
    QList<QByteArray> requestsSince(qsizetype from) const { return module.requests.mid(from); }
};

}  // namespace

TEST_F(Hushbox, StartOpensTheFirstConverterPortAndFillsTheGrid)
{
    // The expected level cells match a rounded percentage of 255: 128 shows 50, 255 shows 100 and
    // 1 shows 0.
    module.version = {3, 1, 20};
    module.name = "Shack";
    module.status = 0x85;                // pass-through, clip, PTT input
    module.mode = 0x0B;                  // Volume and Filter digital, pause by PTT
    module.levels = {{{0, 128}, {0, 255}, {0, 1}}};  // Volume, Filter, Tone
    // Gain is the first field, so it occupies row 14, and its four all-ones bytes show as the
    // unsigned value 4294967295.
    logic->FieldList = {{"Gain", 4, 0x2A50}};
    module.memory.replace(0x2A50, 4, bytes({0xFF, 0xFF, 0xFF, 0xFF}));
    qvn::testing::TraceCapture trace;
    logic->FillPortSlots();

    EXPECT_EQ(tabs, (QStringList{"COM7", "COM8"}));
    EXPECT_TRUE(trace.lines.contains("Found:  COM7"));
    EXPECT_EQ(logic->CurrentSlot, 0);
    // Opening the port sets its line to 115200 baud.
    EXPECT_EQ(ports.device("COM7")->lineSettings().baud, 115200);
    const struct {
        int row;
        const char* caption;
        const char* text;
    } rows[] = {{0, "  Port", "COM7"},        {1, "  Firmware", "3.1.20"},
                {2, "* Name", "Shack"},       {10, "* Filter", "100"},
                {11, "   Tone", "0"},         {12, "* Volume", "50"},
                {14, "* Gain", "4294967295"}};
    for (const auto& r : rows) {
        EXPECT_EQ(caption(r.row), r.caption) << r.row;
        EXPECT_EQ(cell(r.row), r.text) << r.row;
    }
    const std::pair<int, bool> checks[] = {{3, true}, {4, false}, {5, true}, {13, true}};
    for (auto [r, on] : checks)
        EXPECT_EQ(logic->Grid[r].checked, on) << r;
    EXPECT_EQ(caption(4), "   Paused (transmit)");
    EXPECT_EQ(logic->Grid[9].items, (QStringList{"Automatic   ", "PTT"}));
    EXPECT_EQ(logic->Grid[6].items, (QStringList{"Analog   ", "Digital"}));
    // These selections follow the bits of mode 0x0B (binary 1011): row 8 reads bit 0, row 6 bit 1,
    // row 7 bit 2 and row 9 bit 3.
    const int selected[][2] = {{6, 1}, {7, 0}, {8, 1}, {9, 1}};
    for (const auto& s : selected)
        EXPECT_EQ(logic->Grid[s[0]].selected, s[1]) << s[0];
    EXPECT_EQ(logic->Grid[10].kind, CellKind::Progress);
    EXPECT_TRUE(logic->CanEditCell(10));
    EXPECT_FALSE(logic->CanEditCell(11));
    EXPECT_FALSE(logic->CanEditCell(1));
}

// Twelve converters are created on COM40 to COM51; only ten receive slots, and the tenth, COM49,
// is the last tab.
TEST_F(Hushbox, OnlyTenPortsGetSlots)
{
    QList<int> coms;
    for (int i = 0; i < 12; ++i)
        coms.append(40 + i);
    makeHost(coms);
    logic->FillPortSlots();
    EXPECT_EQ(tabs.size(), 10);
    EXPECT_EQ(tabs.last(), "COM49");
}

TEST_F(Hushbox, PortNamesOfTheSlots)
{
    logic->FillPortSlots();
    const struct {
        const char* slot;
        const char* opened;  // nullptr: no port opened
        const char* error;
    } cases[] = {
        {"COM12", "COM12", nullptr},
        {"COM3 (Bluetooth)", "COM3", nullptr},
        {"com8", "COM8", nullptr},
        {"COM 3", "COM3", nullptr},  // a leading blank is read as the run-time reads it
        {"LPT1", nullptr, nullptr},
        {"ComboBox1", nullptr, "'b' is not a valid integer value"},
        {"COM99", nullptr, nullptr},  // unknown: the open fails quietly
    };
    for (const auto& c : cases) {
        errors.clear();
        // Slot 2 is overwritten with each text and then opened. The cases show that case and any
        // text after the digits are ignored, that a non-COM name fails silently, and that bad
        // digits give an error. COM7, opened by FillPortSlots, ends closed in every case, and
        // CurrentSlot is -1 after each failure.
        logic->PortSlots[2] = c.slot;
        const bool open = logic->OpenPortSlot(2);
        EXPECT_EQ(open, c.opened != nullptr) << c.slot;
        EXPECT_EQ(logic->CurrentSlot, open ? 2 : -1) << c.slot;
        if (c.opened) {
            EXPECT_TRUE(ports.device(c.opened)->isOpen()) << c.slot;
        }
        EXPECT_FALSE(ports.device("COM7")->isOpen());
        EXPECT_EQ(errors, c.error ? QStringList{c.error} : QStringList{}) << c.slot;
    }
}

// After a refresh against a silent module, the firmware cell shows "?" and the name cell is empty,
// while row 8's caption and row 12's cell still hold values.
TEST_F(Hushbox, SilentModuleShowsQuestionMarkAndKeepsTheRest)
{
    logic->FillPortSlots();
    ASSERT_EQ(cell(2), "Hushbox");
    module.silent = true;
    logic->RefreshModuleGrid();
    EXPECT_EQ(cell(1), "?");
    EXPECT_EQ(cell(2), "");
    EXPECT_EQ(caption(8), "* Volume");
    EXPECT_EQ(cell(12), "0");
}

// The module is unplugged while a refresh reads it: the port is closed and
// told lost once, outside every wait; nothing read from it before stays on
// show; refreshes while it is gone send nothing and say nothing more; the
// first refresh after it is back opens it again and reads the module. The
// same when it goes while no refresh runs.
TEST_F(Hushbox, APortLostIsToldOnceShowsNoOldValueAndIsOpenedAgainWhenBack)
{
    module.mode = 0x01;
    module.status = 0x85;
    module.levels[0][1] = 128;
    logic->FieldList = {{"Gain", 1, 0x0100}};
    logic->FillPortSlots();
    ASSERT_EQ(cell(12), "50");
    QList<int> depths;
    // depths records qvn::waitDepth() for each message; the expected value 0 shows that no message
    // is raised from inside a wait.
    logic->ShowError = [&](const QString& e) {
        errors.append(e);
        depths.append(qvn::waitDepth());
    };
    qvn::FakeSerialDevice* com7 = ports.device("COM7");
    // The simulated module's write handler is kept so it can be wrapped here and put back later.
    const auto answer = com7->onWrite;
    // Unplugged as the module is asked for its levels.
    com7->onWrite = [&](const QByteArray& frame) {
        if (frame.size() > 2 && quint8(frame.at(2)) == 0x08)
            com7->unplug();
        else
            answer(frame);
    };
    // Apart from the port name in row 0 and the "?" in row 1, every row must be left with no
    // caption, text or check, and no cell may be editable.
    const auto expectNothingOld = [&](const char* when) {
        EXPECT_EQ(cell(0), "COM7") << when;
        EXPECT_EQ(cell(1), "?") << when;
        for (int r = 2; r < logic->Grid.size(); ++r) {
            EXPECT_EQ(caption(r), "") << when << " row " << r;
            EXPECT_EQ(cell(r), "") << when << " row " << r;
            EXPECT_FALSE(logic->Grid[r].checked) << when << " row " << r;
            EXPECT_FALSE(logic->CanEditCell(r)) << when << " row " << r;
        }
    };
    logic->refreshTick(false);
    QCoreApplication::processEvents();  // the message comes from the event loop
    EXPECT_FALSE(com7->isOpen());
    EXPECT_EQ(errors, QStringList{"The module's port was lost: COM7: The device was removed"});
    EXPECT_EQ(depths, QList<int>{0});
    expectNothingOld("lost in a refresh");

    // The request count is recorded before the two refreshes to prove that nothing is sent while
    // the port is gone.
    const qsizetype asked = module.requests.size();
    for (int i = 0; i < 2; ++i) {
        logic->refreshTick(false);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(module.requests.size(), asked);
    EXPECT_EQ(errors.size(), 1);
    expectNothingOld("still gone");

    com7->onWrite = answer;
    com7->replug();
    // A new version number proves that the firmware row is read again rather than kept from
    // before.
    module.version = {2, 0, 1};
    logic->refreshTick(false);
    EXPECT_TRUE(com7->isOpen());
    EXPECT_EQ(com7->lineSettings().baud, 115200);
    EXPECT_EQ(cell(1), "2.0.1");
    EXPECT_EQ(cell(12), "50");
    EXPECT_EQ(caption(14), "* Gain");
    EXPECT_TRUE(logic->Grid[3].checked);

    // Gone between refreshes: the grid empties at once.
    com7->unplug();
    expectNothingOld("lost between refreshes");
    // The message still needs the event loop, although the grid was already empty before it ran.
    QCoreApplication::processEvents();
    EXPECT_EQ(errors.size(), 2);
    EXPECT_EQ(depths, (QList<int>{0, 0}));
}

TEST_F(Hushbox, EditsWriteToTheModule)
{
    module.mode = 0x07;
    logic->FieldList = {{"A", 2, 0x0100}};
    logic->FillPortSlots();

    const struct {
        int row;
        const char* typed;
        int level;
    } levels[] = {{LevelRowVolume, "150", 255}, {LevelRowFilter, "-10", 0},
                  {LevelRowVolume, "50", 128},  {LevelRowFilter, "0", 0}};
    for (const auto& l : levels) {
        // The level is first set to 77 so that each check proves a write happened rather than
        // reading a leftover value.
        module.levels[size_t(l.row == LevelRowVolume ? 0 : 1)][1] = 77;
        logic->EditCellDone(l.row, l.typed);
        EXPECT_EQ(module.level(l.row == LevelRowVolume ? 0x08 : 0x09), l.level) << l.typed;
    }
    logic->EditCellDone(NameRow, "Rig 2");
    EXPECT_EQ(module.name, "Rig 2");
    // A name longer than a frame carries is refused whole, with the limit.
    logic->EditCellDone(NameRow, QString(253, 'n'));
    EXPECT_EQ(module.name, QByteArray(253, 'n'));
    const qsizetype sent = module.requests.size();
    // A 300-character name sends no request at all.
    logic->EditCellDone(NameRow, QString(300, 'x'));
    EXPECT_EQ(module.requests.size(), sent);
    EXPECT_EQ(errors, QStringList{"The name is too long: a name holds at most 253 characters."});
    errors.clear();
    // -2 in a two-byte field is written as 0xFE 0xFF, low byte first, and the byte after the field
    // stays 0.
    logic->EditCellDone(FirstFieldRow, "-2");
    EXPECT_EQ(module.memory.mid(0x0100, 3), bytes({0xFE, 0xFF, 0x00}));  // two bytes written

    const qsizetype before = module.requests.size();
    // A non-number is refused before any request is sent.
    logic->EditCellDone(LevelRowTone, "ten");
    EXPECT_EQ(errors, QStringList{"'ten' is not a valid integer value"});
    EXPECT_EQ(module.requests.size(), before);

    module.silent = true;  // a failed read writes nothing
    logic->EditCellDone(FirstFieldRow, "5");
    // Once the read that precedes the write fails, only reads (0x3D) go out.
    for (const QByteArray& r : requestsSince(before))
        EXPECT_EQ(quint8(r.at(2)), 0x3D);
}

// Nine fields grow the grid to FirstFieldRow + 9 rows, and the last of them, at address 0x0208,
// still accepts an edit.
TEST_F(Hushbox, FieldsBeyondRowTwentyAreWrittenToo)
{
    for (int i = 0; i < 9; ++i)
        logic->FieldList.append({QByteArray::number(i), 1, quint16(0x0200 + i)});
    logic->FillPortSlots();
    EXPECT_EQ(logic->Grid.size(), FirstFieldRow + 9);
    logic->EditCellDone(FirstFieldRow + 8, "77");
    EXPECT_EQ(quint8(module.memory.at(0x0208)), 77);
}

TEST_F(Hushbox, RadioClickWritesTheWholeMode)
{
    module.mode = 0xF0;
    logic->FillPortSlots();
    // From 0xF0 this click leaves only bit 2 set, so the whole mode is rebuilt from the rows.
    // Clicking rows 9 and 8 then adds bits 3 and 0, which gives 0x0D.
    logic->RadioClick(7, 1);  // Tone digital
    EXPECT_EQ(module.mode, 0x04);
    logic->RadioClick(9, 1);  // pause by PTT
    logic->RadioClick(8, 1);  // Volume digital
    EXPECT_EQ(module.mode, 0x0D);
    const qsizetype before = module.requests.size();
    // Row 12 is not a radio row, so a click on it sends nothing.
    logic->RadioClick(12, 1);
    EXPECT_EQ(module.requests.size(), before);
}

TEST_F(Hushbox, AddAndRemoveFields)
{
    logic->FillPortSlots();
    // AddField only sets RebuildFlag, and the new caption appears after the next refresh.
    logic->AddField(MakeFieldRecord("One", 1, 0x10));
    EXPECT_TRUE(logic->RebuildFlag);
    logic->refreshTick(false);
    EXPECT_EQ(caption(14), "* One");
    // Row 16 holds no field, and row 13 lies before the field rows.
    EXPECT_FALSE(logic->RemoveFieldAtRow(16));  // no field there
    EXPECT_FALSE(logic->RemoveFieldAtRow(13));
    EXPECT_TRUE(logic->RemoveFieldAtRow(14));
    logic->refreshTick(false);
    EXPECT_EQ(caption(14), "");
    EXPECT_EQ(logic->Grid.size(), InitialRowCount);  // the grid only grows
}

TEST_F(Hushbox, AddPortUsesTheFirstFreeSlotAndReopensTheFirst)
{
    logic->FillPortSlots();
    // COM12 has a fake port but no host device entry, so COM3 is the only other port offered.
    EXPECT_EQ(logic->OtherPorts(), QStringList{"COM3"});
    logic->AddPort("COM3");
    EXPECT_EQ(tabs, (QStringList{"COM7", "COM8", "COM3"}));
    EXPECT_EQ(logic->CurrentSlot, 0);
    logic->AddPort("");
    EXPECT_EQ(tabs.size(), 3);
}

TEST_F(Hushbox, NoPortNoRefresh)
{
    // With no converter the tabs stay empty, row 0 stays empty, RebuildFlag stays set and the
    // transactor is never busy.
    makeHost({});
    logic->FillPortSlots();
    EXPECT_TRUE(tabs.isEmpty());
    EXPECT_EQ(cell(0), "");
    EXPECT_TRUE(logic->RebuildFlag);
    EXPECT_EQ(logic->Identification(), "");  // nothing can be sent
    EXPECT_FALSE(logic->transactor().Busy);
}

TEST(FieldList, RecordsAndFile)
{
    qvn::testing::TempEnv env;
    const QByteArray twoBytes = MakeFieldRecord("Gain", 2, 0x2A50);
    // A record is the label, TAB, '=', the size and then the address low byte first, so 0x2A50
    // gives 0x50 0x2A; readPayload puts 0x3D in front of the same size and address bytes.
    EXPECT_EQ(twoBytes, QByteArray("Gain\t=") + bytes({0x02, 0x50, 0x2A}));
    const CustomField gain{"Gain", 2, 0x2A50};
    EXPECT_EQ(ParseFieldRecord(twoBytes), gain);
    EXPECT_EQ(gain.readPayload(), bytes({0x3D, 0x02, 0x50, 0x2A}));

    // Address bytes 0x0A and 0x00 cannot stand on a line as they are; a label
    // keeps its bytes.
    const QList<CustomField> fields{gain, {"Lf", 1, 0x000A}, {"\xb5V ", 4, 0xFFFF}};
    const QString file = env.path() + "/sub/hushboxw.ini";
    QString error;
    ASSERT_TRUE(SaveFieldList(file, fields, &error)) << error.toStdString();
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The "Lf" field at 0x000A is saved in the '$' hex form 3D010A00 (0x3D, size 1, address low
    // byte, high byte), while the other fields keep the raw '=' form.
    EXPECT_EQ(f.readAll(), twoBytes + "\r\nLf\t$3D010A00\r\n\xb5V \t=" +
                               bytes({4, 0xFF, 0xFF}) + "\r\n");
    QList<CustomField> back;
    ASSERT_TRUE(LoadFieldList(file, back, &error));
    EXPECT_EQ(back, fields);

    // Files of the plain form: LF or CR LF ends, reading stops at a zero byte.
    f.close();
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Line A ends with a bare LF and line B with CR LF. A's bytes 1, 2, 3 load as size 1 at
    // address 0x0302, and C, after the zero byte, is never read.
    f.write(QByteArray("A\t=") + bytes({1, 2, 3}) + "\nB\t=" + bytes({4, 5, 6}) + "\r\n" +
            QByteArray(1, '\0') + "C\t=" + bytes({1, 2, 3}) + "\r\n");
    f.close();
    ASSERT_TRUE(LoadFieldList(file, back, &error));
    EXPECT_EQ(back, (QList<CustomField>{{"A", 1, 0x0302}, {"B", 4, 0x0605}}));
    // A missing file loads successfully as an empty list.
    ASSERT_TRUE(LoadFieldList(env.path() + "/missing.ini", back, &error));
    EXPECT_TRUE(back.isEmpty());
}

// Labels keep every character (UTF-8); a label of an older file in Latin-1
// still reads as it was written.
TEST(FieldList, LabelsKeepEveryCharacter)
{
    const QString label = QStringLiteral("Pegel Ω Радио");
    const auto field = ParseFieldRecord(MakeFieldRecord(label, 2, 0x0102));
    ASSERT_TRUE(field);
    EXPECT_EQ(field->caption(), label);
    // The older record's label byte is not valid UTF-8 on its own, yet it reads back as the
    // expected text.
    const auto older = ParseFieldRecord(QByteArray("Verst\xE4rkung\t=") + bytes({1, 0x10, 0x01}));
    ASSERT_TRUE(older);
    EXPECT_EQ(older->caption(), QStringLiteral("Verstärkung"));
}

TEST(FieldList, AFullDiskLeavesTheFileWholeAndSaysSo)
{
    qvn::testing::SmallFs fs(64);
    if (!fs.available())
        GTEST_SKIP() << "cannot mount a small file system here";
    const QString file = fs.path() + "/hushboxw.ini";
    const QList<CustomField> before{{"One", 1, 0x0110}, {"Two", 2, 0x0120}};
    QString error;
    ASSERT_TRUE(SaveFieldList(file, before, &error));
    // The small file system is filled after the first save, so the longer second save must fail
    // with ENOSPC's text and leave the first file whole.
    fs.fill();
    EXPECT_FALSE(SaveFieldList(file, before + QList<CustomField>{{"Three", 4, 0x0130}}, &error));
    EXPECT_TRUE(error.endsWith(QString::fromLocal8Bit(strerror(ENOSPC)))) << error.toStdString();
    QList<CustomField> back;
    ASSERT_TRUE(LoadFieldList(file, back, &error));
    EXPECT_EQ(back, before);
}

TEST(FieldList, AFolderThatCannotBeMadeIsToldWithItsReason)
{
    // The data folder inside a home folder nobody may write; root ignores
    // modes, so the save runs as another user then.
    qvn::testing::TempEnv env;
    const QString home = env.path() + "/home";
    ASSERT_TRUE(QDir().mkpath(home));
    // The temp folder gets mode 0755 and home gets 0555, so creating .config under home fails with
    // EACCES.
    ASSERT_EQ(::chmod(QFile::encodeName(env.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(home).constData(), 0555), 0);
    const QString folder = home + "/.config/Quorvane";
    // The save runs in a child process that must finish within 10000 ms and runs as another user
    // when canSwitchUser allows it; the child returns 0 only for the expected failure text.
    const std::optional<int> rc = qvn::testing::runChildWithin(10000, [&] {
        QString error;
        const bool saved = SaveFieldList(folder + "/hushboxw.ini", {{"One", 1, 0x0110}}, &error);
        return !saved && error == "Cannot create folder " + folder + ". " + QString::fromLocal8Bit(strerror(EACCES))
                   ? 0
                   : 1;
    }, qvn::testing::canSwitchUser());
    EXPECT_EQ(rc, 0);
}

// Only a memory read of 1, 2 or 4 bytes at a two-byte address makes a field;
// whatever else stands after the TAB is never sent, shown or saved.
TEST_F(Hushbox, FieldLinesThatAreNoMemoryReadAreSkipped)
{
    const QByteArray valid = MakeFieldRecord("Gain", 2, 0x0201);
    // Each of these lines is either not a memory read or a read of the wrong size or length; only
    // the Gain line is loaded, read and saved.
    const QByteArray skipped[] = {
        QByteArray("Rename\tBEvil"),
        QByteArray("End\t") + bytes({0xC2, 0x02}),
        QByteArray("Mode\t") + bytes({0x44, 0x0F}),
        QByteArray("Poke\t}") + bytes({1, 0x10, 0x11, 0x55}),
        QByteArray("Poke hex\t$7D01100055"),
        QByteArray("Size 3\t=") + bytes({3, 0x10, 0x01}),
        QByteArray("Size 0\t$3D001001"),
        QByteArray("Short\t=") + bytes({1, 0x10}),
        QByteArray("Long\t=") + bytes({1, 0x10, 0x01, 0x55}),
        QByteArray("No tab"),
    };
    QByteArray text = valid + "\r\n";
    for (const QByteArray& line : skipped)
        text += line + "\r\n";
    QFile f(HushboxLogic::FieldListFile());
    ASSERT_TRUE(QDir().mkpath(qvn::GetDataFolder()));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    f.close();
    module.memory[0x0201] = 7;

    qvn::testing::TraceCapture trace;
    logic->LoadFields();
    logic->FillPortSlots();
    logic->RefreshModuleGrid();
    EXPECT_EQ(logic->FieldList, (QList<CustomField>{{"Gain", 2, 0x0201}}));
    // One trace line is written for each skipped record, with TAB and raw bytes escaped as %XX.
    EXPECT_EQ(trace.lines.filter("Field line skipped").size(), std::size(skipped));
    EXPECT_TRUE(trace.lines.contains("Field line skipped: End%09%C2%02"));
    EXPECT_EQ(cell(FirstFieldRow), "7");
    EXPECT_EQ(caption(FirstFieldRow + 1), "");
    // Every request carries one of these first payload bytes, so nothing from a skipped line
    // reaches the module.
    const QList<int> reads{1, 2, 3, 4, 8, 9, 10, 0x3D};
    for (const QByteArray& r : module.requests)
        EXPECT_TRUE(reads.contains(quint8(r.at(2)))) << r.toHex().data();
    EXPECT_EQ(module.name, "Hushbox");
    EXPECT_EQ(module.firmwareEnds, 0);

    // Saving writes back only the valid line.
    logic->SaveFields();
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), valid + "\r\n");

    // The "Add" dialog's record of a typed size makes no field either.
    EXPECT_FALSE(logic->AddField(MakeFieldRecord("Typed", 0, 0x0100)));
    EXPECT_EQ(logic->FieldList.size(), 1);
}

// A reply with fewer data bytes than the field is no value of it: the cell
// shows "?", and an edit writes nothing. A write carries exactly the
// field's size.
TEST_F(Hushbox, FieldRepliesTooShortAreNoValue)
{
    // shortBy is the number of data bytes removed from the module's replies.
    const struct {
        int size;
        int shortBy;
        const char* shown;
        QByteArray written;  // the write an edit to 258 sends; empty: none
    } cases[] = {
        {1, 1, "?", {}},
        {4, 1, "?", {}},
        {2, 0, "0", bytes({0x7D, 2, 0x00, 0x03, 0x02, 0x01})},
        {4, 0, "0", bytes({0x7D, 4, 0x00, 0x03, 0x02, 0x01, 0, 0})},
        {1, 0, "0", bytes({0x7D, 1, 0x00, 0x03, 0x02})},
    };
    logic->FillPortSlots();
    for (const auto& c : cases) {
        logic->FieldList = {{"F", c.size, 0x0300}};
        module.memory.fill('\0');
        module.shortBy = c.shortBy;
        logic->RefreshModuleGrid();
        EXPECT_EQ(cell(FirstFieldRow), c.shown) << c.size << c.shortBy;
        module.requests.clear();
        logic->EditCellDone(FirstFieldRow, "258");
        QList<QByteArray> writes;
        for (const QByteArray& r : module.requests)
            if (quint8(r.at(2)) == 0x7D)
                writes.append(r.mid(2));
        EXPECT_EQ(writes, c.written.isEmpty() ? QList<QByteArray>{} : QList<QByteArray>{c.written})
            << c.size << c.shortBy;
    }
}

TEST_F(Hushbox, ArrayDumpCopies264BytesAfterTheTrigger)
{
    logic->FillPortSlots();
    QTemporaryDir dir;
    ArrayDump dump(logic->transactor());
    dump.TriggerAddress = 0x0010;
    dump.ResetValue = 0x55;
    dump.ArrayAddress = 0x0100;
    dump.FileName = dir.filePath("dump.txt");
    module.memory[0x0100] = char(0x50);
    module.memory[0x0101] = char(0x2A);
    module.memory[0x0207] = char(0x01);  // last byte of the array

    // Writing ResetValue at the trigger address arms the dump. Polling repeats while the trigger
    // keeps that value, and a change moves Step to 3, where copying starts.
    dump.Start();
    EXPECT_EQ(dump.Tick(), ArrayDump::Next::Continue);  // arm
    EXPECT_EQ(quint8(module.memory.at(0x10)), 0x55);
    EXPECT_EQ(dump.Tick(), ArrayDump::Next::Continue);  // unchanged: poll again
    EXPECT_EQ(dump.Step, 2);
    module.memory[0x10] = 0;  // the module fired
    EXPECT_EQ(dump.Tick(), ArrayDump::Next::Continue);
    EXPECT_EQ(dump.Step, 3);
    const qsizetype before = module.requests.size();
    ArrayDump::Next next = ArrayDump::Next::Continue;
    int ticks = 0;
    while (next == ArrayDump::Next::Continue && ticks++ < 40)
        next = dump.Tick();
    EXPECT_EQ(next, ArrayDump::Next::Finished);
    const QList<QByteArray> reads = requestsSince(before);
    // 33 reads of 8 bytes each, from 0x0100 to 0x0200, cover the 264 bytes (33 × 8) that end at
    // 0x0207.
    ASSERT_EQ(reads.size(), 33);
    EXPECT_EQ(reads.first(), bytes({4, 5, 0x3D, 8, 0x00, 0x01}));
    EXPECT_EQ(reads.last(), bytes({4, 5, 0x3D, 8, 0x00, 0x02}));
    QFile f(dump.FileName);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    // Each line holds two bytes read low byte first: 0x50 0x2A gives 10832, and the last pair,
    // 0x00 0x01, gives 256.
    ASSERT_EQ(lines.size(), 133);  // 132 lines and the end of the last
    EXPECT_EQ(lines[0], "10832\r");
    EXPECT_EQ(lines[131], "256\r");
    // After Finished, a further Tick reports Stop.
    EXPECT_EQ(dump.Tick(), ArrayDump::Next::Stop);  // beyond the last step
}

TEST_F(Hushbox, ArrayDumpFileThatCannotBeWrittenIsReported)
{
    logic->FillPortSlots();
    QTemporaryDir dir;
    ArrayDump dump(logic->transactor());
    dump.FileName = dir.filePath("no/such/folder/dump.txt");
    dump.Start();
    // Setting Step skips the trigger; writing into a folder that does not exist ends with Stop,
    // and errorString gives the file's name and ENOENT's text.
    dump.Step = DumpFirstCopyStep;  // the trigger has fired
    ArrayDump::Next next = ArrayDump::Next::Continue;
    for (int ticks = 0; next == ArrayDump::Next::Continue && ticks < 40; ++ticks)
        next = dump.Tick();
    EXPECT_EQ(next, ArrayDump::Next::Stop);
    EXPECT_EQ(dump.errorString(), QDir::toNativeSeparators(dump.FileName) + ": " +
                                      QString::fromLocal8Bit(strerror(ENOENT)));
}

TEST_F(Hushbox, ArrayDumpStepDroppedWhileItWaitsWritesNothing)
{
    logic->FillPortSlots();
    QTemporaryDir dir;
    ArrayDump dump(logic->transactor());
    dump.ResetValue = 0x55;
    dump.FileName = dir.filePath("dump.txt");
    dump.Start();
    ASSERT_EQ(dump.Tick(), ArrayDump::Next::Continue);  // arm
    module.memory[0] = 0x01;  // the module fired
    ASSERT_EQ(dump.Tick(), ArrayDump::Next::Continue);
    ASSERT_EQ(dump.Step, 3);

    // The dialog opened again while the first copy waits for the module.
    QTimer::singleShot(0, [&] { dump.Abandon(); });
    EXPECT_EQ(dump.Tick(), ArrayDump::Next::Stop);
    EXPECT_EQ(dump.errorString(), "");
    EXPECT_EQ(dump.Step, 3);
    EXPECT_FALSE(QFile::exists(dump.FileName));

    // "Collect" pressed again while the arm waits: the new collection arms
    // itself; the old step does not move it on.
    dump.Start();
    // A Start during the arm's wait restarts the dump at step 1, and the older Tick returns Stop
    // without advancing it.
    QTimer::singleShot(0, [&] { dump.Start(); });
    EXPECT_EQ(dump.Tick(), ArrayDump::Next::Stop);
    EXPECT_EQ(dump.Step, 1);
}
