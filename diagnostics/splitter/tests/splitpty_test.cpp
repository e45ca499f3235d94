// One split end to end over real pseudo-terminals: the interface is a
// simulator's pseudo-terminal, the virtual ports are the kit's, and a program
// opens the radio port through the suite's serial layer.
#include <QDir>
#include <QFile>
#include <QTimer>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "diagnostics/splitter/splitlogic.h"
#include "platform/serial/ptyport.h"
#include "platform/serial/qtserialport.h"
#include "platform/vport/ptyportkit.h"
#include "platform/wait.h"
#include "testing/fakes.h"
#include "testing/tempenv.h"
#include "splitfixture.h"

namespace qvn::caldera::test {
namespace {

// One split is made over pseudo-terminals. Bytes and line settings must cross in both directions,
// and then the split is taken down with no dialog.
TEST(SplitOverPtys, BytesAndSettingsCrossTheSplit)
{
    qvn::testing::TempEnv env;
    HostStore host(env.hostRoot());
    QDir().mkpath(host.windowsFolder() + "system32/drivers");
    // An empty driver file is put in the Windows folder before the kit's load() is asserted.
    QFile(host.windowsFolder() + PtyPortKit::DriverFile).open(QIODevice::WriteOnly);
    // SplitWaits is shared global state, so it is set here and restored to the default
    // SplitTimings at the end.
    SplitWaits = {2, 1, 3, 1, 2, 1};

    PtyPortKit kit(host);
    ASSERT_TRUE(kit.load());
    ASSERT_TRUE(kit.apiInit());
    QtSerialPortFactory serial(host);
    qvn::testing::FakeDialogs dialogs;
    // The interface is a pseudo-terminal registered as COM3, and the test holds its far end to
    // read and write it.
    PtyPort interface(host, "COM3");
    ASSERT_TRUE(interface.isValid()) << interface.errorString().toStdString();

    SplitEngine engine(1, &kit, &serial, dialogs, host);
    engine.names = {"COM3", "COM6", "COM8", "COM9", false};
    engine.PortsCreateAndAttach();
    ASSERT_TRUE(engine.AllPortsReady()) << dialogs.texts().join('|').toStdString();
    EXPECT_TRUE(COMActive(host, "COM6"));
    EXPECT_TRUE(COMActive(host, "COM8"));

    QtSerialPort program(host);
    ASSERT_TRUE(program.open("COM6")) << program.errorString().toStdString();
    LineSettings s;
    s.baud = 38400;
    ASSERT_TRUE(program.setLineSettings(s));
    // The program's baud change reaches the interface only through the split, so the test polls
    // the engine's port for up to 3000 ms.
    EXPECT_TRUE(waitFor(3000, [&] { return engine.Comm()->lineSettings().baud == 38400; }));

    // A NUL byte and a 0xFE byte show that the data crosses unchanged.
    const QByteArray query("FA;\x00\xfe", 5);
    ASSERT_TRUE(program.write(query));
    QByteArray atInterface;
    EXPECT_TRUE(waitFor(3000, [&] {
        // Reads are added up because the bytes may arrive in several pieces.
        atInterface += interface.readAll();
        return atInterface.size() >= query.size();
    }));
    EXPECT_EQ(atInterface, query);

    interface.write("FA00014070000;");
    QByteArray atProgram;
    EXPECT_TRUE(waitFor(3000, [&] {
        atProgram += program.readAll();
        return atProgram.size() >= 14;
    }));
    EXPECT_EQ(atProgram, "FA00014070000;");

    // Keying through the PTT port: the suite's serial layer hands the lines
    // to the kit.
    QtSerialPort keyer(host);
    ASSERT_TRUE(keyer.open("COM8"));
    keyer.setRts(true);
    EXPECT_TRUE(waitFor(3000, [&] { return engine.Comm()->rts(); }));
    keyer.setDtr(true);
    EXPECT_TRUE(waitFor(3000, [&] { return engine.Comm()->dtr(); }));
    keyer.setRts(false);
    EXPECT_TRUE(waitFor(3000, [&] { return !engine.Comm()->rts(); }));
    keyer.close();

    program.close();
    // The program is closed and a short wait follows before removal, so that no program still
    // holds the radio port when it is deleted.
    waitFor(200);
    engine.PortsDetachAndRemove();
    EXPECT_FALSE(engine.AnyPortActive()) << dialogs.texts().join('|').toStdString();
    EXPECT_FALSE(COMActive(host, "COM6"));
    EXPECT_FALSE(COMActive(host, "COM8"));
    EXPECT_TRUE(dialogs.calls.isEmpty()) << dialogs.texts().join('|').toStdString();
    SplitWaits = SplitTimings{};
}

// A split over real pseudo-terminals: the kit, the suite's serial layer, and
// an interface whose far end the test holds.
class SplitPty : public ::testing::Test {
protected:
    // Each SplitPty test gets a host, a loaded-driver file, an initialised pseudo-terminal kit and
    // an engine with the split off. The interface is made by each test itself.
    SplitPty()
    {
        QDir().mkpath(host.windowsFolder() + "system32/drivers");
        QFile(host.windowsFolder() + PtyPortKit::DriverFile).open(QIODevice::WriteOnly);
        SplitWaits = {2, 1, 3, 1, 2, 1};
        EXPECT_TRUE(kit.apiInit());
        engine.names = {"COM3", "COM6", "COM8", "COM9", false};
    }
    // SplitWaits is global, so it is reset here even when a test fails early.
    ~SplitPty() override { SplitWaits = SplitTimings{}; }

