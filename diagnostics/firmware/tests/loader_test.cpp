/*
 * Tests the firmware loader window end to end over a fake USB bus. LoaderBench wires a
 * FirmwareWindow to one boot loader node, a BootLoaderSim that answers as hardware 0x1043 with
 * firmware 0x0105, FakeDialogs that record each box and hand back queued buttons and folders, and
 * a temporary firmware folder. Tests drive the window through its click handlers and then check
 * widget state, the recorded dialogs, the simulator's commands and memory, and the node's open
 * handles. Uploads follow a scan, which opens the device and fills the list.
 */
#include <QComboBox>
#include <atomic>
#include <chrono>
#include <thread>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include "diagnostics/firmware/firmwarefile.h"
#include "diagnostics/firmware/firmwarewindow.h"
#include "diagnostics/firmware/bootloaderdevice.h"
#include "diagnostics/firmware/tests/firmwarefixtures.h"
#include "common/qvnconstants.h"
#include "platform/bundle.h"
#include "platform/usb/fakeusb.h"
#include "testing/bootloadersim/bootloadersim.h"
#include "testing/fakes.h"

using namespace qvn;
using namespace qvn::caldera;
using qvn::testing::BootLoaderSim;
using qvn::testing::FakeDialogs;
using qvn::testing::firmwareHeader;
using qvn::testing::firmwareImage;
using qvn::testing::writeFile;

namespace {

// The loader window over a fake USB bus with one boot loader and a folder
// of firmware files.
struct LoaderBench {
    FakeUsbService usb;
    // Members initialize in declaration order: usb exists before node is added to it, and node is
    // set before sim binds to it. Reordering these fields would bind sim to an unset node.
    FakeUsbNode* node = usb.addDevice(QVN_VENDOR_ID, QVN_PID_BOOTLOADER);
    BootLoaderSim sim{*node, 0x1043, 0x0105};
    Platform platform;
    FakeDialogs* dialogs = nullptr;
    QTemporaryDir folder;
    std::unique_ptr<FirmwareWindow> loader;

    LoaderBench()
    {
        // The bench keeps a raw pointer after platform takes ownership of the fake dialogs, so
        // tests can queue answers and read the recorded calls.
        auto d = std::make_unique<FakeDialogs>();
        dialogs = d.get();
        platform.dialogs = std::move(d);
        platform.usb = &usb;
        loader = std::make_unique<FirmwareWindow>(platform);
        // This points the window at the temporary folder. A window built without it uses the
        // application directory, as the first test checks.
        loader->FirmwareFolder = folder.path();
    }
    void addFile(const QString& name, const QByteArray& bytes)
    {
        ASSERT_TRUE(writeFile(QDir(folder.path()).filePath(name), bytes));
    }
    QStringList items() const
    {
        QStringList l;
        for (int i = 0; i < loader->fwselect->count(); ++i)
            l.append(loader->fwselect->itemText(i));
        return l;
    }
};

}  // namespace

TEST(FirmwareLoader, StartsWithItsDesignTimeState)
{
    LoaderBench b;
    FirmwareWindow& w = *b.loader;
    EXPECT_EQ(w.windowTitle(), "USB Loader");
    EXPECT_EQ(w.DeviceBox->text(), "No Device");
    EXPECT_TRUE(w.DeviceBox->isReadOnly());
    EXPECT_EQ(w.StatusPanel->text(), "Click \"Scan\" to locate device");
    EXPECT_FALSE(w.UploadFW->isEnabled());
    EXPECT_FALSE(w.fwselect->isEditable());
    EXPECT_GE(w.width(), 490);
    EXPECT_GE(w.height(), 97);
    // The progress dialog stays hidden until an upload runs, also after the
    // four seconds at which a progress dialog shows itself.
    QTest::qWait(4200);
    EXPECT_FALSE(w.progressDialog->isVisible());

    FirmwareWindow fresh(b.platform);
    EXPECT_EQ(fresh.FirmwareFolder, QCoreApplication::applicationDirPath());
}

