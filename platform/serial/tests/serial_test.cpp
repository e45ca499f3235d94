// The serial service over a pseudo-terminal registered in the COM name map,
// and the fake's modem lines (pseudo-terminals have none).

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "platform/hoststore/devicestore.h"
#include "platform/hoststore/hoststore.h"
#include "platform/serial/fakeserialport.h"
#include "platform/serial/ptyport.h"
#include "platform/serial/qtserialport.h"
#include "platform/vport/ptyportkit.h"
#include "platform/wait.h"
#include "testing/tempenv.h"

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

using namespace qvn;

namespace {
// env is declared before host, so it is built first (host reads its hostRoot()) and destroyed
// after it.
struct Host {
    qvn::testing::TempEnv env;
    HostStore host{env.hostRoot()};
};

// Every byte value 0 to 255 in order, so a round trip shows that none is dropped or changed, NUL,
// CR, LF and high bytes included.
QByteArray allBytes()
{
    QByteArray b;
    for (int i = 0; i < 256; ++i)
        b.append(char(i));
    return b;
}
}  // namespace

TEST(QtSerialPort, RoundTripOverAPseudoTerminalOpenedByComName)
{
    Host h;
    PtyPort pty(h.host, "COM40");
    ASSERT_TRUE(pty.isValid()) << pty.errorString().toStdString();
    // The PtyPort registers COM40 in the map, and the COM database marks number 40 as taken.
    EXPECT_TRUE(DeviceStore::comDbBit(h.host.devices().comDb(), 40));

    QtSerialPort port(h.host);
    port.setDtr(true);  // remembered while closed; a pty refuses it quietly
    port.setRts(false);
    // Opened in lower case; open keeps the name as given (trimmed), so portName() answers "com40",
    // not "COM40".
    ASSERT_TRUE(port.open("com40")) << port.errorString().toStdString();
    EXPECT_EQ(port.portName(), "com40");
    EXPECT_TRUE(port.dtr());
    EXPECT_FALSE(port.rts());
    // The port is open, so the settings reach the device at once through applySettings.
    ASSERT_TRUE(port.setLineSettings({115200, 8, Parity::None, StopBits::One}));
    EXPECT_EQ(port.lineSettings().baud, 115200);

    // Every byte value both ways, unchanged.
    ASSERT_TRUE(port.write(allBytes()));
    // Whatever the pty could not take at once waits in the output queue; waitFor runs the event
    // loop, so the write notifier can send the rest.
    EXPECT_TRUE(waitFor(3000, [&] { return pty.bytesAvailable() >= 256; }));
    EXPECT_EQ(pty.readAll(), allBytes());

    QSignalSpy data(&port, &SerialPort::dataReceived);
    QByteArray got;
    // The bytes may arrive over several dataReceived signals, so each signal's readAll is
    // appended; 258 is the 256 bytes plus CR and LF.
    QObject::connect(&port, &SerialPort::dataReceived, &port, [&] { got += port.readAll(); });
    pty.write(allBytes() + "\r\n");
    EXPECT_TRUE(waitFor(3000, [&] { return got.size() >= 258; }));
    EXPECT_EQ(got, allBytes() + "\r\n");
    EXPECT_GE(data.count(), 1);

    // No modem lines on a pty: the input lines read low, and that is no fault.
    QSignalSpy failed(&port, &SerialPort::failed);
    // On a pty the first modem poll gets UnsupportedOperationError, clears it and stops the timer,
    // so the inputs stay empty and failed is never emitted.
    waitFor(3 * QtSerialPort::ModemPollMs);
    EXPECT_FALSE(port.cts() || port.dsr() || port.ri() || port.dcd());
    EXPECT_EQ(failed.count(), 0);
    EXPECT_TRUE(port.isOpen());

    port.close();
    EXPECT_FALSE(port.isOpen());
    // A closed port refuses at once and queues nothing.
    EXPECT_FALSE(port.write("x"));
    EXPECT_TRUE(port.dtr());  // still remembered
}

TEST(QtSerialPort, UnknownNameAndVanishedDevice)
{
    Host h;
    QtSerialPort port(h.host);
    // COM99 is not in the map, so nodeForComName gives an empty node and open fails before
    // touching any device.
    EXPECT_FALSE(port.open("COM99"));
    EXPECT_TRUE(port.errorString().contains("COM99")) << port.errorString().toStdString();
    EXPECT_TRUE(port.errorString().contains("no such port"));

    // A name whose node is gone.
    ASSERT_EQ(h.host.devices().setComName("/dev/ttyUSB97", "COM97"), 0);
    EXPECT_FALSE(port.open("COM97"));
    EXPECT_TRUE(port.errorString().contains("/dev/ttyUSB97")) << port.errorString().toStdString();
}