    // Members are built in declaration order. The engine comes last because it takes the kit, the
    // serial factory, the dialogs and the host.
    qvn::testing::TempEnv env;
    HostStore host{env.hostRoot()};
    PtyPortKit kit{host};
    QtSerialPortFactory serial{host};
    qvn::testing::FakeDialogs dialogs;
    SplitEngine engine{1, &kit, &serial, dialogs, host};
};

// An interface that takes bytes no faster than a serial line: the far end
// reads bytesPerTick every 10 ms.
struct SlowInterface {
    SlowInterface(HostStore& host, const char* com, int bytesPerTick)
    {
        char name[256] = {};
        termios raw{};
        cfmakeraw(&raw);
        // A raw pseudo-terminal pair is opened. The slave's name goes into the device map, and the
        // master is the far end that the timer drains.
        EXPECT_EQ(::openpty(&master, &slave, name, &raw, nullptr), 0);
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        // This maps the slave's node to the given COM name, so the split opens it as the
        // interface.
        host.devices().setComName(name, com);
        // Every 10 ms, at most bytesPerTick bytes are taken into got. This read rate is the
        // interface's speed limit.
        QObject::connect(&timer, &QTimer::timeout, [this, bytesPerTick] {
            QByteArray buf(bytesPerTick, 0);
            const ssize_t n = ::read(master, buf.data(), size_t(buf.size()));
            if (n > 0)
                got.append(buf.constData(), qsizetype(n));
        });
        timer.start(10);
    }
    ~SlowInterface()
    {
        ::close(slave);
        ::close(master);
    }
    // Both descriptors are -1 until openpty fills them.
    int master = -1, slave = -1;
    QTimer timer;
    QByteArray got;
};

TEST_F(SplitPty, ABurstToASlowInterfaceArrivesWhole)
{
    // About 115200 baud, ten times faster so that the test is short.
    SlowInterface interface(host, "COM3", 1152);
    engine.PortsCreateAndAttach();
    ASSERT_TRUE(engine.AllPortsReady()) << dialogs.texts().join('|').toStdString();

    QtSerialPort program(host);
    ASSERT_TRUE(program.open("COM6")) << program.errorString().toStdString();
    QByteArray sent;
    // 25 blocks of 4096 bytes make 102400 bytes. The values run modulo 253, so the pattern does
    // not repeat in step with the block size and any lost or shifted byte breaks the compare.
    for (int block = 0; block < 25; ++block) {
        QByteArray b(4096, 0);
        for (int i = 0; i < b.size(); ++i)
            b[i] = char((block * 4096 + i) % 253);
        // The program's own serial layer queues what the port cannot take.
        ASSERT_TRUE(program.write(b)) << block << program.errorString().toStdString();
        sent += b;
        // A 5 ms pause between writes lets the event loop forward bytes while the program keeps
        // writing.
        waitFor(5);
    }
    // At 115200 bytes a second, 102400 bytes need roughly 0.9 s of reading, well inside the 20000
    // ms wait.
    EXPECT_TRUE(waitFor(20000, [&] { return interface.got.size() >= sent.size(); }))
        << interface.got.size() << " of " << sent.size();
    EXPECT_EQ(interface.got.size(), sent.size());
    EXPECT_TRUE(interface.got == sent);
    EXPECT_TRUE(engine.AllPortsReady());
    EXPECT_TRUE(program.isOpen());
    EXPECT_TRUE(dialogs.calls.isEmpty()) << dialogs.texts().join('|').toStdString();
    program.close();
}

// A program that opens the virtual port's node with plain open() still counts as using it. Abort
// keeps the split, and once the descriptor is closed, Delete goes through silently.
TEST_F(SplitPty, AProgramOnPlainTermiosIsSeenAsUsingThePort)
{
    PtyPort interface(host, "COM3");
    engine.PortsCreateAndAttach();
    ASSERT_TRUE(engine.AllPortsReady());
    // nodeOf gives the kit's device path for COM6, which the test opens directly.
    const int fd = ::open(kit.nodeOf("COM6").toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    dialogs.buttons = {id::Abort};
    engine.PortsDetachAndRemove();
    ASSERT_EQ(dialogs.calls.size(), 1);
    EXPECT_EQ(dialogs.calls[0].caption, "Ports In Use!");
    EXPECT_TRUE(dialogs.calls[0].text.startsWith("COM6 is currently being used by other software."));
    EXPECT_TRUE(engine.AllPortsReady());
    ::close(fd);
    waitFor(100);
    dialogs.calls.clear();
    engine.PortsDetachAndRemove();
    EXPECT_FALSE(engine.AnyPortActive());
    EXPECT_TRUE(dialogs.calls.isEmpty()) << dialogs.texts().join('|').toStdString();
}

// Dropping the interface's pseudo-terminal triggers onInterfaceLost. The callback removes the
// ports itself without asking, and a new interface then carries a fresh split end to end.
TEST_F(SplitPty, UnplugAndReplug)
{
    auto interface = std::make_unique<PtyPort>(host, "COM3");
    engine.PortsCreateAndAttach();
    ASSERT_TRUE(engine.AllPortsReady());
    bool lost = false;
    engine.onInterfaceLost = [&](const QString&) {
        lost = true;
        engine.PortsDetachAndRemove(false);
    };
    interface.reset();
    EXPECT_TRUE(waitFor(3000, [&] { return lost; }));
    EXPECT_FALSE(engine.AnyPortActive());
    EXPECT_FALSE(COMActive(host, "COM6"));
    EXPECT_FALSE(COMActive(host, "COM8"));

    interface = std::make_unique<PtyPort>(host, "COM3");
    engine.PortsCreateAndAttach();
    ASSERT_TRUE(engine.AllPortsReady()) << dialogs.texts().join('|').toStdString();
    QtSerialPort program(host);
    ASSERT_TRUE(program.open("COM6"));
    // The interface writes only once the kit counts the program's open on COM6.
    ASSERT_TRUE(waitFor(1000, [&] { return kit.openCount("COM6") == 1; }));
    interface->write("FA;");
    QByteArray got;
    EXPECT_TRUE(waitFor(2000, [&] {
        got += program.readAll();
        return got.size() >= 3;
    }));
    EXPECT_EQ(got, "FA;");
    program.close();
    waitFor(100);
    engine.PortsDetachAndRemove();
}

}  // namespace
}  // namespace qvn::caldera::test