TEST(FirmwareLoader, ScanShowsTheBoardAndItsFirmwareFiles)
{
    LoaderBench b;
    b.addFile("old.bin", firmwareHeader(0x1043, 1, 5));
    b.addFile("new.bin", firmwareHeader(0x1043, 2, 10));
    b.addFile("zentra.bin", firmwareHeader(0x1081, 3, 0));
    FirmwareWindow& w = *b.loader;

    w.ScanButtonClick();
    EXPECT_TRUE(b.dialogs->calls.isEmpty());
    EXPECT_EQ(w.StatusPanel->text(), "Device Found");
    EXPECT_EQ(w.DeviceBox->text(), "Arcmatch Rev3: FW= 1.05");
    EXPECT_EQ(w.HardwareId, 0x1043);
    // Only files whose header id matches the scanned 0x1043 are listed, newest text first, and
    // item 0 is selected so Update F/W is ready.
    EXPECT_EQ(b.items(), (QStringList{"Firmware 2.10: new.bin", "Firmware 1.05: old.bin"}));
    EXPECT_EQ(w.fwselect->currentIndex(), 0);
    EXPECT_TRUE(w.UploadFW->isEnabled());
    EXPECT_TRUE(w.ScanButton->isEnabled());
    EXPECT_EQ(b.node->openHandles, 1);

    // A new scan closes the device first and opens it again.
    w.ScanButtonClick();
    EXPECT_EQ(b.node->openHandles, 1);
    // A rescan closes once and reopens, so handles never stack up.
    EXPECT_EQ(b.node->events.count("close"), 1);
}

TEST(FirmwareLoader, ScanWithoutMatchingFilesShowsThePlaceholder)
{
    LoaderBench b;
    b.addFile("zentra.bin", firmwareHeader(0x1081, 3, 0));
    FirmwareWindow& w = *b.loader;
    w.ScanButtonClick();
    EXPECT_EQ(b.items(), QStringList{"No firmware files found"});
    EXPECT_EQ(w.fwselect->currentIndex(), 0);
    EXPECT_FALSE(w.UploadFW->isEnabled());

    // "Update F/W" on the placeholder does nothing.
    const int commands = int(b.sim.commands.size());
    w.UploadFWClick();
    // Calling the handler directly bypasses the disabled button, yet it must still send no command
    // and show no box.
    EXPECT_EQ(b.sim.commands.size(), commands);
    EXPECT_TRUE(b.dialogs->calls.isEmpty());
}

TEST(FirmwareLoader, ScanFailuresSayWhichStepFailed)
{
    // Each case breaks one scan step: an absent node, the open, the initialize, the pipe query, or
    // an identify reply the window rejects. A failed pipe query shares the initialize text.
    struct Case {
        const char* text;
        std::function<void(LoaderBench&)> arrange;
    } cases[] = {
        {"No Devices Detected!", [](LoaderBench& b) { b.node->present = false; }},
        {"Failed to get access to device!", [](LoaderBench& b) { b.node->openFails = true; }},
        {"Failed to initialize connection to device!",
         [](LoaderBench& b) { b.node->initializeFails = true; }},
        {"Failed to initialize connection to device!",
         [](LoaderBench& b) { b.node->pipeQueryFailsAt = 1; }},
        {"Device communication failed!",
         [](LoaderBench& b) { b.sim.identifyReply = QByteArray::fromHex("03431001"); }},
    };
    for (const Case& c : cases) {
        LoaderBench b;
        b.addFile("fw.bin", firmwareHeader(0x1043, 1, 0));
        // A device from an earlier good scan goes with the failed one.
        b.loader->ScanButtonClick();
        // This gives the failed scan a held device to release, so openHandles being 0 below proves
        // the old handle was closed.
        ASSERT_TRUE(b.loader->USBDevice);
        c.arrange(b);
        b.loader->ScanButtonClick();

        // Each failure shows exactly one error box and returns the window to its start state, with
        // no list and no device.
        ASSERT_EQ(b.dialogs->calls.size(), 1) << c.text;
        EXPECT_EQ(b.dialogs->calls[0].text, c.text);
        EXPECT_EQ(b.dialogs->calls[0].caption, "Error");
        EXPECT_EQ(b.dialogs->calls[0].flags, mb::Ok | mb::IconError);
        EXPECT_EQ(b.loader->StatusPanel->text(), "Click \"Scan\" to locate device") << c.text;
        EXPECT_EQ(b.loader->DeviceBox->text(), "No Device") << c.text;
        EXPECT_EQ(b.loader->fwselect->count(), 0) << c.text;
        EXPECT_FALSE(b.loader->UploadFW->isEnabled()) << c.text;
        EXPECT_TRUE(b.loader->ScanButton->isEnabled()) << c.text;
        EXPECT_FALSE(b.loader->USBDevice) << c.text;
        EXPECT_EQ(b.node->openHandles, 0) << c.text;
    }
}