TEST(QtSerialPort, HangUpIsReportedAsAFailureThatClosesThePort)
{
    Host h;
    // Held by pointer so that its far end can be destroyed while the port is still open.
    auto pty = std::make_unique<PtyPort>(h.host, "COM41");
    ASSERT_TRUE(pty->isValid());
    QtSerialPort port(h.host);
    ASSERT_TRUE(port.open("COM41"));
    QSignalSpy failed(&port, &SerialPort::failed);
    // Closing the far end hangs up the terminal; onError turns that into lose(), which closes the
    // port and emits failed.
    pty.reset();  // the far end goes away
    EXPECT_TRUE(waitFor(3000, [&] { return failed.count() > 0; }));
    EXPECT_FALSE(port.isOpen());
    EXPECT_TRUE(h.host.devices().nodeForComName("COM41").isEmpty());
}

// A pseudo-terminal whose far end the test reads (or not) itself.
struct RawPty {
    // Opens a raw pty pair with a nonblocking master and maps com to the slave's node; nothing
    // reads the master until drain() is called, so the terminal's buffer can fill up.
    explicit RawPty(HostStore& host, const char* com)
    {
        char name[256] = {};
        termios raw{};
        // Raw mode, so no echo or CR/LF translation changes the bytes on the way.
        cfmakeraw(&raw);
        EXPECT_EQ(::openpty(&master, &slave, name, &raw, nullptr), 0);
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        node = name;
        host.devices().setComName(node, com);
    }
    ~RawPty()
    {
        ::close(slave);
        ::close(master);
    }
    // Reads until read returns 0 or -1; on the nonblocking master an empty buffer ends the loop
    // instead of blocking.
    QByteArray drain()
    {
        QByteArray got;
        char buf[8192];
        for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;)
            got.append(buf, qsizetype(n));
        return got;
    }
    int master = -1, slave = -1;
    QString node;
};

TEST(QtSerialPort, InputThatWaitedBeforeTheOpenIsDroppedOnlyOnRequest)
{
    // The terminal holds bytes written while no program had it open; a
    // discard right after the open drops them, and what comes next is read.
    Host h;
    PtyPort pty(h.host, "COM46");
    ASSERT_TRUE(pty.isValid()) << pty.errorString().toStdString();
    const QByteArray old = "$GPRMC,old one\r\n$GPRMC,old two\r\n";
    // Two rounds: without a discard the old bytes come first, followed by "new"; with one, only
    // "new\r\n" arrives.
    for (const bool discard : {false, true}) {
        pty.write(old);
        // Gives the old bytes time to reach the terminal's input queue before the port is opened.
        waitFor(50);
        QtSerialPort port(h.host);
        ASSERT_TRUE(port.open("COM46")) << port.errorString().toStdString();
        if (discard)
            port.discardInput();
        QByteArray got;
        QObject::connect(&port, &SerialPort::dataReceived, &port, [&] { got += port.readAll(); });
        pty.write("new\r\n");
        EXPECT_TRUE(waitFor(3000, [&] { return got.endsWith("new\r\n"); })) << got.constData();
        EXPECT_EQ(got, discard ? QByteArray("new\r\n") : old + "new\r\n");
    }
}

TEST(QtSerialPort, AFullDeviceBufferQueuesTheRestAndKeepsThePortOpen)
{
    Host h;
    RawPty pty(h.host, "COM42");
    QtSerialPort port(h.host);
    ASSERT_TRUE(port.open("COM42"));
    QSignalSpy failed(&port, &SerialPort::failed);
    QSignalSpy written(&port, &SerialPort::bytesWritten);

    // Far more than the terminal holds: taken whole, the rest waits.
    QByteArray burst;
    // 200 KiB, well over the 64 KiB queue bound and the pty's buffer; write takes it whole because
    // the queue was empty, since the size check applies only while bytes wait already.
    for (int i = 0; i < 200 * 1024; ++i)
        burst.append(char(i * 7));
    ASSERT_TRUE(port.write(burst)) << port.errorString().toStdString();
    EXPECT_GT(port.bytesToWrite(), 0);
    // bytesToWrite is at or over WriteQueueLimit, so writeRoom clamps to 0 and even one more byte
    // is refused.
    EXPECT_EQ(port.writeRoom(), 0);
    // Nothing more fits while the queue is over its bound.
    EXPECT_FALSE(port.write("x"));
    EXPECT_TRUE(port.isOpen());

    QByteArray got;
    // Each drain makes the master writable again; the notifier then calls writeOut, and once the
    // queue is empty bytesWritten is emitted.
    EXPECT_TRUE(waitFor(5000, [&] {
        got += pty.drain();
        return got.size() >= burst.size();
    }));
    EXPECT_EQ(got, burst);
    EXPECT_EQ(port.bytesToWrite(), 0);
    EXPECT_GE(written.count(), 1);
    EXPECT_EQ(failed.count(), 0);
    EXPECT_TRUE(port.isOpen());
    EXPECT_TRUE(port.write("x"));
}

