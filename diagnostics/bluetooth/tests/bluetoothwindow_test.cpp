/*
 * Tests the Bluetooth configuration window and its wait, debug and command windows against a
 * simulated interface attached to a fake serial port COM12, with every message box recorded by
 * FakeDialogs. The keyboard state and the debug switch are lambdas that read fixture fields, so a
 * test sets keys or debugFlag before it opens and activates. TearDown destroys the windows in
 * reverse order of creation and clears the global DeviceTable and DeviceCount that some tests
 * fill. commandsSent lists the lines the simulated unit received, which is how tests check exactly
 * what went over the wire.
 */
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <gtest/gtest.h>

#include "diagnostics/bluetooth/bluetoothwindow.h"
#include "diagnostics/bluetooth/btcommandwindow.h"
#include "diagnostics/bluetooth/btdebugwindow.h"
#include "diagnostics/bluetooth/waitwindow.h"
#include "diagnostics/settings/calsettings.h"
#include "common/devicemanager.h"
#include "common/folders.h"
#include "platform/bundle.h"
#include "platform/inifile/inifile.h"
#include "platform/serial/fakeserialport.h"
#include "testing/btsim/btsim.h"
#include "testing/fakes.h"
#include "testing/tempenv.h"

using namespace qvn;
using namespace qvn::caldera;
using qvn::testing::FakeDialogs;
using qvn::testing::FakeLauncher;

namespace {

// The four windows as Caldera creates them, over fakes, with the simulated
// interface on COM12.
class BtWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform.serial = &ports;
        sim.attach(*ports.addDevice("COM12"));
        // KeyboardState is a static hook; the lambda reads keys when it is called, not when it is
        // installed.
        BluetoothWindow::KeyboardState = [this] { return keys; };

        config = std::make_unique<BluetoothWindow>(platform);
        wait = std::make_unique<WaitWindow>(platform);
        debug = std::make_unique<BtDebugWindow>(platform);
        blast = std::make_unique<BtCommandWindow>(platform);
        debug->debugEnabled = [this] { return debugFlag; };
        // No settling pause before the activation read, so tests run without waiting.
        config->settleDelayMs = 0;
    }
    void TearDown() override
    {
        blast.reset();
        debug.reset();
        wait.reset();
        config.reset();
        // The device table is global and would otherwise carry one test's scan into the next.
        for (DeviceTableEntry& e : DeviceTable)
            e = DeviceTableEntry{};
        DeviceCount = 0;
    }
    // Time limits reached without the clock.
    void fastWaits()
    {
        // Each wait step ignores its arguments and only processes events, so a timed-out read
        // fails at once.
        config->channel()->waitStep = [](int, const std::function<bool()>&) {
            QCoreApplication::processEvents();
        };
    }
    // Opens COM12 as the main window does and activates the window.
    void openAndActivate()
    {
        // The ASSERT returns only from this helper, not from the calling test.
        ASSERT_TRUE(config->OpenBtPort("COM12", true, true));
        config->FormActivate();
    }
    QStringList commandsSent() const
    {
        QStringList out;
        for (const QByteArray& l : sim.unit.received)
            out << QString::fromLatin1(l);
        return out;
    }

    qvn::testing::TempEnv env;
    qvn::testing::FakePlatform platform{env.hostRoot()};
    qvn::testing::FakeDialogs* dialogs = platform.fakeDialogs;
    FakeSerialPortFactory ports;
    sim::BtSim sim;
    Qt::KeyboardModifiers keys = Qt::NoModifier;
    bool debugFlag = false;
    std::unique_ptr<BluetoothWindow> config;
    std::unique_ptr<WaitWindow> wait;
    std::unique_ptr<BtDebugWindow> debug;
    std::unique_ptr<BtCommandWindow> blast;
};

}  // namespace