TEST(FirmwareLoader, UploadsTheSelectedFileWithProgress)
{
    LoaderBench b;
    // With 1000 image bytes and 512 sent, progress is 512 * 100 / 1000 = 51.2, shown as 51.
    const QByteArray image = firmwareImage(1000);
    b.addFile("old.bin", firmwareHeader(0x1043, 1, 5) + firmwareImage(64));
    b.addFile("new.bin", firmwareHeader(0x1043, 2, 10, 0x0F, 0xF0) + image);
    FirmwareWindow& w = *b.loader;
    w.show();
    w.ScanButtonClick();
    // With no current index the upload takes item 0, which is new.bin because 2.10 sorts first.
    w.fwselect->setCurrentIndex(-1);  // nothing selected: the first item goes

    // The exchanges run on a worker: it holds at the block at 512 while the
    // window is looked at on its own thread.
    std::atomic<bool> atBlock{false};
    std::atomic<bool> resume{false};
    // The simulator asks refuse for each block, and returning false accepts it. The block at
    // address 512 spins here on the worker thread until the GUI side sets resume.
    b.sim.refuse = [&](std::uint32_t address, int) {
        if (address == 512 && !resume) {
            atBlock = true;
            while (!resume)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    };
    bool checked = false;
    // UploadFWClick returns only after the upload ends, so this timer fires from the event loop it
    // runs, polling every 5 ms for the worker to reach the block.
    QTimer look;
    look.setInterval(5);
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (!atBlock || checked)
            return;
        checked = true;
        // Progress arrives as queued calls from the worker, and delivering them first makes the
        // value reflect every block before 512.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);  // progress so far
        // Mid-upload: progress shown, buttons off, the window stays.
        EXPECT_TRUE(w.progressDialog->isVisible());
        EXPECT_EQ(w.progressDialog->windowTitle(), "Uploading new.bin");
        EXPECT_EQ(w.progressDialog->labelText(), "Uploading....");
        EXPECT_EQ(w.progressDialog->value(), 51);  // 512 of 1000 bytes
        EXPECT_FALSE(w.UploadFW->isEnabled());
        EXPECT_FALSE(w.ScanButton->isEnabled());
        EXPECT_FALSE(w.ChangeDirButton->isEnabled());
        EXPECT_TRUE(w.busy());
        // While busy, close and reject are refused and the handlers return at once, so the device
        // stays open mid-upload.
        w.close();
        w.reject();
        EXPECT_TRUE(w.isVisible());
        // Handlers started meanwhile do nothing.
        w.ScanButtonClick();
        w.UploadFWClick();
        EXPECT_TRUE(w.USBDevice);
        resume = true;
    });
    look.start();
    w.UploadFWClick();
    EXPECT_TRUE(checked);
    EXPECT_EQ(b.sim.memory.left(image.size()), image);
    // The finish exchange carries the 0x0F and 0xF0 finish bytes from the header, and the board
    // was identified once, by the scan only.
    EXPECT_EQ(b.sim.finish, QByteArray::fromHex("050ff0"));
    EXPECT_EQ(b.sim.identifyCount, 1);
    EXPECT_FALSE(w.progressDialog->isVisible());
    // At the end the dialog holds 100 and hides, the buttons return, and one information box
    // reports success.
    EXPECT_EQ(w.progressDialog->value(), 100);
    EXPECT_TRUE(w.UploadFW->isEnabled());
    EXPECT_TRUE(w.ScanButton->isEnabled());
    EXPECT_TRUE(w.ChangeDirButton->isEnabled());
    ASSERT_EQ(b.dialogs->calls.size(), 1);
    EXPECT_EQ(b.dialogs->calls[0].text, "Upload Complete!");
    EXPECT_EQ(b.dialogs->calls[0].caption, Dialogs::applicationTitle());
    EXPECT_EQ(b.dialogs->calls[0].flags, mb::Ok | mb::IconInformation);

    // The window closes once the upload is over, and lets the device go.
    w.close();
    EXPECT_FALSE(w.isVisible());
    // Closing after the upload releases the device, leaving no pointer and no open handle.
    EXPECT_FALSE(w.USBDevice);
    EXPECT_EQ(b.node->openHandles, 0);
}

