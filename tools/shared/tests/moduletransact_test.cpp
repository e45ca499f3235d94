/*
 * Runs ModuleTransactor against a simulated module on a fake serial port, as HUSHBOX uses it:
 * frames go to the port, and each dataReceived drains the port into AppendModuleReply. The fixture
 * shortens the waits so that retries and busy waits end quickly, and makeLink rebuilds the
 * transactor whenever a test changes the options. The tests cover reply assembly, retries and
 * their trace lines, unsent frames, the busy wait, cancelling, read-modify-write, firmware upload
 * in 64-byte blocks, the length-byte limit and a firmware upload started during another. The last
 * test makes the same exchange over a pseudo-terminal that is opened through the real serial
 * service.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include "platform/hoststore/hoststore.h"
#include "platform/serial/fakeserialport.h"
#include "platform/serial/qtserialport.h"
#include "testing/fakes.h"
#include "testing/modulesim/modulesim.h"
#include "testing/tempenv.h"
#include "tools/shared/moduleframe.h"
#include "tools/shared/moduletransact.h"
#include "tools/shared/tests/moduletesthelp.h"

using qvn::ModuleTransactor;

using qvn::testing::bytes;

namespace {

// A module answering on a fake port; the transactor writes to that port and
// appends what it receives, as HUSHBOX does.
struct Link : ::testing::Test {
    qvn::FakeSerialPortFactory ports;
    qvn::sim::ModuleDevice module;
    std::unique_ptr<qvn::SerialPort> port = ports.create();
    // Initialised before link, because makeLink reads these options.
    ModuleTransactor::Options options = shortWaits();
    std::unique_ptr<ModuleTransactor> link;

    static ModuleTransactor::Options shortWaits()
    {
        ModuleTransactor::Options o;
        // With 100 ms per attempt, a silent module ends a transaction after about 300 ms; the 200
        // ms busy wait is the lower bound that WaitsForARunningTransactionThenRunsAnyway checks.
        o.attemptMs = 100;
        o.busyWaitMs = 200;
        return o;
    }
    void SetUp() override
    {
        // Attaches the simulated module to the fake device COM5, so that frames written to port
        // reach it and its replies come back through the port.
        qvn::sim::ModuleSim::attach(module, *ports.addDevice("COM5"));
        ASSERT_TRUE(port->open("COM5"));
        // The lambda uses link, which makeLink creates just after; it only runs when data arrives,
        // and that happens only once something has been sent through link.
        QObject::connect(port.get(), &qvn::SerialPort::dataReceived,
                         [this] { link->AppendModuleReply(port->readAll()); });
        makeLink();
    }
    void makeLink()
    {
        // The send fails as soon as the port is closed, which UnsentFrameEndsAtOnceAndFreesTheLink
        // relies on.
        link = std::make_unique<ModuleTransactor>(
            [this](const QByteArray& f) { return port->isOpen() && port->write(f); }, options);
    }
};

}  // namespace

TEST_F(Link, ReplyIsTheWholeBufferOnceAFrameIsComplete)
{
    module.version = {2, 10, 7};
    EXPECT_EQ(link->ModuleTransact(bytes({0x01})), bytes({4, 5, 1, 2, 10, 7}));
    // Bytes the module sends after its frame stay in the reply, because the reply is the whole
    // buffer.
    module.trailing = "xy";
    EXPECT_EQ(link->ModuleTransact(bytes({0x03})), bytes({4, 3, 3, 0}) + "xy");
    EXPECT_EQ(module.requests.size(), 2);
    EXPECT_FALSE(link->Busy);
}

TEST_F(Link, RetriesUpToThreeTimes)
{
    qvn::testing::TraceCapture trace;
    // The first two frames go unanswered and are each traced as "No Response"; the third is
    // answered. The name reply's length 9 is 1 echo byte + 7 characters + 1.
    module.ignoreFirst = 2;
    EXPECT_EQ(link->ModuleTransact(bytes({0x02})), bytes({4, 9, 2}) + "Hushbox");
    EXPECT_EQ(module.requests, QList<QByteArray>(3, bytes({4, 2, 2})));
    EXPECT_EQ(trace.lines, QStringList({"No Response", "No Response"}));
}

TEST_F(Link, SilentModuleGivesQuestionMarkAfterThreeSends)
{
    const struct {
        bool vantor;
        QStringList end;
    } variants[] = {{false, {}}, {true, {"Timeout"}}};
    for (const auto& v : variants) {
        options.traceTimeout = v.vantor;
        // The link is rebuilt with each variant's traceTimeout, and the requests are cleared so
        // that each variant counts its own three sends.
        makeLink();
        module.silent = true;
        module.requests.clear();
        qvn::testing::TraceCapture trace;
        EXPECT_EQ(link->ModuleTransact(bytes({0x04})), "?");
        EXPECT_EQ(module.requests.size(), 3);
        EXPECT_EQ(trace.lines, QStringList({"No Response", "No Response", "No Response"}) + v.end);
    }
}

TEST_F(Link, MismatchingEchoIsRetriedAndGivesQuestionMark)
{
    qvn::testing::TraceCapture trace;
    // Replies do arrive but their echo does not match, so there are three sends but no "No
    // Response" trace.
    module.wrongEcho = true;
    EXPECT_EQ(link->ModuleTransact(bytes({0x04})), "?");
    EXPECT_EQ(module.requests.size(), 3);
    EXPECT_TRUE(trace.lines.isEmpty());
}

TEST_F(Link, UnsentFrameEndsAtOnceAndFreesTheLink)
{
    // With the port closed the first send fails; finishing under 100 ms shows that not even one
    // attempt's wait was spent.
    port->close();
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(link->ModuleTransact(bytes({0x01})), "?");
    EXPECT_LT(t.elapsed(), 100);
    EXPECT_FALSE(link->Busy);
}

TEST_F(Link, WaitsForARunningTransactionThenRunsAnyway)
{
    // Busy set by hand stands for a transaction that never clears it: this one waits busyWaitMs
    // (200 ms), sends anyway and clears Busy when it ends.
    link->Busy = true;  // a transaction that never ends
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(link->ModuleTransact(bytes({0x03})), bytes({4, 3, 3, 0}));
    EXPECT_GE(t.elapsed(), 200);
    EXPECT_FALSE(link->Busy);
}

// A cancel ends the transactions running at that moment, whether they wait
// for a reply or for another transaction; later ones run as usual.
TEST_F(Link, CancelEndsTheRunningTransactionAtOnce)
{
    module.silent = true;
    // The zero timer fires inside the wait's event processing, after the first frame has gone out.
    QTimer::singleShot(0, [&] { link->CancelRunning(); });
    EXPECT_EQ(link->ModuleTransact(bytes({0x01})), "?");
    EXPECT_EQ(module.requests.size(), 1);  // no second attempt
    EXPECT_FALSE(link->Busy);

    // This time the cancel ends the wait for the busy transaction before anything is sent, so the
    // count stays at the one earlier request.
    link->Busy = true;  // waits for another transaction
    QTimer::singleShot(0, [&] { link->CancelRunning(); });
    EXPECT_EQ(link->ModuleTransact(bytes({0x01})), "?");
    EXPECT_EQ(module.requests.size(), 1);  // never sent
    // Restored by hand, because nothing else clears this Busy.
    link->Busy = false;

    module.silent = false;
    module.requests.clear();
    EXPECT_TRUE(link->WriteLevel(qvn::module::VolumeLevel, 5));
    // After the cancels, a transaction runs normally: the read 0x08, then its write 0x48.
    EXPECT_EQ(qvn::testing::takeRequestCodes(module), (QList<int>{0x08, 0x48}));
}

TEST_F(Link, ReadModifyWrite)
{
    module.mode = 0xF2;
    // The filter level is read with code 0x09 and written back as 0x49, keeping 0x22 and replacing
    // 0x10 with the raw value 128 (0x80).
    module.levels[1] = {0x22, 0x10};
    EXPECT_TRUE(link->WriteLevel(qvn::module::FilterLevel, 128));
    EXPECT_TRUE(link->WriteMode(0x09));
    EXPECT_EQ(module.requests, (QList<QByteArray>{bytes({4, 2, 0x09}),
                                                  bytes({4, 4, 0x49, 0x22, 0x80}),
                                                  bytes({4, 2, 0x04}), bytes({4, 3, 0x44, 0x09})}));
    EXPECT_EQ(module.mode, 0x09);
    EXPECT_EQ(module.levels[1][0], 0x22);  // the first data byte goes back as read

    // When the read gets no answer after three attempts, WriteLevel returns false and sends no
    // write.
    module.silent = true;
    module.requests.clear();
    EXPECT_FALSE(link->WriteLevel(qvn::module::VolumeLevel, 5));
    EXPECT_EQ(module.requests, QList<QByteArray>(3, bytes({4, 2, 0x08})));  // reads only
}

TEST_F(Link, FirmwareImageInBlocksOf64)
{
    QTemporaryDir dir;
    const struct {
        int size;
        QList<int> blocks;  // image bytes per block
    } cases[] = {{0, {}}, {64, {64}}, {65, {64, 1}}, {130, {64, 64, 2}}};
    for (const auto& c : cases) {
        QByteArray image;
        for (int i = 0; i < c.size; ++i)
            image.append(char(i * 7));
        const QString name = dir.filePath(QString::number(c.size));
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(image);
        f.close();

        module.requests.clear();
        module.firmwareImage.clear();
        QList<int> progress;
        QList<bool> shown;
        EXPECT_EQ(link->SendFirmwareFile(
                      name, [&](int p) { progress.append(p); }, [&](bool s) { shown.append(s); }),
                  "");
        ASSERT_EQ(module.requests.size(), c.blocks.size() + 1) << c.size;
        for (int i = 0; i < c.blocks.size(); ++i) {
            // The length byte is the block size + 3 (0xC2, 0x01 and one), and the frame adds 0x04
            // and the length byte: 64 image bytes give 67 and 68.
            EXPECT_EQ(module.requests[i].left(4), bytes({4, c.blocks[i] + 3, 0xC2, 0x01}));
            EXPECT_EQ(module.requests[i].size(), c.blocks[i] + 4);
        }
        EXPECT_EQ(module.requests.last(), bytes({4, 3, 0xC2, 0x02}));
        EXPECT_EQ(module.firmwareImage, image);
        EXPECT_EQ(progress.first(), 0);
        // An empty image reports only 0 percent.
        EXPECT_EQ(progress.last(), c.size ? 100 : 0);
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        EXPECT_EQ(shown, QList<bool>({true, false}));
    }
}

// A block the module does not take after its three sends stops the upload:
// no further block and no end command, and the caller hears why.
TEST_F(Link, FirmwareBlockNotAcceptedStopsTheUpload)
{
    QTemporaryDir dir;
    const QString name = dir.filePath("fw.bin");
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // 130 bytes make three blocks, so the failure is on block 1 of 3.
    f.write(QByteArray(130, 'f'));
    f.close();
    const struct {
        const char* how;
        bool refuse, silent;
    } modules[] = {{"refuses", true, false}, {"is silent", false, true}};
    for (const auto& mod : modules) {
        module.refuseFirmware = mod.refuse;
        module.silent = mod.silent;
        module.requests.clear();
        QList<bool> shown;
        EXPECT_EQ(link->SendFirmwareFile(name, {}, [&](bool s) { shown.append(s); }),
                  "The module did not accept block 1 of 3 of the firmware image; the update was "
                  "stopped.")
            << mod.how;
        // Three identical sends of the first block, then nothing more: no second block and no end
        // command.
        ASSERT_EQ(module.requests.size(), 3) << mod.how;
        for (const QByteArray& r : module.requests)
            EXPECT_EQ(r, module.requests.first()) << mod.how;
        EXPECT_EQ(module.requests.first().left(4), bytes({4, 67, 0xC2, 0x01})) << mod.how;
        EXPECT_EQ(shown, QList<bool>({true, false})) << mod.how;
    }
    // An empty image is only the end command; not accepted, it is reported too.
    const QString empty = dir.filePath("empty.bin");
    // The module is still silent from the last loop round, so the end command is not accepted
    // either.
    QFile(empty).open(QIODevice::WriteOnly);
    EXPECT_EQ(link->SendFirmwareFile(empty),
              "The module did not accept the end of the firmware image.");
    EXPECT_EQ(module.firmwareEnds, 0);
}

TEST_F(Link, UnreadableFirmwareFileIsReportedAndHidesTheBar)
{
    QList<bool> shown;
    // The error text comes from the file, and the bar is still shown and then hidden even though
    // nothing is sent.
    EXPECT_NE(link->SendFirmwareFile("/nonexistent/fw.bin", {}, [&](bool s) { shown.append(s); }),
              "");
    EXPECT_TRUE(module.requests.isEmpty());
    EXPECT_EQ(shown, QList<bool>({true, false}));
}

TEST_F(Link, PayloadBeyondTheLengthByteIsNeverSent)
{
    // 1 + 253 = 254 bytes, the longest payload: length byte 0xFF and a 256-byte frame.
    const QByteArray longest = QByteArray(1, 'B') + QByteArray(253, 'n');
    EXPECT_EQ(link->ModuleTransact(longest), bytes({4, 2, 2}));
    ASSERT_EQ(module.requests.size(), 1);
    EXPECT_EQ(module.requests[0].left(2), bytes({4, 0xFF}));
    EXPECT_EQ(module.requests[0].size(), 256);
    // One byte more would wrap the length byte to 0 and leave the module a
    // tail of bytes to take for frames of their own.
    EXPECT_EQ(link->ModuleTransact(longest + 'n'), "?");
    EXPECT_EQ(module.requests.size(), 1);
    EXPECT_FALSE(link->Busy);
}

TEST_F(Link, ASecondImageIsNotSentIntoTheMiddleOfTheFirst)
{
    QTemporaryDir dir;
    auto write = [&](const QString& name, const QByteArray& data) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        return f.fileName();
    };
    const QString first = write("a.bin", QByteArray(130, 'a'));
    const QString second = write("b.bin", QByteArray(10, 'b'));
    // An "Update" click handled while the first block waits for its answer.
    bool clicked = false;
    QString nested = "not run";
    options.attemptMs = 100;
    // On its first call the send routine schedules a second SendFirmwareFile, which runs in the
    // event processing of the first block's wait, like an "Update" click.
    link = std::make_unique<ModuleTransactor>(
        [&](const QByteArray& f) {
            if (!clicked) {
                clicked = true;
                QTimer::singleShot(0, [&] { nested = link->SendFirmwareFile(second); });
            }
            return port->write(f);
        },
        options);
    EXPECT_EQ(link->SendFirmwareFile(first), "");
    EXPECT_TRUE(clicked);
    // The nested call returns an empty text without sending anything: the image holds only the
    // first file's 130 bytes, with one end command.
    EXPECT_EQ(nested, "");
    EXPECT_EQ(module.firmwareImage, QByteArray(130, 'a'));
    EXPECT_EQ(module.firmwareEnds, 1);
    EXPECT_FALSE(link->SendingFirmware());
    EXPECT_EQ(link->SendFirmwareFile(second), "");  // afterwards it is sent
    // firmwareImage was not cleared, so the second image is appended after the first.
    EXPECT_EQ(module.firmwareImage, QByteArray(130, 'a') + QByteArray(10, 'b'));
}

// The same transaction over a pseudo-terminal that the real serial service
// opens by its COM name.
TEST(ModuleSimPty, AnswersOverTheRealSerialService)
{
    qvn::testing::TempEnv env;
    qvn::HostStore host(env.hostRoot());
    // The simulator is plugged as a pseudo-terminal that the host store lists as COM31.
    qvn::sim::ModuleSim sim(host, 31);
    ASSERT_TRUE(sim.plug());
    qvn::QtSerialPort port(host);
    ASSERT_TRUE(port.open("COM31")) << port.errorString().toStdString();
    port.setLineSettings({115200, 8, qvn::Parity::None, qvn::StopBits::One});
    ModuleTransactor link([&](const QByteArray& f) { return port.write(f); });
    QObject::connect(&port, &qvn::SerialPort::dataReceived,
                     [&] { link.AppendModuleReply(port.readAll()); });
    sim.device.name = "Shack";
    // The length byte 7 is 1 echo byte + 5 name characters + 1.
    EXPECT_EQ(link.ModuleTransact(bytes({0x02})), bytes({4, 7, 2}) + "Shack");
    EXPECT_TRUE(link.WriteLevel(qvn::module::ToneLevel, 77));
    EXPECT_EQ(sim.device.level(qvn::module::ToneLevel), 77);
}