TEST_F(BtWindowTest, OpenPortTexts)
{
    // A failed open must not change the window's height.
    const int designHeight = config->height();
    // "COM" with no digits gives "No port number specified!", while "PORT7" has no "COM" at all
    // and gives "No port specified!".
    EXPECT_FALSE(config->OpenBtPort("COM", true, true));
    EXPECT_EQ(dialogs->calls.last().caption, "COMError");
    EXPECT_EQ(dialogs->calls.last().text, "No port number specified!");
    EXPECT_EQ(config->height(), designHeight);

    EXPECT_FALSE(config->OpenBtPort("PORT7", true, true));
    EXPECT_EQ(dialogs->calls.last().text, "No port specified!");
    // The fitted panel ends 5 pixels below the AGain combo, because the discoverability row is
    // still hidden.
    const int fitted = config->AGainCombo->geometry().bottom() + 1 + 5;
    EXPECT_EQ(config->configPanelHeight(), fitted);

    // COM13 was never added to the fake port factory, so opening it fails with a third recorded
    // dialog.
    EXPECT_FALSE(config->OpenBtPort("COM13", true, true));  // no such port
    EXPECT_EQ(dialogs->calls.last().caption, "COMError");
    EXPECT_EQ(dialogs->calls.size(), 3);

    // A named port text works because the number is taken after its first "COM", giving 12.
    ASSERT_TRUE(config->OpenBtPort("Airo (COM12)", true, true));
    EXPECT_TRUE(config->serialPort()->isOpen());
    EXPECT_EQ(config->serialPort()->portName().toUpper(), "COM12");
    const LineSettings s = ports.device("COM12")->lineSettings();
    EXPECT_EQ(s.baud, 9600);
    EXPECT_EQ(s.stopBits, StopBits::One);
    EXPECT_EQ(config->OpenButton->text(), "Close COM12");
    EXPECT_EQ(config->StatusText->text(), "COM12 Opened");
    EXPECT_FALSE(config->openPanel->isHidden());
    EXPECT_TRUE(config->portChoicePanel->isHidden());
    EXPECT_EQ(config->configPanelHeight(), fitted);
    // The read waits for FormActivate rather than happening in OpenBtPort.
    EXPECT_TRUE(config->activationPending());

    // Port pick: one item per COM port among the entries of the last scan.
    DeviceCount = 4;
    // Entries 1 to 4 are inside the count. Entry 2 has no port and gives no item, entry 3 keeps
    // its lower-case "com3", and entry 7 lies past the count and is ignored.
    DeviceTable[1].Name = "Linkvaro Airo";
    DeviceTable[1].Port = "COM21";
    DeviceTable[2].Name = "Speakers";
    DeviceTable[3].Name = "USB Serial";
    DeviceTable[3].Port = "com3";
    DeviceTable[4].Name = "Second adapter";
    DeviceTable[4].Port = "COM40";
    DeviceTable[7].Name = "Left over";  // past the count: an older, longer scan's
    DeviceTable[7].Port = "COM21";
    config->CloseBtPort();
    config->ConnectBtInterface();
    // "UTIL_PORT_OPEN" opens no port but shows the port-pick panel, with port number -1.
    ASSERT_TRUE(config->OpenBtPort("UTIL_PORT_OPEN", false, false));
    EXPECT_EQ(config->portNumber(), -1);
    EXPECT_TRUE(config->openPanel->isHidden());
    EXPECT_FALSE(config->portChoicePanel->isHidden());
    EXPECT_EQ(config->PortsCombo->count(), 3);
    EXPECT_EQ(config->PortsCombo->itemText(0), "Linkvaro Airo (COM21)");
    EXPECT_EQ(config->PortsCombo->itemText(1), "USB Serial (com3)");
    EXPECT_EQ(config->PortsCombo->itemText(2), "Second adapter (COM40)");
    EXPECT_EQ(config->configPanelHeight(), fitted);

    // The second adapter is unplugged: the refresh leaves its entry behind
    // the new count, and the list no longer offers it.
    config->PortsCombo->setCurrentIndex(2);
    // The refresh hook is replaced by one that only lowers the count to 3, so entry 4 drops out.
    config->refreshDeviceList = [] { DeviceCount = 3; };
    config->RefreshButtonClick();
    ASSERT_EQ(config->PortsCombo->count(), 2);
    EXPECT_EQ(config->PortsCombo->itemText(1), "USB Serial (com3)");
    // The old selection, index 2, no longer exists, so the list falls back to its first item.
    EXPECT_EQ(config->PortsCombo->currentIndex(), 0);
}