TEST(FirmwareLoader, FailedUploadKeepsTheDevice)
{
    // A refused block fails the upload. The window keeps the device and re-enables its buttons, so
    // a retry needs no rescan.
    struct Case {
        const char* name;
        std::function<void(LoaderBench&)> arrange;
    } cases[] = {
        {"refused", [](LoaderBench& b) { b.sim.refuse = [](std::uint32_t, int) { return true; }; }},
    };
    for (const Case& c : cases) {
        LoaderBench b;
        b.addFile("fw.bin", firmwareHeader(0x1043, 1, 0) + firmwareImage(100));
        b.loader->ScanButtonClick();
        c.arrange(b);
        b.loader->UploadFWClick();
        ASSERT_EQ(b.dialogs->calls.size(), 1) << c.name;
        EXPECT_EQ(b.dialogs->calls[0].text, "Failed to upload!\r\nConnection to device may have timed out.");
        EXPECT_EQ(b.dialogs->calls[0].caption, "Error");
        EXPECT_EQ(b.dialogs->calls[0].flags, mb::Ok | mb::IconError);
        EXPECT_TRUE(b.loader->USBDevice) << c.name;
        EXPECT_TRUE(b.loader->UploadFW->isEnabled()) << c.name;
        EXPECT_TRUE(b.loader->ScanButton->isEnabled()) << c.name;
    }
}

// A listed file that is gone or shrank by the time of the upload: the user
// is told it could not be read, and the device hears nothing of it.
TEST(FirmwareLoader, FileThatCannotBeReadWholeIsReportedBeforeAnythingIsSent)
{
    struct Case {
        const char* name;
        std::function<void(const QString&)> spoil;
        const char* reason;
    } cases[] = {
        {"gone", [](const QString& f) { QFile::remove(f); }, "No such file or directory"},
        {"shrunk", [](const QString& f) { QFile::resize(f, 10); }, "shorter than its 16-byte header"},
    };
    for (const Case& c : cases) {
        LoaderBench b;
        b.addFile("fw.bin", firmwareHeader(0x1043, 1, 0) + firmwareImage(100));
        b.loader->ScanButtonClick();
        // These are the commands sent so far, so the check below proves a failed file read sends
        // nothing.
        const qsizetype sent = b.sim.commands.size();
        c.spoil(QDir(b.folder.path()).filePath("fw.bin"));
        b.loader->UploadFWClick();
        ASSERT_EQ(b.dialogs->calls.size(), 1) << c.name;
        // The reason is the one ReadFirmwareFile gives: the system text for a missing file, or the
        // header message once only 10 bytes remain.
        EXPECT_EQ(b.dialogs->calls[0].text, FirmwareReadFailedText("fw.bin", c.reason)) << c.name;
        EXPECT_EQ(b.dialogs->calls[0].caption, "Error");
        EXPECT_EQ(b.sim.commands.size(), sent) << c.name;
        EXPECT_FALSE(b.sim.finish.has_value()) << c.name;
        EXPECT_TRUE(b.loader->UploadFW->isEnabled()) << c.name;
    }
}

