// The splitter window and its two frames over the fake machine.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <cstring>

#include "diagnostics/splitter/splitterwindow.h"
#include "diagnostics/splitter/splitterframe.h"
#include "diagnostics/splitter/splitlogic.h"
#include "platform/files/savefile.h"
#include "platform/vport/virtualportkit.h"
#include "platform/wait.h"
#include "splitfixture.h"

namespace qvn::caldera::test {
namespace {

class SplitWindow : public SplitFixture {
protected:
    // This collects every item text of a combo box in index order, not just the current one.
    QStringList items(QComboBox* c)
    {
        QStringList l;
        for (int i = 0; i < c->count(); ++i)
            l << c->itemText(i);
        return l;
    }
};

// When the kit fails to load, both frames go to state 7 with Create, Delete, Refresh and Split
// disabled, and only the uninstall button is offered.
TEST_F(SplitWindow, WithoutTheKitBothFramesAreDisabledForGood)
{
    kit.loadResult = false;
    addLinkvaro("COM3");
    {
        SplitterWindow w(platform);
        for (SplitterFrame* f : {w.firstFrame, w.secondFrame}) {
            EXPECT_EQ(f->PortState, 7);
            EXPECT_EQ(f->statusText->text(), PortStateText(7));
            for (QWidget* c : std::initializer_list<QWidget*>{f->butCreate, f->butDelete, f->butRefresh, f->chkSplit})
                EXPECT_FALSE(c->isEnabled()) << c->objectName().toStdString();
            EXPECT_TRUE(f->uninstall_button->isEnabled());
            EXPECT_FALSE(f->uninstall_button->isHidden());
        }
    }
    // The window is destroyed at the end of the block, so these checks also cover teardown: a kit
    // that never loaded is never initialised or closed.
    EXPECT_FALSE(kit.calls.contains("close"));
    EXPECT_FALSE(kit.calls.contains("init"));
}

// With no interface, the first frame goes to state 2 with only Refresh enabled. The second frame's
// uninstall button is hidden, and the window is 378 wide.
TEST_F(SplitWindow, NoInterfaceMeansNoLinkvaroAndANarrowWindow)
{
    {
        SplitterWindow w(platform);
        EXPECT_EQ(w.firstFrame->PortState, 2);
        EXPECT_EQ(w.firstFrame->statusText->text(), PortStateText(2));
        EXPECT_FALSE(w.firstFrame->butCreate->isEnabled());
        EXPECT_FALSE(w.firstFrame->butDelete->isEnabled());
        EXPECT_TRUE(w.firstFrame->butRefresh->isEnabled());
        EXPECT_TRUE(w.secondFrame->uninstall_button->isHidden());
        EXPECT_EQ(w.windowWidth(), 378);
        EXPECT_TRUE(w.firstFrame->chkSplitStart->isChecked());
        EXPECT_FALSE(w.firstFrame->chkSplit->isChecked());
    }
    // The kit calls are load, init and info at start, and close when the window goes.
    EXPECT_EQ(kit.calls, (QStringList{"load", "init", "info", "close"}));
}

// With two interfaces, each frame gets one and the window is 728 wide. The first frame takes the
// first free virtual ports, COM5, COM6 and COM7, and the second frame skips them and starts its
// radio at COM8.
TEST_F(SplitWindow, TwoInterfacesGetSeparatePorts)
{
    addLinkvaro("COM3", "0001");
    addLinkvaro("COM4", "0002");
    SplitterWindow w(platform);
    EXPECT_EQ(w.windowWidth(), 728);
    EXPECT_EQ(items(w.firstFrame->cmbLinkvaro), QStringList{"COM3"});
    EXPECT_EQ(items(w.secondFrame->cmbLinkvaro), QStringList{"COM4"});
    EXPECT_EQ(w.firstFrame->cmbRadio->currentText(), "COM5");
    EXPECT_EQ(w.firstFrame->cmbPTT->currentText(), "COM6");
    EXPECT_EQ(w.firstFrame->cmbDTR->currentText(), "COM7");
    // The second frame never offers what the first has selected, hidden list included.
    for (QComboBox* c : {w.secondFrame->cmbRadio, w.secondFrame->cmbPTT, w.secondFrame->cmbDTR})
        for (const char* n : {"COM3", "COM5", "COM6", "COM7"})
            EXPECT_FALSE(items(c).contains(n)) << n;
    EXPECT_EQ(w.secondFrame->cmbRadio->currentText(), "COM8");
    EXPECT_TRUE(w.firstFrame->butCreate->isEnabled());
    EXPECT_EQ(w.firstFrame->PortState, 0);
}

TEST_F(SplitWindow, ARefillWalksTheDevicesOnceWhateverThePortsInTheMap)
{
    // Walks counted as the device store runs its sources.
    struct WalkCounter final : DeviceSource {
        int walks = 0;
        void sync(HostStore&) override { ++walks; }
    } counter;
    host().devices().addSource(&counter);
    addLinkvaro("COM3", "0001");
    // Twelve more serial ports, COM60 to COM71, fill the map to check that their number does not
    // add walks.
    for (int i = 0; i < 12; ++i)
        addDevice(QString("USB\\VID_0403&PID_6001\\A%1").arg(i), QString("USB Serial Port (COM%1)").arg(60 + i),
                  QString("/dev/ttyUSB%1").arg(10 + i), QString("COM%1").arg(60 + i));
    SplitterWindow w(platform);
    EXPECT_EQ(items(w.firstFrame->cmbLinkvaro), QStringList{"COM3"});
    // The counter is reset after the window is built, so that only the refill is counted.
    counter.walks = 0;
    w.firstFrame->COMPulldownsPopulate(true);
    EXPECT_EQ(counter.walks, 1);
    EXPECT_EQ(items(w.firstFrame->cmbLinkvaro), QStringList{"COM3"});
    EXPECT_EQ(w.firstFrame->cmbRadio->currentText(), "COM5");
}

// Saved settings with split-on-start set make the split when the window opens. Then a busy radio
// port and Abort leave the frame in state 6, and a later Delete with the port free goes through.
TEST_F(SplitWindow, SavedSplitIsMadeAtStartAndDeleteAbortKeepsIt)
{
    addLinkvaro("COM3");
    addVirtualPorts({"COM5", "COM6"});
    // Here COM6 is saved as the PTT port and COM5 as the radio port, with COM7 for DTR.
    WriteSplitSettings(1, {"COM3", "COM6", "COM5", "COM7", false, true});
    SplitterWindow w(platform);
    SplitterFrame* f = w.firstFrame;
    EXPECT_EQ(f->PortState, 1);
    EXPECT_EQ(f->statusText->text(), PortStateText(1));
    EXPECT_EQ(f->uptimeText->text(), "  0:00:00");
    EXPECT_TRUE(f->uptimeTimer->isActive());
    EXPECT_TRUE(kit.attached("COM5"));
    EXPECT_TRUE(kit.attached("COM6"));
    // Calling the timer slot directly advances the uptime by one second.
    f->Timer1Timer();
    EXPECT_EQ(f->uptimeText->text(), "  0:00:01");
    for (QWidget* c : std::initializer_list<QWidget*>{f->cmbLinkvaro, f->cmbRadio, f->butCreate, f->butRefresh,
                                                       f->chkSplit, f->uninstall_button})
        EXPECT_FALSE(c->isEnabled());
    EXPECT_TRUE(f->butDelete->isEnabled());

    kit.ports["COM5"].opens = 1;
    dialogs->buttons = {id::Abort};
    f->butDelete_Click();
    EXPECT_EQ(f->PortState, 6);
    EXPECT_EQ(f->statusText->text(), PortStateText(6));
    // In state 6 the uptime stops but keeps its last value, Delete stays enabled, and Create stays
    // disabled.
    EXPECT_FALSE(f->uptimeTimer->isActive());
    EXPECT_EQ(f->uptimeText->text(), "  0:00:01");
    EXPECT_TRUE(f->butDelete->isEnabled());
    EXPECT_FALSE(f->butCreate->isEnabled());

    kit.ports["COM5"].opens = 0;
    f->butDelete_Click();
    EXPECT_EQ(f->PortState, 0);
    EXPECT_FALSE(kit.exists("COM5"));
    EXPECT_TRUE(f->butCreate->isEnabled());
}

// A split made by the first frame at start leaves the second frame at state 0 with Create enabled.
TEST_F(SplitWindow, SecondFrameDoesNotShowTheFirstFramesConnection)
{
    addLinkvaro("COM3", "0001");
    addLinkvaro("COM4", "0002");
    addVirtualPorts({"COM5", "COM6"});
    WriteSplitSettings(1, {"COM3", "COM6", "COM5", "COM7", false, true});
    SplitterWindow w(platform);
    EXPECT_EQ(w.firstFrame->PortState, 1);
    EXPECT_EQ(w.secondFrame->PortState, 0);
    EXPECT_EQ(w.secondFrame->statusText->text(), PortStateText(0));
    EXPECT_TRUE(w.secondFrame->butCreate->isEnabled());
}

// Without saved settings nothing is made at start. Create makes the split, calls mainRefresh once
// and saves the chosen names, and clicking split-on-start saves it turned off.
TEST_F(SplitWindow, NoSettingsNoSplitAndCreateSavesThem)
{
    addLinkvaro("COM3");
    addVirtualPorts({"COM5", "COM6"});
    int refreshes = 0;
    SplitterWindow w(platform);
    // mainRefresh is set after construction, so only the call from Create is counted.
    w.mainRefresh = [&] { ++refreshes; };
    SplitterFrame* f = w.firstFrame;
    EXPECT_EQ(f->PortState, 0);
    EXPECT_TRUE(kit.ports.isEmpty());
    f->butCreate_Click();
    EXPECT_EQ(f->PortState, 1);
    EXPECT_EQ(refreshes, 1);
    const SavedSplit s = ReadSplitSettings(1);
    EXPECT_EQ(s.linkvaro, "COM3");
    EXPECT_EQ(s.radio, "COM5");
    EXPECT_EQ(s.ptt, "COM6");
    EXPECT_EQ(s.dtr, "COM7");
    f->chkSplitStart->click();
    EXPECT_FALSE(ReadSplitSettings(1).splitOnStart);
}

TEST_F(SplitWindow, SettingsThatCannotBeSavedAreTold)
{
    addLinkvaro("COM3");
    addVirtualPorts({"COM5", "COM6"});
    // A folder at the settings path makes each save fail with EISDIR's text.
    ASSERT_TRUE(QDir().mkpath(SplitSettingsFile()));  // a folder in the way
    const QString told = cannotCreateFileText(SplitSettingsFile(), QString::fromLocal8Bit(strerror(EISDIR)));
    SplitterWindow w(platform);
    SplitterFrame* f = w.firstFrame;
    dialogs->calls.clear();
    f->butCreate_Click();
    // The save error is shown once for each attempt, with OK and an error icon, and it does not
    // stop the split.
    EXPECT_EQ(f->PortState, 1);  // the split is made all the same
    EXPECT_EQ(dialogs->texts(), QStringList{told});
    dialogs->calls.clear();
    f->chkSplitStart->click();
    EXPECT_EQ(dialogs->texts(), QStringList{told});
    EXPECT_EQ(dialogs->calls.value(0).flags, mb::Ok | mb::IconError);
}

// A saved CW split shows the DTR row, which makes the frame one row taller than the second frame.
// A Refresh must not add the row again.
TEST_F(SplitWindow, SavedCwSplitShowsTheRowOnce)
{
    addLinkvaro("COM3");
    WriteSplitSettings(1, {"COM4", "COM6", "COM5", "COM7", true, true});
    WriteSplitOnStart(1, false);
    SplitterWindow w(platform);
    SplitterFrame* f = w.firstFrame;
    EXPECT_TRUE(f->chkSplit->isChecked());
    EXPECT_FALSE(f->cmbDTR->isHidden());
    // One row more than the second frame, which has no split.
    const int withRow = w.secondFrame->height() + 28;
    EXPECT_EQ(f->height(), withRow);
    f->butRefresh_Click(nullptr);
    EXPECT_EQ(f->height(), withRow);
    EXPECT_FALSE(f->chkSplitStart->isChecked());
    EXPECT_EQ(f->PortState, 0);
    // With the split on, the three lists exclude each other.
    EXPECT_FALSE(items(f->cmbDTR).contains(f->cmbRadio->currentText()));
    EXPECT_FALSE(items(f->cmbRadio).contains(f->cmbDTR->currentText()));
}

TEST_F(SplitWindow, UninstallWaitsOnlyAfterAnInstallStart)
{
    addLinkvaro("COM3");
    SplitterWindow w(platform);
    // LauncherWaitFlag is global, so it is cleared before the test and again after it.
    LauncherWaitFlag = false;
    w.firstFrame->uninstall_buttonClick();
    InstallSplitterDrivers(platform);
    w.firstFrame->uninstall_buttonClick();
    // Three starts are launched: the first uninstall does not wait, the install runs setwright.exe
    // and waits, and the later uninstall waits as well.
    ASSERT_EQ(launcher->starts.size(), 3);
    EXPECT_EQ(launcher->starts[0].args, (QStringList{"UNINSTALL", "PORTSPLIT"}));
    EXPECT_FALSE(launcher->starts[0].wait);
    EXPECT_EQ(launcher->starts[1].program, "setwright.exe");
    EXPECT_EQ(launcher->starts[1].args, (QStringList{"INSTALL", "PORTSPLIT"}));
    EXPECT_TRUE(launcher->starts[1].wait);
    EXPECT_TRUE(launcher->starts[2].wait);
    LauncherWaitFlag = false;
}

// Two interfaces are present, and frame 1's saved split is made when the window opens.
class SplitWindowConnected : public SplitWindow {
protected:
    SplitWindowConnected()
    {
        addLinkvaro("COM3", "0001");
        addLinkvaro("COM4", "0002");
        addVirtualPorts({"COM5", "COM6"});
        WriteSplitSettings(1, {"COM3", "COM6", "COM5", "COM7", false, true});
        w = std::make_unique<SplitterWindow>(platform);
        f = w->firstFrame;
    }
    std::unique_ptr<SplitterWindow> w;
    SplitterFrame* f = nullptr;
};

TEST_F(SplitWindowConnected, AnUnpluggedInterfaceEndsTheSplitAndCreateWorksWhenItIsBack)
{
    ASSERT_EQ(f->PortState, 1);
    // Although a program holds the radio port, the ports are removed without any question once the
    // interface goes.
    kit.ports["COM5"].opens = 1;  // a program stays on the radio port
    serial.device("COM3")->unplug();
    EXPECT_TRUE(waitFor(2000, [&] { return f->PortState == 0; }));
    EXPECT_EQ(f->statusText->text(), PortStateText(0));
    EXPECT_FALSE(f->uptimeTimer->isActive());
    EXPECT_FALSE(kit.exists("COM5"));
    EXPECT_FALSE(kit.exists("COM6"));
    EXPECT_TRUE(dialogs->calls.isEmpty()) << dialogs->texts().join('|').toStdString();

    serial.device("COM3")->replug();
    // Refreshing after the replug finds the interface again, so Create is enabled.
    f->butRefresh_Click(f->butRefresh);
    ASSERT_TRUE(f->butCreate->isEnabled());
    f->butCreate_Click();
    EXPECT_EQ(f->PortState, 1);
    EXPECT_TRUE(kit.attached("COM5"));
}

// Losing the interface while COM6's removal fails twice, and answering No, leaves the frame in
// state 6. Its names and lists then survive the other frame's refill, and Delete finishes the
// removal.
TEST_F(SplitWindowConnected, ASplitThatStaysKeepsItsListsAndNames)
{
    // The interface goes, and the removal of the radio port fails.
    kit.removeErrors["COM6"] = {kiterr::InvalidHandle, kiterr::InvalidHandle};
    // OK acknowledges the removal error, and No keeps the ports.
    dialogs->buttons = {id::Ok, id::No};
    const QStringList names = f->SelectedNames();
    const QStringList radioItems = items(f->cmbRadio);
    serial.device("COM3")->unplug();
    EXPECT_TRUE(waitFor(2000, [&] { return f->PortState == 6; }));
    EXPECT_TRUE(f->butDelete->isEnabled());

    // Another frame's refill leaves this frame's lists alone.
    w->secondFrame->COMPulldownsPopulate(false);
    w->secondFrame->cmbLinkvaroChange();
    EXPECT_EQ(f->SelectedNames(), names);
    EXPECT_EQ(items(f->cmbRadio), radioItems);

    // Delete removes the ports the split was made with.
    dialogs->calls.clear();
    f->butDelete_Click();
    EXPECT_EQ(f->PortState, 0);
    // Two failed removals during the unplug and one successful removal here make three calls.
    EXPECT_EQ(kit.calls.filter("remove COM6").size(), 3);
    EXPECT_FALSE(kit.exists("COM6"));
    EXPECT_TRUE(dialogs->calls.isEmpty()) << dialogs->texts().join('|').toStdString();
}

// While the frame's action has a dialog open, every button, combo box and check box in the frame
// is disabled. Clicks made from inside the dialog reach the kit with no calls.
TEST_F(SplitWindowConnected, TheFramesControlsAreOffWhileItsActionRuns)
{
    kit.ports["COM5"].opens = 1;
    dialogs->buttons = {id::Abort};
    QStringList enabledDuring;
    int deletes = 0;
    dialogs->onCall = [&](const qvn::testing::FakeDialogs::Call&) {
        for (QWidget* c : f->findChildren<QWidget*>())
            if ((qobject_cast<QPushButton*>(c) || qobject_cast<QComboBox*>(c) || qobject_cast<QCheckBox*>(c)) &&
                c->isEnabled())
                enabledDuring << c->objectName();
        // A held Enter key: the same action again, and the others.
        const int before = int(kit.calls.size());
        f->butDelete_Click();
        f->butCreate_Click();
        f->butRefresh_Click(f->butRefresh);
        // A kit call count that has not grown shows that the nested clicks did nothing.
        deletes += int(kit.calls.size()) - before;
    };
    f->butDelete_Click();
    dialogs->onCall = nullptr;
    EXPECT_EQ(dialogs->calls.size(), 1);
    EXPECT_TRUE(enabledDuring.isEmpty()) << enabledDuring.join(' ').toStdString();
    EXPECT_EQ(deletes, 0);
    // After Abort, the frame is in state 6 with Delete and split-on-start enabled again.
    EXPECT_EQ(f->PortState, 6);
    EXPECT_TRUE(f->butDelete->isEnabled());
    EXPECT_TRUE(f->chkSplitStart->isEnabled());
}

}  // namespace
}  // namespace qvn::caldera::test
