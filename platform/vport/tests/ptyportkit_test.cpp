// The kit over real pseudo-terminals: ports in the host's COM name map, data
// both ways, line settings and open/close as events, deferred removal.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "platform/hoststore/devicestore.h"
#include "platform/hoststore/hoststore.h"
#include "platform/serial/qtserialport.h"
#include "platform/vport/portlines.h"
#include "platform/vport/ptyspeed.h"
#include "platform/vport/ptyportkit.h"
#include "platform/wait.h"
#include "testing/tempenv.h"

using namespace qvn;

namespace {

struct Event {
    int event;
    quint32 value;
};

class PtyKit : public ::testing::Test {
protected:
    void SetUp() override
    {
        host = std::make_unique<HostStore>(env.hostRoot());
        kit = std::make_unique<PtyPortKit>(*host);
    }
    void installDriver()
    {
        QDir().mkpath(host->windowsFolder() + "system32/drivers");
        QFile f(host->windowsFolder() + PtyPortKit::DriverFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Creates and attaches name, recording its events.
    quint32 makePort(const QString& name, int answer = 1)
    {
        EXPECT_TRUE(kit->createPort(name, "QVN Radio Control")) << kit->lastError();
        return kit->attach(name, [this, answer](int e, quint32 v, quint32) {
            events.push_back({e, v});
            return e == kitev::OpenRequest ? answer : 0;
        }, 12);
    }
    bool sawEvent(int e, quint32 v) const
    {
        for (const Event& x : events)
            if (x.event == e && x.value == v)
                return true;
        return false;
    }
    qvn::testing::TempEnv env;
    std::unique_ptr<HostStore> host;
    std::unique_ptr<PtyPortKit> kit;
    std::vector<Event> events;
};

TEST_F(PtyKit, StartsOnlyWithItsDriverInTheHost)
{
    EXPECT_TRUE(kit->load());
    EXPECT_FALSE(kit->apiInit());
    EXPECT_EQ(kit->lastError(), kiterr::NotInitialised);
    EXPECT_FALSE(kit->createPort("COM6", "x"));
    installDriver();
    EXPECT_TRUE(kit->apiInit());
}

TEST_F(PtyKit, PortIsNamedInTheHostAndGoesAgain)
{
    installDriver();
    ASSERT_TRUE(kit->apiInit());
    const quint32 h = makePort("COM6");
    ASSERT_NE(h, 0u);
    EXPECT_EQ(host->devices().nodeForComName("COM6"), kit->nodeOf("COM6"));
    EXPECT_TRUE(DeviceStore::comDbBit(host->devices().comDb(), 6));
    EXPECT_EQ(host->registry().stringValue(QString(PtyPortKit::EnumBranch) + "\\COM6", "FriendlyName"),
              "QVN Radio Control (COM6)");

    // Again: exists; attached twice: already attached; a name another device has: taken.
    EXPECT_FALSE(kit->createPort("COM6", "x"));
    EXPECT_EQ(kit->lastError(), kiterr::PortExists);
    EXPECT_EQ(kit->attach("COM6", {}, 12), 0u);
    EXPECT_EQ(kit->lastError(), kiterr::AlreadyAttached);
    host->devices().setComName("/dev/ttyUSB0", "COM5");
    EXPECT_FALSE(kit->createPort("COM5", "x"));
    EXPECT_EQ(kit->lastError(), kiterr::NameTaken);

    kit->detach(h);
    EXPECT_TRUE(kit->removePort("COM6"));
    EXPECT_TRUE(host->devices().nodeForComName("COM6").isEmpty());
    EXPECT_FALSE(DeviceStore::comDbBit(host->devices().comDb(), 6));
    EXPECT_FALSE(host->registry().keyExists(QString(PtyPortKit::EnumBranch) + "\\COM6"));
}

TEST_F(PtyKit, ProgramTrafficAndSettingsBecomeEvents)
{
    installDriver();
    ASSERT_TRUE(kit->apiInit());
    const quint32 h = makePort("COM6");
    QtSerialPort program(*host);
    ASSERT_TRUE(program.open("COM6")) << program.errorString().toStdString();
    EXPECT_TRUE(waitFor(2000, [&] { return sawEvent(kitev::Opened, 0); }));

    // A pseudo-terminal always keeps eight data bits and no parity (the
    // kernel forces them), so only the rate and the stop bits can change.
    LineSettings s;
    s.baud = 19200;
    s.stopBits = StopBits::Two;
    ASSERT_TRUE(program.setLineSettings(s)) << program.errorString().toStdString();
    EXPECT_TRUE(waitFor(2000, [&] { return sawEvent(kitev::StopBits, 2); }));
    EXPECT_TRUE(sawEvent(kitev::BaudRate, 19200));
    EXPECT_FALSE(sawEvent(kitev::DataBits, 8));  // unchanged: no event

    ASSERT_TRUE(program.write(QByteArray("FA;\x00\xff", 5)));
    EXPECT_TRUE(waitFor(2000, [&] { return kit->inQueueBytes(h) == 5; }));
    EXPECT_EQ(kit->read(h, 5), QByteArray("FA;\x00\xff", 5));

    kit->write(h, QByteArray("FA00014070000;"));
    QByteArray got;
    waitFor(2000, [&] {
        got += program.readAll();
        return got.size() >= 14;
    });
    EXPECT_EQ(got, QByteArray("FA00014070000;"));

    // In use: removal waits for the program to close the port.
    EXPECT_FALSE(kit->removePort("COM6"));
    EXPECT_EQ(kit->lastError(), kiterr::PortInUse);
    EXPECT_FALSE(host->devices().nodeForComName("COM6").isEmpty());
    program.close();
    EXPECT_TRUE(waitFor(2000, [&] { return host->devices().nodeForComName("COM6").isEmpty(); }));
    EXPECT_TRUE(sawEvent(kitev::Closed, 0));
}

TEST_F(PtyKit, AnotherProcessIsAskedAndARefusalHangsItUp)
{
    installDriver();
    ASSERT_TRUE(kit->apiInit());
    makePort("COM6", 0);
    const QString node = kit->nodeOf("COM6");
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(node.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
        ::sleep(3);
        ::_exit(fd >= 0 ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    EXPECT_TRUE(waitFor(2500, [&] { return sawEvent(kitev::OpenRequest, quint32(child)); }));
    // Refused: the name now leads to a fresh pseudo-terminal.
    EXPECT_NE(kit->nodeOf("COM6"), node);
    EXPECT_EQ(host->devices().nodeForComName("COM6"), kit->nodeOf("COM6"));
    EXPECT_FALSE(sawEvent(kitev::Opened, 0));
    int status = 0;
    ::waitpid(child, &status, 0);
}

TEST_F(PtyKit, LinesComeOnlyFromProcessesThatHoldThePort)
{
    installDriver();
    ASSERT_TRUE(kit->apiInit());
    makePort("COM6");
    const QString channel =
        host->registry().stringValue(QString(PtyPortKit::EnumBranch) + "\\COM6", "LineChannel");
    ASSERT_FALSE(channel.isEmpty());
    // Another process that does not hold the port is not heard.
    const pid_t child = ::fork();
    if (child == 0) {
        for (int i = 3; i < 1024; ++i)
            ::close(i);  // what a fork inherits is not held by a program
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, channel.toLocal8Bit().constData(), sizeof addr.sun_path - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            ::_exit(1);
        const char line[] = "COM6 RTS 1\n";
        ::write(fd, line, sizeof line - 1);
        ::sleep(1);
        ::_exit(0);
    }
    int status = 0;
    waitFor(1500);
    ::waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(sawEvent(kitev::Rts, 1));

    // The suite's serial layer in this process is.
    QtSerialPort program(*host);
    ASSERT_TRUE(program.open("COM6"));
    program.setRts(true);
    EXPECT_TRUE(waitFor(2000, [&] { return sawEvent(kitev::Rts, 1); }));
    EXPECT_TRUE(sawEvent(kitev::Dtr, 0));
    // A real port is no concern of the kit.
    EXPECT_FALSE(SendVirtualPortLines(*host, "COM5", true, true));

    // The keying program closes the port (or ends) with RTS up: the line drops.
    events.clear();
    program.close();
    EXPECT_TRUE(waitFor(2000, [&] { return sawEvent(kitev::Rts, 0); }));
    EXPECT_FALSE(sawEvent(kitev::Dtr, 0));  // it was down already
}

TEST_F(PtyKit, StalePortsOfAnEndedProcessAreCleared)
{
    const QString key = QString(PtyPortKit::EnumBranch) + "\\COM7";
    host->devices().setComName("/dev/pts/999", "COM7");
    host->devices().claimComNumber(7);
    host->registry().setString(key, "Node", "/dev/pts/999");
    host->registry().setValue(key, "OwnerPid", RegValue::makeDWord(0x7ffffff0));
    host->registry().setValue(key, "ComDbClaimed", RegValue::makeDWord(1));
    // The id of a live process that does not hold the port's node (the id
    // came round again, after a restart say): its entry is stale too.
    const QString reused = QString(PtyPortKit::EnumBranch) + "\\COM9";
    host->devices().setComName("/dev/pts/998", "COM9");
    host->registry().setString(reused, "Node", "/dev/pts/998");
    host->registry().setValue(reused, "OwnerPid", RegValue::makeDWord(quint32(::getpid())));
    // A stale entry whose node another device holds now under its own name.
    const QString moved = QString(PtyPortKit::EnumBranch) + "\\COM11";
    host->devices().setComName("/dev/pts/997", "COM3");
    host->registry().setString(moved, "Node", "/dev/pts/997");
    host->registry().setValue(moved, "OwnerPid", RegValue::makeDWord(0x7ffffff1));
    EXPECT_FALSE(kit->apiInit());  // the driver went meanwhile: the ports go all the same
    EXPECT_TRUE(host->devices().nodeForComName("COM7").isEmpty());
    EXPECT_FALSE(host->registry().keyExists(key));
    EXPECT_FALSE(DeviceStore::comDbBit(host->devices().comDb(), 7));
    EXPECT_TRUE(host->devices().nodeForComName("COM9").isEmpty());
    EXPECT_FALSE(host->registry().keyExists(reused));
    EXPECT_EQ(host->devices().nodeForComName("COM3"), "/dev/pts/997");
    EXPECT_FALSE(host->registry().keyExists(moved));

    // The entries of a live kit stay.
    installDriver();
    ASSERT_TRUE(kit->apiInit());
    makePort("COM6");
    PtyPortKit other(*host);
    ASSERT_TRUE(other.apiInit());
    EXPECT_EQ(host->devices().nodeForComName("COM6"), kit->nodeOf("COM6"));
}

TEST_F(PtyKit, ComDbKeepsANumberTheKitDidNotClaim)
{
    installDriver();
    ASSERT_TRUE(kit->apiInit());
    host->devices().claimComNumber(6);  // held for a device that is away
    for (const QString name : {"COM6", "COM7"}) {
        ASSERT_TRUE(kit->createPort(name, "QVN PTT Control"));
        ASSERT_TRUE(kit->removePort(name));
    }
    EXPECT_TRUE(DeviceStore::comDbBit(host->devices().comDb(), 6));
    EXPECT_FALSE(DeviceStore::comDbBit(host->devices().comDb(), 7));
}

TEST_F(PtyKit, MakingAPortAgainCancelsItsDeferredRemoval)
{
    installDriver();
    ASSERT_TRUE(kit->apiInit());
    const quint32 h = makePort("COM6");
    QtSerialPort program(*host);
    ASSERT_TRUE(program.open("COM6"));
    EXPECT_TRUE(waitFor(2000, [&] { return sawEvent(kitev::Opened, 0); }));
    kit->detach(h);
    EXPECT_FALSE(kit->removePort("COM6"));
    EXPECT_EQ(kit->lastError(), kiterr::PortInUse);
    // The split is made again before the program lets go.
    EXPECT_FALSE(kit->createPort("COM6", "QVN Radio Control"));
    EXPECT_EQ(kit->lastError(), kiterr::PortExists);
    program.close();
    waitFor(300);
    EXPECT_FALSE(kit->nodeOf("COM6").isEmpty());
    EXPECT_FALSE(host->devices().nodeForComName("COM6").isEmpty());
}

// Another process that opens node, writes "TX1;", raises RTS over the line
// channel and keeps the port for stayMs.
pid_t openAndKey(const QString& node, const QString& channel, int stayMs)
{
    const QByteArray n = node.toLocal8Bit();
    const QByteArray path = channel.toLocal8Bit();
    const pid_t child = ::fork();
    if (child != 0)
        return child;
    const int fd = ::open(n.constData(), O_RDWR | O_NOCTTY);
    if (fd < 0)
        ::_exit(1);
    ::write(fd, "TX1;", 4);
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.constData(), sizeof addr.sun_path - 1);
    if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        ::_exit(2);
    const char line[] = "COM6 RTS 1\n";
    ::write(s, line, sizeof line - 1);
    ::usleep(useconds_t(stayMs) * 1000);
    ::_exit(0);
}

// A program of another process opens the port, writes and raises RTS at once;
// the answer to its open request takes a while (a question on screen). Nothing
// of it may reach the splitter before it is allowed, and nothing at all when
// it is refused.
class AskedProgram : public PtyKit, public ::testing::WithParamInterface<int> {};

TEST_P(AskedProgram, IsHeardOnlyOnceAllowed)
{
    const int answer = GetParam();
    installDriver();
    ASSERT_TRUE(kit->apiInit());
    ASSERT_TRUE(kit->createPort("COM6", "QVN PTT Control"));
    const QString channel =
        host->registry().stringValue(QString(PtyPortKit::EnumBranch) + "\\COM6", "LineChannel");
    bool asking = false;
    std::vector<Event> duringQuestion;
    const quint32 h = kit->attach("COM6", [&](int e, quint32 v, quint32) {
        if (asking)
            duringQuestion.push_back({e, v});
        events.push_back({e, v});
        if (e != kitev::OpenRequest)
            return 0;
        asking = true;
        waitFor(1200);
        asking = false;
        return answer;
    }, 13);
    ASSERT_NE(h, 0u);
    const pid_t child = openAndKey(kit->nodeOf("COM6"), channel, 3000);
    ASSERT_GT(child, 0);
    EXPECT_TRUE(waitFor(2500, [&] { return sawEvent(kitev::OpenRequest, quint32(child)); }));
    waitFor(answer == 1 ? 2000 : 1500, [&] {
        return answer == 1 && sawEvent(kitev::Rts, 1) && kit->inQueueBytes(h) == 4;
    });
    EXPECT_EQ(duringQuestion.size(), 0u);
    EXPECT_EQ(sawEvent(kitev::Rts, 1), answer == 1);
    EXPECT_EQ(kit->inQueueBytes(h), answer == 1 ? 4 : 0);
    ::kill(child, SIGTERM);
    int status = 0;
    ::waitpid(child, &status, 0);
}

INSTANTIATE_TEST_SUITE_P(Answers, AskedProgram, ::testing::Values(0, 1));

}  // namespace

namespace {

// The program lets go of the port while its open is still being asked about:
// the RTS it raised meanwhile does not key the radio after a late Yes.
TEST_F(PtyKit, LinesOfAProgramThatLeftDuringTheQuestionAreDropped)
{
    installDriver();
    ASSERT_TRUE(kit->apiInit());
    ASSERT_TRUE(kit->createPort("COM6", "QVN PTT Control"));
    const QString channel =
        host->registry().stringValue(QString(PtyPortKit::EnumBranch) + "\\COM6", "LineChannel");
    ASSERT_NE(kit->attach("COM6", [&](int e, quint32 v, quint32) {
        events.push_back({e, v});
        if (e == kitev::OpenRequest)
            waitFor(1500);
        return e == kitev::OpenRequest ? 1 : 0;
    }, 13), 0u);
    const pid_t child = openAndKey(kit->nodeOf("COM6"), channel, 300);
    ASSERT_GT(child, 0);
    EXPECT_TRUE(waitFor(2500, [&] { return sawEvent(kitev::OpenRequest, quint32(child)); }));
    waitFor(500);
    EXPECT_FALSE(sawEvent(kitev::Rts, 1));
    int status = 0;
    ::waitpid(child, &status, 0);
}

}  // namespace

namespace {

// Opens the port's node as any program does with plain termios.
int openNode(const QString& node)
{
    return ::open(node.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
}

QByteArray readFd(int fd)
{
    QByteArray got;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
        got.append(buf, qsizetype(n));
    return got;
}

TEST_F(PtyKit, CountsPlainOpensAndForwardsAnyRate)
{
    installDriver();
    ASSERT_TRUE(kit->apiInit());
    makePort("COM6");
    EXPECT_EQ(kit->openCount("COM6"), 0);
    const int a = openNode(kit->nodeOf("COM6"));
    const int b = openNode(kit->nodeOf("COM6"));
    ASSERT_GE(a, 0);
    EXPECT_EQ(kit->openCount("COM6"), 2);
    EXPECT_EQ(kit->openCount("COM7"), 0);

    // A rate termios has no name for, set as any program may (termios2).
    ASSERT_TRUE(SetTerminalSpeed(a, 31250));
    EXPECT_TRUE(waitFor(2000, [&] { return sawEvent(kitev::BaudRate, 31250); }));
    ASSERT_TRUE(SetTerminalSpeed(a, 115200));
    EXPECT_TRUE(waitFor(2000, [&] { return sawEvent(kitev::BaudRate, 115200); }));

    ::close(a);
    EXPECT_TRUE(waitFor(1000, [&] { return kit->openCount("COM6") == 1; }));
    ::close(b);
    EXPECT_TRUE(waitFor(1000, [&] { return kit->openCount("COM6") == 0; }));
}

TEST_F(PtyKit, NothingWaitsForAProgramThatIsNotThere)
{
    installDriver();
    ASSERT_TRUE(kit->apiInit());
    const quint32 h = makePort("COM6");
    ASSERT_TRUE(kit->write(h, "before anyone"));
    const int first = openNode(kit->nodeOf("COM6"));
    ASSERT_GE(first, 0);
    ASSERT_TRUE(waitFor(1000, [&] { return kit->openCount("COM6") == 1; }));
    ASSERT_TRUE(kit->write(h, "for the first"));
    QByteArray got;
    EXPECT_TRUE(waitFor(1000, [&] {
        got += readFd(first);
        return got.size() >= 13;
    }));
    EXPECT_EQ(got, "for the first");
    // Left unread when the program goes: the next one does not get it.
    ASSERT_TRUE(kit->write(h, "unread"));
    waitFor(100);
    ::close(first);
    ASSERT_TRUE(waitFor(1000, [&] { return kit->openCount("COM6") == 0; }));
    ASSERT_TRUE(kit->write(h, "after it left"));
    const int second = openNode(kit->nodeOf("COM6"));
    ASSERT_TRUE(waitFor(1000, [&] { return kit->openCount("COM6") == 1; }));
    waitFor(200);
    EXPECT_EQ(readFd(second), QByteArray());
    ::close(second);
}

TEST_F(PtyKit, AProgramWaitsWhileItsBytesAreUnread)
{
    installDriver();
    ASSERT_TRUE(kit->apiInit());
    const quint32 h = makePort("COM6");
    const int fd = openNode(kit->nodeOf("COM6"));
    ASSERT_GE(fd, 0);
    QByteArray sent;
    for (int i = 0; i < 300 * 1024; ++i)
        sent.append(char(i % 251));
    // The program writes as fast as the terminal takes it; nothing is read.
    qsizetype off = 0;
    const auto pushMore = [&] {
        for (ssize_t n; off < sent.size() && (n = ::write(fd, sent.constData() + off, size_t(sent.size() - off))) > 0;)
            off += n;
    };
    waitFor(1000, [&] {
        pushMore();
        return false;
    });
    EXPECT_LT(off, sent.size());  // held back: its writes wait
    EXPECT_LE(kit->inQueueBytes(h), VirtualPortKit::InQueueLimit + 4096);
    // Read at last: everything arrives, in order.
    QByteArray got;
    EXPECT_TRUE(waitFor(5000, [&] {
        pushMore();
        got += kit->read(h, kit->inQueueBytes(h));
        return got.size() >= sent.size();
    }));
    EXPECT_EQ(got, sent);
    ::close(fd);
}

}  // namespace