TEST(FirmwareLoader, ChangeDirectory)
{
    LoaderBench b;
    QTemporaryDir other;
    ASSERT_TRUE(writeFile(QDir(other.path()).filePath("fw.bin"), firmwareHeader(0x1043, 4, 2)));
    FirmwareWindow& w = *b.loader;

    // Before any scan the folder is only stored.
    b.dialogs->files = {other.path()};
    // FakeDialogs answers the folder dialog from its files queue. The dialog opens on the current
    // folder, and the chosen path is stored with a trailing slash.
    w.ChangeDirButtonClick();
    EXPECT_EQ(b.dialogs->calls.last().kind, "folder");
    EXPECT_EQ(b.dialogs->calls.last().caption, "Select New Directory");
    EXPECT_EQ(b.dialogs->calls.last().text, b.folder.path());  // the initial folder
    EXPECT_EQ(w.FirmwareFolder, other.path() + "/");
    // Before any scan, the list stays unfilled and Update F/W stays off.
    EXPECT_EQ(w.fwselect->count(), 0);
    EXPECT_FALSE(w.UploadFW->isEnabled());

    // After a scan the list follows the folder.
    w.ScanButtonClick();
    EXPECT_EQ(b.items(), QStringList{"Firmware 4.02: fw.bin"});
    b.dialogs->files = {b.folder.path()};  // empty folder
    w.ChangeDirButtonClick();
    EXPECT_EQ(b.items(), QStringList{"No firmware files found"});
    EXPECT_FALSE(w.UploadFW->isEnabled());
    // A path that already ends in a slash is stored unchanged rather than doubled.
    b.dialogs->files = {other.path() + "/"};
    w.ChangeDirButtonClick();
    EXPECT_EQ(w.FirmwareFolder, other.path() + "/");
    EXPECT_EQ(b.items(), QStringList{"Firmware 4.02: fw.bin"});
    EXPECT_TRUE(w.UploadFW->isEnabled());

    // Cancel changes nothing.
    w.ChangeDirButtonClick();
    EXPECT_EQ(w.FirmwareFolder, other.path() + "/");
    EXPECT_EQ(b.items(), QStringList{"Firmware 4.02: fw.bin"});
}

TEST(FirmwareLoader, OpenAsksForUpdateModeScansAndShowsModally)
{
    // Cancel on the prompt: no scan, no window.
    {
        LoaderBench b;
        // The buttons queue answers the update-mode prompt.
        b.dialogs->buttons = {id::Cancel};
        b.loader->OpenFirmwareLoader(true, "Linkvaro Airo");
        ASSERT_EQ(b.dialogs->calls.size(), 1);
        EXPECT_EQ(b.dialogs->calls[0].text,
                  "Enter Software Update mode on your unit.\r\nOnce in this mode, click OK to continue.");
        EXPECT_EQ(b.dialogs->calls[0].flags, mb::OkCancel | mb::IconInformation);
        EXPECT_FALSE(b.loader->isVisible());
        // Cancel stops before any USB call, so the node saw no event.
        EXPECT_TRUE(b.node->events.isEmpty());
    }
    // OK: reset, scan, shown modally until closed; closing frees the device.
    {
        LoaderBench b;
        b.addFile("fw.bin", firmwareHeader(0x1043, 1, 0));
        // The stale text proves the window resets its fields before scanning.
        b.loader->DeviceBox->setText("stale");
        b.dialogs->buttons = {id::Ok};
        bool wasModal = false;
        QString box;
        // OpenFirmwareLoader shows the window modally and blocks in its loop, so this zero-delay
        // timer runs inside it, records the state, and closes the window to let the call return.
        QTimer::singleShot(0, b.loader.get(), [&] {
            wasModal = b.loader->isVisible() && b.loader->isModal();
            box = b.loader->DeviceBox->text();
            b.loader->close();
        });
        b.loader->OpenFirmwareLoader(true, "ZENTRA Voltarch");
        EXPECT_TRUE(wasModal);
        EXPECT_EQ(box, "Arcmatch Rev3: FW= 1.05");
        // The product name matches without regard to case.
        EXPECT_TRUE(b.dialogs->calls[0].text.contains("Zentra Voltarch, power back on"));
        EXPECT_FALSE(b.loader->USBDevice);
        EXPECT_EQ(b.node->openHandles, 0);
    }
    // Without asking, and with a failed scan, the window still shows.
    {
        LoaderBench b;
        b.node->present = false;
        bool shown = false;
        // Here reject ends the modal loop instead of close.
        QTimer::singleShot(0, b.loader.get(), [&] {
            shown = b.loader->isVisible();
            b.loader->reject();
        });
        b.loader->OpenFirmwareLoader(false, "Arcmatch");
        EXPECT_TRUE(shown);
        // With ask false no prompt appears: the only box is the scan error, and the window shows
        // anyway.
        EXPECT_EQ(b.dialogs->texts(), QStringList{"No Devices Detected!"});
        EXPECT_EQ(b.loader->DeviceBox->text(), "No Device");
    }
}