TEST_F(BtWindowTest, ActivationReadsTheInterfaceAndEnablesTheControls)
{
    // Ctrl shows the firmware label; Shift is not held, so the command window stays closed.
    keys = Qt::ControlModifier;
    debugFlag = true;
    openAndActivate();
    EXPECT_TRUE(config->ready());
    EXPECT_TRUE(config->SetButton->isEnabled());
    EXPECT_FALSE(config->PortsCombo->isEnabled());
    EXPECT_FALSE(config->FWLabel->isHidden());  // Ctrl held
    EXPECT_EQ(config->FWLabel->text(), "Version: 1.1");
    EXPECT_FALSE(config->PCDiscCombo->isHidden());
    EXPECT_EQ(config->configPanelHeight(), config->PCDiscCombo->geometry().bottom() + 1 + 5);
    EXPECT_EQ(config->NameEdit->text(), "Linkvaro Airo");
    EXPECT_FALSE(blast->isVisible());  // Shift not held
    EXPECT_FALSE(wait->isVisible());
    EXPECT_TRUE(config->settingsPanel->isEnabled());
    // With debugFlag set, the log starts with the port opening.
    EXPECT_EQ(debug->logText->toPlainText().split('\n').first(), "OPEN:\tCOM12");

    // Older firmware hides the row again and shrinks the window.
    sim.unit.values["AT*VERSN"] = "1.0";
    config->GetButtonClick();
    EXPECT_TRUE(config->PCDiscCombo->isHidden());
    EXPECT_EQ(config->configPanelHeight(), config->AGainCombo->geometry().bottom() + 1 + 5);

    // Hiding the window closes the port and disables the controls.
    config->show();
    config->hide();
    EXPECT_FALSE(config->serialPort()->isOpen());
    EXPECT_FALSE(config->ready());
    EXPECT_EQ(debug->logText->toPlainText().split('\n').last(), "CLOSE:\tCOM12");
    EXPECT_EQ(config->OpenButton->text(), "Open COM12");
}

TEST_F(BtWindowTest, WithoutCtrlTheVersionIsHiddenAndCtrlShiftOpensBlast)
{
    openAndActivate();
    EXPECT_TRUE(config->FWLabel->isHidden());
    config->CloseBtPort();
    keys = Qt::ControlModifier | Qt::ShiftModifier;
    openAndActivate();
    EXPECT_TRUE(blast->isVisible());
}

TEST_F(BtWindowTest, ReadThatFailsClosesThePortAgain)
{
    fastWaits();
    // The simulated unit stays silent, and with fastWaits the first read times out at once.
    sim.unit.answer = false;
    openAndActivate();
    EXPECT_FALSE(config->ready());
    EXPECT_FALSE(config->serialPort()->isOpen());
    EXPECT_FALSE(config->SetButton->isEnabled());
    EXPECT_TRUE(config->PortsCombo->isEnabled());
    EXPECT_EQ(config->OpenButton->text(), "Open COM12");
    ASSERT_EQ(dialogs->calls.size(), 1);
    EXPECT_EQ(dialogs->calls[0].caption, "Command Failed!");
    EXPECT_TRUE(dialogs->calls[0].text.startsWith("Timed out waiting for response(s) from \"Get Version\""));
    EXPECT_EQ(dialogs->calls[0].flags, mb::Ok | mb::IconError);
    // Only the version request was sent, because the sequence stops at the first failure.
    EXPECT_EQ(commandsSent(), QStringList{"AT*VERSN?"});
}

TEST_F(BtWindowTest, PortClosedWhileSettlingIsNotRead)
{
    // A double click on "Open COM12": the second click arrives while the
    // window settles before its read and closes the port again.
    openAndActivate();
    // The first click closes the port that openAndActivate opened.
    config->OpenCloseButtonClick();  // close
    ASSERT_EQ(config->OpenButton->text(), "Open COM12");
    sim.unit.received.clear();
    // The queued click runs while the reopened window settles before its read, and closes the port
    // again.
    QMetaObject::invokeMethod(
        config.get(), [this] { config->OpenCloseButtonClick(); }, Qt::QueuedConnection);
    config->OpenCloseButtonClick();  // open, and the queued second click
    EXPECT_FALSE(config->serialPort()->isOpen());
    EXPECT_FALSE(config->ready());
    EXPECT_TRUE(dialogs->calls.isEmpty());  // no "COM Error!" for the read
    EXPECT_TRUE(commandsSent().isEmpty());
    EXPECT_EQ(config->OpenButton->text(), "Open COM12");
}

TEST_F(BtWindowTest, ReadWithAValueThatIsNoNumberShowsTheError)
{
    // Parity is read as an index, so the non-number "odd" makes the conversion throw. The test
    // checks the error dialog, the hidden wait window and the re-enabled panel.
    sim.unit.values["AT*PARTY"] = "odd";
    openAndActivate();
    ASSERT_FALSE(dialogs->calls.isEmpty());
    EXPECT_EQ(dialogs->calls[0].caption, "Error!");
    EXPECT_EQ(dialogs->calls[0].text, "'odd' is not a valid integer value");
    EXPECT_FALSE(config->ready());
    EXPECT_FALSE(wait->isVisible());
    EXPECT_TRUE(config->settingsPanel->isEnabled());
}

