/*
 * Drives ComTestSession against a fake serial device and fake dialogs, and once against a
 * pseudo-terminal through the real serial service. The fixture records every display callback as
 * "colour: text" and counts address picks. A device's onWrite plays the radio by feeding bytes
 * back as soon as a request is written. The tests cover opening, typing, received data, the Yaesu
 * and Icom queries, logging failures and an unplugged port.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>

#include "diagnostics/comtest/comtestsession.h"
#include "platform/hoststore/hoststore.h"
#include "platform/serial/fakeserialport.h"
#include "platform/serial/ptyport.h"
#include "platform/serial/qtserialport.h"
#include "platform/wait.h"
#include "testing/fakes.h"
#include "testing/smallfs.h"
#include "testing/tempenv.h"

using namespace qvn;
using namespace qvn::caldera;
using qvn::testing::FakeDialogs;

namespace {

QByteArray bytes(std::initializer_list<int> b)
{
    QByteArray out;
    for (int v : b)
        out += char(v);
    return out;
}

// Gives each colour the word used in the recorded entries; an unknown value gives "?".
const char* colourName(TermColour c)
{
    switch (c) {
    case TermColour::Lime: return "lime";
    case TermColour::White: return "white";
    case TermColour::Red: return "red";
    case TermColour::Silver: return "silver";
    }
    return "?";
}

// A session on the fake machine's COM7, with what it shows recorded as
// "colour: text" entries.
struct SessionTest : ::testing::Test {
    SessionTest()
    {
        // Only COM7 is registered, so Open(7, …) finds a device, while any other number fails, as
        // the first test shows.
        device = ports.addDevice("COM7");
        session = std::make_unique<ComTestSession>(ports.create(), dialogs);
        session->display = [this](TermColour c, const QByteArray& t) {
            shown << QString::fromLatin1(colourName(c)) + ": " + QString::fromLatin1(t);
        };
        // The picker stub counts its calls and returns pickAnswer, which defaults to NoCivAddress,
        // the result of a picker closed without a choice.
        session->pickCivAddress = [this] {
            ++picks;
            return pickAnswer;
        };
    }
    void open()
    {
        ASSERT_TRUE(session->Open(7, 9600));
        // Clears the device's record so later checks see only what the test itself sends.
        device->written.clear();
    }
    // Lets queued deliveries run.
    static void settle() { qvn::waitFor(20); }

    FakeSerialPortFactory ports;
    FakeSerialDevice* device = nullptr;
    FakeDialogs dialogs;
    std::unique_ptr<ComTestSession> session;
    QStringList shown;
    int picks = 0;
    int pickAnswer = NoCivAddress;
};

// An Icom radio at 0x94 on a CI-V bus: every request comes back as echo,
// then the radio answers with 14.255 MHz when it is addressed.
void icomRadio(FakeSerialDevice* d)
{
    d->onWrite = [d](const QByteArray& req) {
        d->feed(req);
        // The third byte of a request is its destination; a request shorter than three bytes is
        // taken as addressed to 0x00.
        const quint8 to = quint8(req.size() > 2 ? req[2] : 0);
        if (to == 0x00 || to == 0x94)
            d->feed(bytes({0xFE, 0xFE, 0xE0, 0x94, 0x03, 0x00, 0x50, 0x25, 0x14, 0x00, 0xFD}));
    };
}

// Files larger than this cannot be written while the object lives.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
        // test process.
        old_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit l = saved_;
        l.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &l);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, old_);
    }

private:
    rlimit saved_{};
    void (*old_)(int) = nullptr;
};

}  // namespace

TEST_F(SessionTest, PortThatDoesNotOpenIsTracedAndReported)
{
    qvn::testing::TraceCapture traces;
    // COM12 has no fake device, so Open fails with exactly one Ok error box and one "Exception:"
    // trace line.
    EXPECT_FALSE(session->Open(12, 9600));
    ASSERT_EQ(dialogs.calls.size(), 1);
    EXPECT_EQ(dialogs.calls[0].text, "Unable to open COM12");
    EXPECT_EQ(dialogs.calls[0].caption, "Error");
    EXPECT_EQ(dialogs.calls[0].flags, mb::Ok | mb::IconError);
    ASSERT_EQ(traces.lines.size(), 1);
    EXPECT_TRUE(traces.lines[0].startsWith("Exception: COM12")) << traces.lines[0].toStdString();
}

TEST_F(SessionTest, OpensWithTheModemLinesLowAtTheBaudRate)
{
    // DTR and RTS are raised before Open to check that Open itself drops them, right after opening
    // and before anything else.
    session->port().setDtr(true);
    session->port().setRts(true);
    ASSERT_TRUE(session->Open(7, 19200));
    EXPECT_FALSE(device->dtr());
    EXPECT_FALSE(device->rts());
    EXPECT_EQ(device->lineSettings().baud, 19200);
    EXPECT_EQ(device->events.mid(0, 3), QStringList({"open", "dtr 0", "rts 0"}));
    // A baud box text that is no rate leaves the rate alone.
    session->SetBaud(0);
    EXPECT_EQ(device->lineSettings().baud, 19200);
    session->SetBaud(4800);
    EXPECT_EQ(device->lineSettings().baud, 4800);
}

TEST_F(SessionTest, TypedCharactersAreSentAsBytesOrHexPairs)
{
    open();
    // Plain: each character one byte, no echo unless asked.
    session->KeyTyped('a');
    session->KeyTyped('\r');
    // U+20AC has no 8-bit form, so nothing is written; U+00E9 below has one and goes out as byte
    // 0xE9.
    session->KeyTyped(QChar(0x20AC));  // no 8-bit character: nothing
    EXPECT_EQ(device->written, "a\r");
    EXPECT_TRUE(shown.isEmpty());
    session->Echo = true;
    session->KeyTyped(QChar(0xE9));
    EXPECT_EQ(device->written, "a\r\xE9");
    EXPECT_EQ(shown, QStringList({QString("lime: ") + QChar(0xE9)}));

    // Hex with echo: "4", "1" send 0x41; "G" sends nothing.
    device->written.clear();
    shown.clear();
    session->Hex = true;
    // The first hex digit writes nothing, the invalid G neither sends nor echoes, and the second
    // digit sends 0x41.
    session->KeyTyped('4');
    EXPECT_TRUE(device->written.isEmpty());
    session->KeyTyped('G');
    session->KeyTyped('1');
    EXPECT_EQ(device->written, "A");
    EXPECT_EQ(shown, QStringList({"lime: 4", "lime: 1 "}));
}

TEST_F(SessionTest, ReceivedBytesAreShownAsTextOrHex)
{
    open();
    device->feed("ok\r\n");
    settle();
    session->Hex = true;
    device->feed(QByteArray("A\x00", 2));
    settle();
    // Each delivery is shown in white as it arrives; switching Hex between deliveries changes only
    // the later ones.
    EXPECT_EQ(shown, QStringList({"white: ok\r\n", "white: 41 00 "}));
}

TEST_F(SessionTest, YaesuReplyEndsTheRoutingAtFiveBytes)
{
    open();
    // Five reply bytes come at once and more text follows 100 ms later. The expected order shows
    // the late text on the terminal before the Got line: once five bytes are in, further bytes are
    // shown as received data, not taken as reply.
    device->onWrite = [this](const QByteArray&) {
        device->feed(bytes({0x01, 0x42, 0x50, 0x00, 0x01}));
        QTimer::singleShot(100, device, [this] { device->feed("later"); });
    };
    session->YaesuQuery(true);
    EXPECT_EQ(device->written, bytes({0, 0, 0, 0, 3}));
    EXPECT_FALSE(session->YaesuBusy);
    EXPECT_EQ(shown, QStringList({"lime: \r\nSent: 00 00 00 00 03 (report frequency) \r\n",
                                  "white: later",
                                  "white: Got: 01 42 50 00 01   (014.25000 MHZ USB)\r\n"}));

    // No transceiver: a time-out.
    device->onWrite = nullptr;
    shown.clear();
    session->YaesuQuery(true);
    // With no onWrite nothing answers, and the last line is a red time-out.
    EXPECT_EQ(shown.last(), "red: Timeout\r\n");
}

TEST_F(SessionTest, IcomBroadcastFindsTheRadioAndAsksItsFrequency)
{
    open();
    icomRadio(device);
    // With no known address the click broadcasts to 0x00, learns 0x94 from the answer and shows it
    // in silver, then asks 0x94 directly, so two requests are written.
    session->IcomClick(false, "19200");
    EXPECT_EQ(session->CivAddress, 0x94);
    EXPECT_EQ(device->written, IcomRequest(0x00) + IcomRequest(0x94));
    EXPECT_EQ(shown, QStringList({"lime: \r\nSent: FE FE 00 E0 03 FD (report frequency) \r\n",
                                  "silver: Radio Address = 94\r\n",
                                  "lime: \r\nSent: FE FE 94 E0 03 FD (report frequency) \r\n",
                                  "white: Got: FE FE E0 94 03 00 50 25 14 00 FD   (0014.255000 MHZ)\r\n"}));
    // The address found stays in use.
    device->written.clear();
    session->IcomClick(false, "19200");
    EXPECT_EQ(device->written, IcomRequest(0x94));
    EXPECT_EQ(picks, 0);

    // Control-click picks another address.
    device->written.clear();
    pickAnswer = 0x5C;
    // Control-click opens the picker even when an address is known. Address 0x5C gets only its
    // echo back, which is no reply, so the query times out.
    session->IcomClick(true, "19200");
    EXPECT_EQ(picks, 1);
    EXPECT_EQ(device->written, IcomRequest(0x5C));
    EXPECT_EQ(shown.last(), "red: Timeout\r\n");
}

TEST_F(SessionTest, IcomBroadcastWithoutAnswerOffersBaudHintAndPicker)
{
    struct Case {
        const char* baud;
        bool hint;
    } cases[] = {{"9600", true}, {"19200", false}};
    open();
    for (const Case& c : cases) {
        shown.clear();
        picks = 0;
        device->written.clear();
        // Resetting the address each round makes every click start with a broadcast.
        session->CivAddress = NoCivAddress;
        session->IcomClick(false, c.baud);
        QStringList expected{"lime: \r\nSent: FE FE 00 E0 03 FD (report frequency) \r\n",
                             "red: No response to broadcast\r\n"};
        // The 19200 hint follows a silent broadcast at 9600, but not when the box already reads
        // 19200.
        if (c.hint)
            expected << "red: Try 19200 baud\r\n";
        EXPECT_EQ(shown, expected) << c.baud;
        EXPECT_EQ(picks, 1);
        // The picker was closed: nothing more is sent, the next click broadcasts.
        EXPECT_EQ(device->written, IcomRequest(0x00));
        EXPECT_EQ(session->CivAddress, NoCivAddress);
    }
    // An address chosen in the picker is asked at once.
    pickAnswer = 0x94;
    // This radio stays silent on the broadcast and answers only when addressed, so the address has
    // to come from the picker.
    device->onWrite = [&](const QByteArray& req) {
        if (quint8(req[2]) == 0x94)
            device->feed(bytes({0xFE, 0xFE, 0xE0, 0x94, 0x03, 0x00, 0x00, 0x10, 0x07, 0x00, 0xFD}));
    };
    device->written.clear();
    session->IcomClick(false, "9600");
    EXPECT_EQ(device->written, IcomRequest(0x00) + IcomRequest(0x94));
    EXPECT_EQ(shown.last(), "white: Got: FE FE E0 94 03 00 00 10 07 00 FD   (0007.100000 MHZ)\r\n");
}

// A radio that answers the addressed request with an error code or a cut
// frame: the terminal says so and shows no frequency.
TEST_F(SessionTest, BadFrequencyAnswersAreNoFrequency)
{
    struct Case {
        const char* what;
        QByteArray answer;
    } cases[] = {
        {"NG", bytes({0xFE, 0xFE, 0xE0, 0x94, 0xFA, 0xFD})},
        {"short", bytes({0xFE, 0xFE, 0xE0, 0x94, 0x03, 0x00, 0x50, 0x25, 0xFD})},
    };
    open();
    for (const Case& c : cases) {
        // Setting the address directly skips the broadcast, so each click sends one addressed
        // request.
        session->CivAddress = 0x94;
        shown.clear();
        device->onWrite = [&](const QByteArray& req) {
            device->feed(req);  // the bus echo
            device->feed(c.answer);
        };
        session->IcomClick(false, "19200");
        // Three lines are expected: the Sent line, the raw reply shown as unusable, and the red
        // verdict.
        ASSERT_EQ(shown.size(), 3) << c.what;
        EXPECT_EQ(shown[1], "white: " + QString::fromLatin1(UnusableReplyText(c.answer))) << c.what;
        EXPECT_EQ(shown[2], "red: Bad response\r\n") << c.what;
    }
    shown.clear();
    // A Yaesu "?;" reply counts as bad too, and no shown line may claim a frequency.
    device->onWrite = [&](const QByteArray&) { device->feed("?;"); };
    session->YaesuQuery(true);
    EXPECT_EQ(shown.last(), "red: Bad response\r\n");
    EXPECT_FALSE(shown.join("").contains("MHZ"));
}

TEST_F(SessionTest, IcomBadBroadcastAnswerAndStuckQuery)
{
    open();
    // Garbage after a broadcast is neither silence nor an address, so the address stays unset and
    // no addressed request follows.
    device->onWrite = [this](const QByteArray&) { device->feed("garbage"); };
    session->IcomClick(false, "9600");
    EXPECT_EQ(shown.last(), "red: Bad response to broadcast\r\n");
    EXPECT_EQ(session->CivAddress, NoCivAddress);
    EXPECT_EQ(device->written, IcomRequest(0x00));  // no addressed query follows

    // A query that waits: a plain click is ignored, Control-click clears it.
    device->written.clear();
    // IcomBusy is set by hand to stand for a query still waiting. A plain click leaves it alone
    // and shows no box, while Control-click clears it, shows a Busy box and sends nothing.
    session->IcomBusy = true;
    session->IcomClick(false, "9600");
    EXPECT_TRUE(session->IcomBusy);
    EXPECT_TRUE(dialogs.calls.isEmpty());
    session->IcomClick(true, "9600");
    EXPECT_FALSE(session->IcomBusy);
    EXPECT_EQ(dialogs.texts(), QStringList({"Busy"}));
    EXPECT_TRUE(device->written.isEmpty());
}

TEST_F(SessionTest, ReceivedLinesFeedTheCsvLogAcrossChunks)
{
    QTemporaryDir dir;
    open();
    ASSERT_TRUE(session->StartLog(dir.filePath("r.csv")));
    session->log().now = [] { return QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)); };
    // The received lines are junk, Bat=13.2V, Bat=13.1V, Bat=13.0V and an unfinished Bat, split at
    // CR/LF and mid-number. Only 13.1 and 13.0 become rows: the first line is dropped and the
    // second is held for the header.
    for (const char* chunk : {"junk\r\nBat=13", ".2V\r\nBat=13.1V\r", "\nBat=", "13.0V\r\nBat"})
        device->feed(chunk);
    settle();
    EXPECT_EQ(session->ReceivedLine, "Bat");
    session->EndLog();
    QFile f(dir.filePath("r.csv"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "\"Bat V\"\r\n02-Jan-26 03:04:05\r\n\"13.1\"\r\n\"13.0\"\r\n");
}

TEST_F(SessionTest, LogThatCannotBeWrittenEndsButTheTerminalGoesOn)
{
    QTemporaryDir dir;
    open();
    int stopped = 0;
    session->logStopped = [&] { ++stopped; };
    ASSERT_TRUE(session->StartLog(dir.filePath("t.txt")));
    {
        // Under a 120-byte file size limit the 200-byte text cannot be logged whole, so the log
        // write fails while the limit holds.
        FileSizeLimit limit(120);
        session->AppendTerminal(TermColour::White, QByteArray(200, 'x'));
    }
    EXPECT_EQ(stopped, 1);
    EXPECT_FALSE(session->log().Logging());
    EXPECT_EQ(shown.size(), 1);  // the text was still shown
    // The error box is expected only after settle, so it is queued rather than shown from inside
    // the failing write.
    settle();
    ASSERT_EQ(dialogs.calls.size(), 1);
    EXPECT_EQ(dialogs.calls[0].flags, mb::Ok | mb::IconError);
    // Later text is shown and not logged.
    session->AppendTerminal(TermColour::White, "more");
    EXPECT_EQ(shown.size(), 2);
    EXPECT_EQ(stopped, 1);

    // A log file that cannot be opened is reported when it is started.
    dialogs.calls.clear();
    // A path below the existing file t.txt cannot be opened, so StartLog fails with one error box.
    EXPECT_FALSE(session->StartLog(dir.filePath("t.txt/x.txt")));
    EXPECT_EQ(dialogs.calls.size(), 1);
}

// A full disk ends the log once, with the system's own reason.
TEST_F(SessionTest, FullDiskEndsTheLogWithTheSystemsReason)
{
    qvn::testing::SmallFs fs(32);
    // When the small file system cannot be mounted, the test is skipped rather than failed.
    if (!fs.available())
        GTEST_SKIP() << "cannot mount a small file system here";
    open();
    int stopped = 0;
    session->logStopped = [&] { ++stopped; };
    ASSERT_TRUE(session->StartLog(fs.path() + "/t.txt"));
    fs.fill();
    for (int i = 0; i < 3; ++i)  // more than the file's last page still holds
        session->AppendTerminal(TermColour::White, QByteArray(3000, 'x'));
    settle();
    EXPECT_EQ(stopped, 1);
    ASSERT_EQ(dialogs.texts().size(), 1);
    // The box must contain the system's own text for ENOSPC, not a fixed message.
    EXPECT_TRUE(dialogs.texts()[0].contains(QString::fromLocal8Bit(strerror(ENOSPC))))
        << dialogs.texts()[0].toStdString();
}

TEST_F(SessionTest, UnpluggedPortIsReportedInTheTerminal)
{
    open();
    qvn::testing::TraceCapture traces;
    device->unplug();
    EXPECT_EQ(shown, QStringList({"red: COM7: The device was removed\r\n"}));
    EXPECT_EQ(traces.lines, QStringList({"Exception: COM7: The device was removed"}));
}

// A Yaesu transceiver and then an Icom one on a pseudo-terminal, through the
// real serial service and the COM name map.
TEST(SessionOverPty, FrequencyQueriesReachTheRadio)
{
    qvn::testing::TempEnv env;
    HostStore host(env.hostRoot());
    // The radio end is a pseudo-terminal named COM6 in the host store, which the real port factory
    // resolves for Open(6, …).
    PtyPort radio(host, "COM6");
    ASSERT_TRUE(radio.isValid()) << radio.errorString().toStdString();
    QtSerialPortFactory ports(host);
    FakeDialogs dialogs;
    ComTestSession session(ports.create(), dialogs);
    QStringList shown;
    session.display = [&](TermColour, const QByteArray& t) { shown << QString::fromLatin1(t); };
    ASSERT_TRUE(session.Open(6, 4800));

    QByteArray heard;
    // The radio collects bytes and answers only when the whole of a known request has arrived, so
    // a request split across reads is joined first.
    QObject::connect(&radio, &PtyPort::dataReceived, [&] {
        heard += radio.readAll();
        // The Icom answer names address 0x88, both after the broadcast and after the addressed
        // request that follows it.
        if (heard == bytes({0, 0, 0, 0, 3}))
            radio.write(bytes({0x00, 0x35, 0x70, 0x00, 0x02}));
        else if (heard == IcomRequest(0x00) || heard == IcomRequest(0x00) + IcomRequest(0x88))
            radio.write(bytes({0xFE, 0xFE, 0xE0, 0x88, 0x03, 0x00, 0x00, 0x70, 0x03, 0x00, 0xFD}));
    });
    session.YaesuQuery(true);
    EXPECT_EQ(shown.last(), "Got: 00 35 70 00 02   (003.57000 MHZ CW)\r\n");

    heard.clear();
    session.IcomClick(false, "4800");
    // The broadcast learned 0x88, and the addressed query returned 3.7 MHz with no dialog.
    EXPECT_EQ(session.CivAddress, 0x88);
    EXPECT_EQ(shown.last(), "Got: FE FE E0 88 03 00 00 70 03 00 FD   (0003.700000 MHZ)\r\n");
    EXPECT_TRUE(dialogs.calls.isEmpty());
}
