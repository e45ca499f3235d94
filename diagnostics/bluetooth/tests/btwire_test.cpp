/*
 * Tests WireBluetooth end to end on a platform of fakes: a host store from a fixture, recording
 * dialogs and launcher, and serial ports with the simulator on COM12. Through the main window's
 * hooks it opens the port and shows the configuration window. It then checks that the window read
 * the interface, closed the port when it went, and owns the windows it opens over itself.
 */
#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <gtest/gtest.h>

#include "diagnostics/bluetooth/bluetoothwindow.h"
#include "diagnostics/bluetooth/btcommandwindow.h"
#include "diagnostics/bluetooth/btdebugwindow.h"
#include "diagnostics/bluetooth/btwire.h"
#include "diagnostics/bluetooth/waitwindow.h"
#include "diagnostics/mainwindow.h"
#include "diagnostics/startup.h"
#include "platform/bundle.h"
#include "platform/serial/fakeserialport.h"
#include "testing/btsim/btsim.h"
#include "testing/fakes.h"
#include "testing/tempenv.h"

using namespace qvn;
using namespace qvn::caldera;

// The main window's hooks open the port and show the window modally; the
// window reads the interface when it comes up and closes the port when it
// goes; the windows it opens over itself belong to it.
TEST(BtWire, MainWindowOpensAndShowsTheConfiguration)
{
    qvn::testing::TempEnv env;
    env.useFixtureHost("basic");
    Platform platform;
    platform.host = std::make_unique<HostStore>(env.hostRoot());
    auto dialogs = std::make_unique<qvn::testing::FakeDialogs>();
    qvn::testing::FakeDialogs& boxes = *dialogs;
    platform.dialogs = std::move(dialogs);
    platform.launcher = std::make_unique<qvn::testing::FakeLauncher>();
    FakeSerialPortFactory ports;
    platform.serial = &ports;
    sim::BtSim sim;
    sim.attach(*ports.addDevice("COM12"));
    // With no tray available the main window does not use one; the original check is restored at
    // the end.
    TrayAvailable = [] { return false; };
    InitMainUnit();
    // With the debug flag set, the debug window is expected to be shown and to log the session.
    BtDebugFlag = true;
    {
        // The inner block ends every window before FinalizeMainUnit runs and the flag is cleared.
        MainWindow main(platform);
        main.mainTimer->stop();
        BluetoothWindow config(platform);
        WaitWindow wait(platform);
        BtDebugWindow debug(platform);
        BtCommandWindow blast(platform);
        // No settle delay, so the read starts as soon as the window shows.
        config.settleDelayMs = 0;
        WireBluetooth(main, platform);
        EXPECT_EQ(debug.parentWidget(), &config);
        EXPECT_EQ(blast.parentWidget(), &config);
        EXPECT_TRUE(blast.isWindow());

        MainWindowFeatures& f = main.features();
        ASSERT_TRUE(f.openBtPort("COM12", true, true));
        bool wasReady = false;
        QTimer poll;
        // The window is closed once it has read the interface and gone idle.
        QObject::connect(&poll, &QTimer::timeout, &config, [&] {
            if (config.ready() && !config.busy()) {
                wasReady = true;
                config.close();
            }
        });
        poll.start(20);
        // A fallback close after ten seconds keeps the modal show below from hanging.
        QTimer::singleShot(10000, &config, [&] { config.close(); });  // never hang
        // This returns only when the window closes, since it is shown modally.
        f.showBtConfig();
        EXPECT_TRUE(wasReady);
        EXPECT_EQ(sim.unit.received.first(), "AT*VERSN?");
        // Closing the window closed the port, which the debug log's last "CLOSE:" line confirms.
        EXPECT_FALSE(config.serialPort()->isOpen());
        EXPECT_TRUE(debug.isVisible());
        EXPECT_TRUE(debug.logText->toPlainText().endsWith("CLOSE:\tCOM12"));
        // No dialog box was raised along the way.
        EXPECT_TRUE(boxes.calls.isEmpty());
        debug.hide();
    }
    BtDebugFlag = false;
    FinalizeMainUnit();
    TrayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
}