TEST(QtSerialPort, AVirtualPortOfAnEndedKitIsNotOpened)
{
    Host h;
    RawPty pty(h.host, "COM43");
    // Records COM43 under the kit's enumeration branch with the pty's node, as a virtual port of
    // the kit.
    const QString key = QString(PtyPortKit::EnumBranch) + "\\COM43";
    h.host.registry().setString(key, "Node", pty.node);
    QtSerialPort port(h.host);
    struct Case {
        quint32 owner;
        bool opens;
    };
    // An ended process; a live one that does not hold the node (its id came
    // round again); this process, which holds it.
    const pid_t other = ::fork();
    if (other == 0) {
        for (int fd = 3; fd < 1024; ++fd)
            ::close(fd);
        ::pause();
        ::_exit(0);
    }
    ASSERT_GT(other, 0);
    // Per the comment above: a process that has ended, the live child, which does not hold the
    // node, and this process, which does; only the last may open.
    for (const Case c : {Case{0x7ffffff0, false}, Case{quint32(other), false}, Case{quint32(::getpid()), true}}) {
        // OwnerPid is rewritten before each open, and the port is closed after each case, so the
        // cases do not affect each other.
        h.host.registry().setValue(key, "OwnerPid", RegValue::makeDWord(c.owner));
        EXPECT_EQ(port.open("COM43"), c.opens) << c.owner;
        if (!c.opens) {
            EXPECT_TRUE(port.errorString().contains("owner has ended")) << port.errorString().toStdString();
        }
        port.close();
    }
    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);
}

TEST(FakeSerialPort, OutputLinesAreRememberedWhileClosedAndSetAtOpen)
{
    FakeSerialPortFactory ports;
    FakeSerialDevice* radio = ports.addDevice("COM7");
    auto port = ports.create();
    port->setRts(false);
    port->setDtr(true);
    EXPECT_FALSE(radio->isOpen());
    // The fake accepts the name with a device-path prefix and in lower case.
    ASSERT_TRUE(port->open("\\\\.\\com7"));
    EXPECT_TRUE(radio->dtr());
    EXPECT_FALSE(radio->rts());
    ASSERT_TRUE(port->setLineSettings({4800, 7, Parity::Even, StopBits::Two}));
    port->setRts(true);
    port->close();
    port->setRts(false);
    // After the output lines set at open, the default line settings 9600 8 N 1 are applied, then
    // the explicit ones; the setRts(false) after close leaves no event.
    EXPECT_EQ(radio->events, (QStringList{"open", "dtr 1", "rts 0", "line 9600 8 N 1", "line 4800 7 E 2",
                                          "rts 1", "close"}));
    EXPECT_FALSE(radio->rts());  // low on the wire while closed
    EXPECT_FALSE(port->rts());
}

TEST(FakeSerialPort, InputLinesDataAndUnplug)
{
    FakeSerialPortFactory ports;
    FakeSerialDevice* gps = ports.addDevice("COM4");
    // Each write is answered by feeding "echo:" plus the written bytes back as received data.
    gps->onWrite = [&](const QByteArray& b) { gps->feed("echo:" + b); };
    auto port = ports.create();
    ASSERT_TRUE(port->open("COM4"));

    // Another program cannot take the same port.
    auto other = ports.create();
    // A device already open through one port cannot be opened by another.
    EXPECT_FALSE(other->open("COM4"));
    EXPECT_FALSE(other->open("COM5"));
    EXPECT_TRUE(other->errorString().contains("no such port"));

    QSignalSpy lines(port.get(), &SerialPort::modemLinesChanged);
    QSignalSpy data(port.get(), &SerialPort::dataReceived);
    gps->setInputLines(true, false, true, false);
    ASSERT_TRUE(port->write("$PQ"));
    EXPECT_EQ(data.count(), 0);  // delivered from the event loop
    EXPECT_TRUE(waitFor(1000, [&] { return data.count() > 0 && lines.count() > 0; }));
    EXPECT_EQ(port->readAll(), "echo:$PQ");
    EXPECT_EQ(gps->written, "$PQ");
    EXPECT_TRUE(port->cts());
    EXPECT_FALSE(port->dsr());
    EXPECT_TRUE(port->ri());
    EXPECT_FALSE(port->dcd());

    QSignalSpy failed(port.get(), &SerialPort::failed);
    gps->unplug();
    // failed is emitted at once on unplug, not through the event loop.
    EXPECT_EQ(failed.count(), 1);
    EXPECT_FALSE(port->isOpen());
    EXPECT_FALSE(port->cts());
    EXPECT_FALSE(port->open("COM4"));
    gps->replug();
    EXPECT_TRUE(port->open("COM4"));
    // The open while unplugged failed, so only the first open and the one after replug were
    // counted.
    EXPECT_EQ(gps->openCount(), 2);
}
