// Making, forwarding and removing one frame's ports, against the fake kit and
// fake serial ports.
#include "diagnostics/splitter/splitlogic.h"
#include "platform/vport/virtualportkit.h"
#include "platform/wait.h"
#include "splitfixture.h"

namespace qvn::caldera::test {
namespace {

// Every test here starts from the same engine, built with the first argument 1, on the fake
// machine: COM3 is the interface, and COM6, COM8 and COM9 are the virtual ports.
class SplitEngineTest : public SplitFixture {
protected:
    SplitEngineTest()
    {
        // Registers a present Linkvaro device on COM3, so the fake serial factory can open it as
        // the engine's interface.
        addLinkvaro("COM3");
        // The virtual port names must also be openable through the fake serial factory, not only
        // known to the kit.
        addVirtualPorts({"COM6", "COM8", "COM9"});
        engine = std::make_unique<SplitEngine>(1, &kit, &serial, *platform.dialogs, host());
        // The values are, in order, the interface, the radio port, the PTT port, the CW port and
        // the split flag. This order is borne out by the create descriptions in
        // CreateMakesAttachesAndOpensInOrder. The split starts off, and tests that need it set
        // names.split first.
        engine->names = {"COM3", "COM6", "COM8", "COM9", false};
    }
    // This is the interface's fake device, which shows what the engine did on the real-port side:
    // whether it opened the port, what bytes it wrote, and how it set the lines.
    FakeSerialDevice* linkvaro() { return serial.device("COM3"); }
    std::unique_ptr<SplitEngine> engine;
};

TEST_F(SplitEngineTest, CreateMakesAttachesAndOpensInOrder)
{
    engine->names.split = true;
    engine->PortsCreateAndAttach();
    EXPECT_TRUE(engine->AllPortsReady());
    // kit.calls logs each kit call in order. The expected list has all three creates before any
    // attach, in radio, PTT, CW order.
    EXPECT_EQ(kit.calls, (QStringList{"create COM6 QVN Radio Control", "create COM8 QVN PTT Control",
                                      "create COM9 QVN CW/FSK Control", "attach COM6 12", "attach COM8 13",
                                      "attach COM9 14"}));
    EXPECT_TRUE(linkvaro()->isOpen());
    // The interface opens at 9600 baud before any program has sent line settings.
    EXPECT_EQ(linkvaro()->lineSettings().baud, 9600);
    EXPECT_TRUE(dialogs->calls.isEmpty());
}

TEST_F(SplitEngineTest, AnExistingPortCountsAsCreated)
{
    // COM6 is made beforehand with another description. The call log is then cleared, so that only
    // the engine's own calls remain.
    kit.createPort("COM6", "x");
    kit.calls.clear();
    engine->PortsCreateAndAttach();
    EXPECT_TRUE(engine->AllPortsReady());
    EXPECT_TRUE(dialogs->calls.isEmpty());
}

TEST_F(SplitEngineTest, AFailedAttachIsAFailedCreate)
{
    // A port that has an event routine already (another split's) is not
    // joined: its events would never reach this frame.
    for (const quint32 error : {kiterr::AlreadyAttached, kiterr::NoSuchPort}) {
        // Only the PTT port's attach fails. The loop checks that both errors undo the same way: no
        // port active, the interface closed, COM6 removed again although its own create and attach
        // succeeded, and the kit's text shown.
        kit.attachErrors["COM8"] = {error};
        // The log is cleared on each pass, so calls[0] is that pass's first message.
        dialogs->calls.clear();
        engine->PortsCreateAndAttach();
        EXPECT_FALSE(engine->AnyPortActive()) << error;
        EXPECT_FALSE(linkvaro()->isOpen());
        EXPECT_FALSE(kit.exists("COM6"));
        ASSERT_FALSE(dialogs->calls.isEmpty());
        EXPECT_EQ(dialogs->calls[0].text, kitErrorText(error));
        EXPECT_EQ(dialogs->calls[0].caption, "FTVSPCError");
    }
}

// With the split off, the radio port's bytes go to the interface unchanged, while the PTT port's
// bytes are read and thrown away.
TEST_F(SplitEngineTest, DataAndLinesGoWhereTheyBelong)
{
    engine->PortsCreateAndAttach();
    ASSERT_TRUE(engine->AllPortsReady());

    // The trailing NUL shows that the data is forwarded as a 4-byte array, not cut off as a C
    // string.
    kit.programWrites("COM6", QByteArray("FA;\x00", 4));
    kit.programWrites("COM8", "junk");
    EXPECT_EQ(linkvaro()->written, QByteArray("FA;\x00", 4));
    EXPECT_EQ(kit.ports["COM8"].inQueue, QByteArray());  // read and dropped

    linkvaro()->feed("FA00014070000;");
    // The reply crosses asynchronously, so the test polls for up to 1000 ms before it checks that
    // only COM6's program side got it.
    ASSERT_TRUE(waitFor(1000, [&] { return !kit.toProgram("COM6").isEmpty(); }));
    EXPECT_EQ(kit.toProgram("COM6"), "FA00014070000;");
    EXPECT_TRUE(kit.toProgram("COM8").isEmpty());

    // Four separate events build up one line setting. The interface's last event carries all four:
    // 38400 baud, 7 data bits, parity 3 shown as M, and 2 stop bits.
    kit.raise("COM6", kitev::BaudRate, 38400);
    kit.raise("COM6", kitev::DataBits, 7);
    kit.raise("COM6", kitev::Parity, 3);
    kit.raise("COM6", kitev::StopBits, 2);
    EXPECT_EQ(linkvaro()->events.last(), "line 38400 7 M 2");

    // Split off: DTR and RTS of the PTT port both reach the interface.
    kit.raise("COM8", kitev::Dtr, 1);
    kit.raise("COM8", kitev::Rts, 1);
    EXPECT_TRUE(linkvaro()->dtr());
    EXPECT_TRUE(linkvaro()->rts());
    kit.raise("COM8", kitev::Rts, 0);
    EXPECT_FALSE(linkvaro()->rts());
    EXPECT_TRUE(dialogs->calls.isEmpty());
}

// With the CW split on, COM8's DTR and COM9's RTS reach nothing. Only COM9's DTR drives the
// interface, and bytes written to COM9 are not forwarded.
TEST_F(SplitEngineTest, WithCwSplitOnlyTheCwPortDrivesDtr)
{
    engine->names.split = true;
    engine->PortsCreateAndAttach();
    kit.raise("COM8", kitev::Dtr, 1);
    EXPECT_FALSE(linkvaro()->dtr());
    kit.raise("COM9", kitev::Rts, 1);
    EXPECT_FALSE(linkvaro()->rts());
    kit.raise("COM9", kitev::Dtr, 1);
    EXPECT_TRUE(linkvaro()->dtr());
    kit.programWrites("COM9", "x");
    EXPECT_TRUE(linkvaro()->written.isEmpty());
}

// An open request shows a Yes/No question naming the requesting PID. The raise returns 1 when the
// user allows it and 0 when the user refuses.
TEST_F(SplitEngineTest, OpenRequestsAreAskedAbout)
{
    engine->PortsCreateAndAttach();
    // The scripted answers give Yes to the first question and No to the second.
    dialogs->buttons = {id::Yes, id::No};
    EXPECT_EQ(kit.raise("COM6", kitev::OpenRequest, 4242), 1);
    EXPECT_EQ(kit.raise("COM8", kitev::OpenRequest, 4243), 0);
    ASSERT_EQ(dialogs->calls.size(), 2);
    EXPECT_EQ(dialogs->calls[0].text, "Application with PID 4242 ) tried open control port, allow?");
    EXPECT_EQ(dialogs->calls[0].caption, "Question");
    EXPECT_EQ(dialogs->calls[0].flags, mb::YesNo | mb::IconQuestion);
    EXPECT_EQ(kit.raise("COM6", kitev::Opened, 0), 0);
}

// Each line setting the interface refuses gets its own "COMError" message with only an OK button,
// and the split stays ready.
TEST_F(SplitEngineTest, RefusedLineSettingsAreReported)
{
    engine->PortsCreateAndAttach();
    kit.raise("COM6", kitev::DataBits, 4);  // the serial layer takes 5 to 8
    kit.raise("COM6", kitev::Parity, 9);
    ASSERT_EQ(dialogs->calls.size(), 2);
    EXPECT_EQ(dialogs->calls[0].text, "Error setting Linkvaro data bits.");
    EXPECT_EQ(dialogs->calls[0].caption, "COMError");
    EXPECT_EQ(dialogs->calls[0].flags, mb::Ok);
    EXPECT_EQ(dialogs->calls[1].text, "Error Setting Linkvaro parity");
    EXPECT_TRUE(engine->AllPortsReady());
}

// When the interface cannot open, its error text is shown once with an error icon. The virtual
// ports already made are then detached and removed.
TEST_F(SplitEngineTest, BusyInterfaceUndoesTheVirtualPorts)
{
    linkvaro()->openError = "Access is denied.";
    kit.messages[kiterr::NoSuchPort] = "";
    engine->PortsCreateAndAttach();
    ASSERT_GE(dialogs->calls.size(), 1);
    EXPECT_EQ(dialogs->calls[0].text, "Access is denied.");
    EXPECT_EQ(dialogs->calls[0].caption, "COMError");
    EXPECT_EQ(dialogs->calls[0].flags, mb::Ok | mb::IconError);
    EXPECT_FALSE(engine->AnyPortActive());
    EXPECT_FALSE(kit.exists("COM6"));
    EXPECT_FALSE(kit.exists("COM8"));
    EXPECT_TRUE(kit.calls.contains("detach COM6"));
    // Exactly one dialog appears, so undoing the virtual ports adds no message of its own.
    EXPECT_EQ(dialogs->calls.size(), 1);
}

// A failed create of the PTT port shows the kit's text. Since creates all come before attaches,
// COM6 was made but never attached, and it is removed again.
TEST_F(SplitEngineTest, KitFailureShowsItsTextAndStops)
{
    kit.createErrors["COM8"] = {kiterr::NameTaken};
    engine->PortsCreateAndAttach();
    ASSERT_FALSE(dialogs->calls.isEmpty());
    EXPECT_EQ(dialogs->calls[0].text, kitErrorText(kiterr::NameTaken));
    EXPECT_EQ(dialogs->calls[0].caption, "FTVSPCError");
    EXPECT_FALSE(kit.calls.contains("attach COM6 12"));
    EXPECT_FALSE(kit.exists("COM6"));  // undone
    EXPECT_FALSE(engine->AnyPortActive());
}

// A program holds COM6. Retry asks again and Abort then leaves the split whole, which makes two
// dialogs and still-attached ports.
TEST_F(SplitEngineTest, PortsInUseAbortLeavesEverything)
{
    engine->PortsCreateAndAttach();
    // One open makes the kit report COM6 as in use.
    kit.ports["COM6"].opens = 1;
    dialogs->buttons = {id::Retry, id::Abort};
    engine->PortsDetachAndRemove();
    ASSERT_EQ(dialogs->calls.size(), 2);
    EXPECT_EQ(dialogs->calls[0].text,
              "COM6 is currently being used by other software. It is recommended to close the software "
              "using these ports before deleting them.");
    EXPECT_EQ(dialogs->calls[0].caption, "Ports In Use!");
    EXPECT_EQ(dialogs->calls[0].flags, mb::AbortRetryIgnore | mb::IconWarning);
    EXPECT_TRUE(engine->AllPortsReady());
    EXPECT_TRUE(kit.attached("COM6"));
}

// Ignore goes ahead despite the in-use warning. The PortInUse error on COM6 then becomes a second,
// deferred-deletion message, and the removal still counts as done: the other ports are gone, none
// is active, and the interface is closed.
TEST_F(SplitEngineTest, DeferredRemovalCountsAsDone)
{
    engine->names.split = true;
    engine->PortsCreateAndAttach();
    kit.ports["COM6"].opens = 1;
    kit.removeErrors["COM6"] = {kiterr::PortInUse};
    dialogs->buttons = {id::Ignore, id::Ok};
    engine->PortsDetachAndRemove();
    EXPECT_EQ(dialogs->texts().value(1), "COM6 will be deleted after the application which is using it is closed.");
    EXPECT_EQ(dialogs->calls.value(1).caption, "FTVSPCError");
    EXPECT_FALSE(kit.exists("COM8"));
    EXPECT_FALSE(kit.exists("COM9"));
    EXPECT_FALSE(engine->AnyPortActive());
    EXPECT_FALSE(linkvaro()->isOpen());
    EXPECT_EQ(dialogs->calls.size(), 2);
}

// The first removal of COM8 fails with InvalidHandle, the error is shown, and the retry fails too.
// Removal then stops before COM9, and a Yes/No question follows.
TEST_F(SplitEngineTest, FailedRemovalKeepsThatPortAndAsks)
{
    engine->names.split = true;
    engine->PortsCreateAndAttach();
    kit.removeErrors["COM8"] = {kiterr::InvalidHandle, kiterr::InvalidHandle};
    dialogs->buttons = {id::Ok, id::No};
    engine->PortsDetachAndRemove();
    // Both scripted errors are used up by two attempts on COM8, so COM9 is never tried.
    EXPECT_EQ(kit.calls.filter("remove COM8").size(), 2);
    EXPECT_FALSE(kit.calls.contains("remove COM9"));
    ASSERT_EQ(dialogs->calls.size(), 2);
    EXPECT_EQ(dialogs->calls[0].text, kitErrorText(kiterr::InvalidHandle));
    EXPECT_EQ(dialogs->calls[1].text, "Errors occurred during port deletion. Ignore errors and cancel connection?");
    EXPECT_EQ(dialogs->calls[1].flags, mb::YesNo | mb::IconError);
    // Detached all, removed the radio port, kept PTT and CW created.
    EXPECT_FALSE(engine->RadioCreated);
    EXPECT_TRUE(engine->PttCreated);
    EXPECT_TRUE(engine->CwCreated);
    EXPECT_FALSE(engine->PttAttached || engine->CwAttached || engine->RadioAttached);
    // After No, the ports that remain created keep AnyPortActive true.
    EXPECT_TRUE(engine->AnyPortActive());

    // Answered Yes, the frame forgets them.
    kit.removeErrors["COM8"] = {kiterr::InvalidHandle, kiterr::InvalidHandle};
    dialogs->buttons = {id::Ok, id::Yes};
    engine->PortsDetachAndRemove();
    EXPECT_FALSE(engine->AnyPortActive());
}

TEST_F(SplitEngineTest, ARemovalThatFailsButLeavesTheMapSucceeds)
{
    engine->PortsCreateAndAttach();
    // In this case remove reports an error, yet the name is gone from the map. The engine takes
    // that as success and shows no dialog.
    kit.removeFailureDropsName = true;
    kit.removeErrors["COM6"] = {kiterr::InvalidHandle};
    engine->PortsDetachAndRemove();
    EXPECT_TRUE(dialogs->calls.isEmpty());
    EXPECT_FALSE(engine->AnyPortActive());
}

// Losing the interface is reported through onInterfaceLost exactly once. The report comes after
// the serial port's own signal has returned, and the interface is closed by then.
TEST_F(SplitEngineTest, ALostInterfaceIsReportedOnceItsPortHasClosed)
{
    engine->PortsCreateAndAttach();
    ASSERT_TRUE(engine->AllPortsReady());
    QStringList lost;
    engine->onInterfaceLost = [&](const QString& e) { lost << e; };
    linkvaro()->unplug();
    EXPECT_TRUE(lost.isEmpty());  // not inside the serial port's own signal
    EXPECT_TRUE(waitFor(1000, [&] { return !lost.isEmpty(); }));
    EXPECT_EQ(lost.size(), 1);
    EXPECT_FALSE(engine->CommOpen());

    // Undone without asking about programs on the ports.
    kit.ports["COM6"].opens = 1;
    // Passing false skips the in-use question, so COM6 is removed although a program still has it
    // open.
    engine->PortsDetachAndRemove(false);
    EXPECT_FALSE(engine->AnyPortActive());
    EXPECT_FALSE(kit.exists("COM6"));
    EXPECT_TRUE(dialogs->calls.isEmpty());

    // Back again: a Create works.
    linkvaro()->replug();
    // Once the device is back, the same engine can make the split again from scratch.
    engine->PortsCreateAndAttach();
    EXPECT_TRUE(engine->AllPortsReady());
}

}  // namespace
}  // namespace qvn::caldera::test
