// One split end to end over real pseudo-terminals: the interface is a
// simulator's pseudo-terminal, the virtual ports are the kit's, and a program
// opens the radio port through the suite's serial layer.
#include <QDir>
#include <QFile>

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

TEST(SplitOverPtys, BytesAndSettingsCrossTheSplit)
{
    qvn::testing::TempEnv env;
    HostStore host(env.hostRoot());
    QDir().mkpath(host.windowsFolder() + "system32/drivers");
    QFile(host.windowsFolder() + PtyPortKit::DriverFile).open(QIODevice::WriteOnly);
    SplitWaits = {2, 1, 3, 1, 2, 1};

    PtyPortKit kit(host);
    ASSERT_TRUE(kit.load());
    ASSERT_TRUE(kit.apiInit());
    QtSerialPortFactory serial(host);
    qvn::testing::FakeDialogs dialogs;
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
    EXPECT_TRUE(waitFor(3000, [&] { return engine.Comm()->lineSettings().baud == 38400; }));

    const QByteArray query("FA;\x00\xfe", 5);
    ASSERT_TRUE(program.write(query));
    QByteArray atInterface;
    EXPECT_TRUE(waitFor(3000, [&] {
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
    waitFor(200);
    engine.PortsDetachAndRemove();
    EXPECT_FALSE(engine.AnyPortActive()) << dialogs.texts().join('|').toStdString();
    EXPECT_FALSE(COMActive(host, "COM6"));
    EXPECT_FALSE(COMActive(host, "COM8"));
    EXPECT_TRUE(dialogs.calls.isEmpty()) << dialogs.texts().join('|').toStdString();
    SplitWaits = SplitTimings{};
}

}  // namespace
}  // namespace qvn::caldera::test