TEST_F(BtWindowTest, WindowRefusesToCloseWhileASequenceRuns)
{
    openAndActivate();
    config->show();
    bool stayed = true;
    int tries = 0;
    // Each line the unit handles tries both close and reject, and records whether the window and
    // port survived.
    QObject::connect(&sim, &sim::BtSim::lineHandled, config.get(), [&] {
        ++tries;
        config->close();
        config->reject();
        stayed = stayed && config->isVisible() && config->serialPort()->isOpen();
    });
    // Nothing differs from what was read yet, so this first Write sends nothing and no close is
    // tried.
    config->SetButtonClick();
    config->NameEdit->setText("Other");
    config->SetButtonClick();
    // Only the changed label is sent, so the handler runs exactly once.
    EXPECT_EQ(tries, 1);
    EXPECT_TRUE(stayed);
    EXPECT_EQ(sim.unit.values["AT*LABEL"], "Other");
}

TEST_F(BtWindowTest, ALineBreakInTheNameSendsNothing)
{
    openAndActivate();
    sim.unit.received.clear();
    // A line feed makes the request unsendable, which would otherwise start a second command on
    // the wire.
    config->NameEdit->setText("Shack\nAT*DNAME=Intruder");
    config->SetButtonClick();
    EXPECT_TRUE(commandsSent().isEmpty());
    ASSERT_EQ(dialogs->calls.size(), 1);
    EXPECT_EQ(dialogs->calls[0].caption, "Command Failed!");
    EXPECT_EQ(sim.unit.values["AT*LABEL"], "Linkvaro Airo");
    // The name was not written, so a corrected one is.
    config->NameEdit->setText("Shack");
    config->SetButtonClick();
    // Only the label is sent, because the rejected name was never remembered as written.
    EXPECT_EQ(commandsSent(), QStringList{"AT*LABEL=Shack"});
}

TEST_F(BtWindowTest, BlastCommands)
{
    blast->commandEdit->setText("at*label");
    // Type index 1 is SET, and the built command is upper-cased.
    blast->setTypeIndex(1);
    blast->valueEdit->setText("shack");
    EXPECT_EQ(blast->fullCommandEdit->text(), "AT*LABEL=SHACK");

    blast->blastButtonClick();
    // Before the configuration window has opened a port, the command window only shows a message.
    EXPECT_EQ(dialogs->texts(), QStringList{"Port must first be opened in the Bluetooth Config window"});
    EXPECT_TRUE(commandsSent().isEmpty());

    openAndActivate();
    sim.unit.received.clear();
    blast->blastButtonClick();
    EXPECT_EQ(commandsSent(), QStringList{"AT*LABEL=SHACK"});
}

TEST_F(BtWindowTest, DebugLogFollowsTheSwitch)
{
    openAndActivate();
    EXPECT_FALSE(debug->isVisible());
    EXPECT_TRUE(debug->logText->toPlainText().isEmpty());

    // The switch is read at each log call, so turning it on makes the next read open the debug
    // window.
    debugFlag = true;
    config->GetButtonClick();
    EXPECT_TRUE(debug->isVisible());
    EXPECT_TRUE(debug->logText->toPlainText().startsWith("TX:\tAT*VERSN?\nRX:\tAT*VERSN=1.1\nMSG:\tAT*VERSN=1.1"));
    // The button both hides the window and clears the log, and the next log line shows the window
    // again.
    debug->Button1Click();
    EXPECT_FALSE(debug->isVisible());
    EXPECT_TRUE(debug->logText->toPlainText().isEmpty());
    BtDebugLog("next");
    EXPECT_TRUE(debug->isVisible());
}

TEST_F(BtWindowTest, FactoryResetAsksFirstAndUsesThePinSetting)
{
    openAndActivate();
    // The reset reads the PIN from this settings file at the moment of the click, not at start.
    ASSERT_TRUE(IniFile(GetMakerDataFolder() + kExecutableIniName).writeString("bluetooth", "pin", "4321"));
    sim.unit.received.clear();
    // Cancel in the confirmation dialog sends nothing.
    dialogs->buttons = {id::Cancel};
    config->ResetButtonClick();
    EXPECT_TRUE(commandsSent().isEmpty());
    EXPECT_EQ(dialogs->calls.last().caption, "Factory Reset");
    EXPECT_EQ(dialogs->calls.last().flags, mb::OkCancel | mb::IconWarning);

    dialogs->buttons = {id::Ok};
    config->ResetButtonClick();
    // 30 sets (the firmware has the discoverability option), then a read.
    ASSERT_EQ(commandsSent().size(), 30 + 12);
    // Send 20 is the script line that carries the PIN from the settings file.
    EXPECT_EQ(commandsSent().at(20), "AT*BLAST=SET BT AUTH * 4321");
    // The last set is the discoverability option, sent only because the row is shown.
    EXPECT_EQ(commandsSent().at(29), "AT*DISC=0");
    EXPECT_EQ(commandsSent().at(30), "AT*VERSN?");
    EXPECT_EQ(config->NameEdit->text(), "");
}

TEST_F(BtWindowTest, ScanFillsTheDeviceBoxAndPairingSendsIt)
{
    // The simulated inquiry reports these two devices, and the first is selected.
    sim.unit.inquiryDevices = {"00:1a:7d:da:71:13 Headset One", "A0:B1:C2:D3:E4:F5 Two"};
    openAndActivate();
    config->ScanButtonClick();
    ASSERT_EQ(config->DeviceCombo->count(), 2);
    EXPECT_EQ(config->DeviceCombo->currentText(), "00:1a:7d:da:71:13 Headset One");
    EXPECT_TRUE(config->SetDevButton->isEnabled());

    sim.unit.received.clear();
    config->SetDevButtonClick();
    // The lower-case address is sent as it stands, and the name is sent separately.
    EXPECT_EQ(commandsSent(), (QStringList{"AT*DVICE=00:1a:7d:da:71:13", "AT*DNAME=Headset One"}));
}

TEST_F(BtWindowTest, WaitWindow)
{
    // Hiding the bar takes 18 pixels off the height, and repeating a call changes nothing more.
    // Showing the bar again resets its value to 0.
    EXPECT_EQ(wait->height(), 74);
    ShowWaitWindow(wait.get(), "a", true);
    wait->progressbar->setValue(40);
    ShowWaitWindow(wait.get(), "a", false);
    ShowWaitWindow(wait.get(), "a", false);
    EXPECT_EQ(wait->height(), 74 - 18);
    ShowWaitWindow(wait.get(), "a", true);
    ShowWaitWindow(wait.get(), "a", true);
    EXPECT_EQ(wait->height(), 74);
    EXPECT_FALSE(wait->progressbar->isHidden());
    EXPECT_EQ(wait->progressbar->value(), 0);

    wait->hide();
    // Setting progress on a hidden wait window shows it again.
    SetWaitProgress(wait.get(), 30);
    EXPECT_TRUE(wait->isVisible());
    EXPECT_EQ(wait->progressbar->value(), 30);

    SetWaitMessage(wait.get(), "Line one");
    const int oneLine = wait->messageLabel->sizeHint().height();
    SetWaitMessage(wait.get(), "Line one <br>Line two");
    // "<br>" breaks the message into two lines, so the label becomes more than one and a half
    // lines tall.
    EXPECT_GT(wait->messageLabel->sizeHint().height(), oneLine * 3 / 2);
}

// Pictures of the windows for a look at their layout:
//   QT_QPA_PLATFORM=xcb QVN_BT_SHOTS=<folder> bluetooth_tests
//     --gtest_also_run_disabled_tests --gtest_filter='*Screenshots*'
TEST_F(BtWindowTest, DISABLED_Screenshots)
{
    // Pictures are saved to the system's temporary folder when the variable is not set.
    const QString dir = qEnvironmentVariable("QVN_BT_SHOTS", QDir::tempPath());
    sim.unit.inquiryDevices = {"00:1A:7D:DA:71:13 Headset One"};
    keys = Qt::ControlModifier;
    debugFlag = true;
    openAndActivate();
    config->ScanButtonClick();
    config->show();
    QCoreApplication::processEvents();
    config->grab().save(dir + "/btconfig.png");
    ShowWaitWindow(wait.get(), "Reading Configuration... <br>Please wait", true);
    SetWaitProgress(wait.get(), 45);
    QCoreApplication::processEvents();
    wait->grab().save(dir + "/waitwindow.png");
    debug->grab().save(dir + "/btdebug.png");
    blast->commandEdit->setText("at*dname");
    blast->setTypeIndex(0);
    blast->show();
    QCoreApplication::processEvents();
    blast->grab().save(dir + "/btblast.png");
    config->hide();
    // Reopened in port-pick mode for the last picture.
    ASSERT_TRUE(config->OpenBtPort("UTIL_PORT_OPEN", true, false));
    config->show();
    QCoreApplication::processEvents();
    config->grab().save(dir + "/btconfig-pick.png");
}
