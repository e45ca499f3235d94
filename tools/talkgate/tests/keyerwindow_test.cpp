// The window over fakes: start-up choices, layout switch, keys, titles,
// recording names and the start-at-logon entry.
#include <gtest/gtest.h>

#include "platform/wait.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <cstring>
#include <iostream>
#include <QToolButton>

#include "platform/bus/messagebus.h"
#include "platform/files/savefile.h"
#include "platform/inifile/inifile.h"
#include "platform/tasks.h"
#include "testing/fakes.h"
#include "testing/fileaccess.h"
#include "testing/smallfs.h"
#include "tools/talkgate/keyerwindow.h"
#include "tools/talkgate/tests/talkgatetest.h"
#include "tools/vantor/tests/fakeunitport.h"

using namespace qvn;
using namespace qvn::talkgate;
using qvn::talkgate::testing::DevicePump;
using qvn::talkgate::testing::writeWav;

namespace {

// Each test builds a fresh KeyerWindow over fakes, with its port, bus, audio, dialogs and the
// autostart scheduler all under one temporary folder. make() must be called after a test has
// written any settings it wants loaded.
class KeyerWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // One Vantor MAIN/SUB output and one "Default" output, so the window picks a transmit
        // device and a separate preview device.
        audio.outputs = {"Speakers (VANTOR MAIN/SUB)", "Speakers (Default)"};
        audio.inputs = {"Line In", "VANTOR Main"};
        // The data folder must exist before a test writes Talkgate.ini into it ahead of make().
        QDir().mkpath(dataFolder());
    }
    // data stays empty unless a test sets it. The read-only case points it at a SmallFs mount.
    QString dataFolder() const { return data.isEmpty() ? dir.path() + "/data/" : data; }
    QString ini() const { return dataFolder() + "Talkgate.ini"; }
    KeyerWindow& make()
    {
        // Every bus request gets the answer true, so transmissions are not refused.
        bus.answer = [](const FakeMessageBus::Message&) { return true; };  // VANTOR confirms
        w = std::make_unique<KeyerWindow>(port, bus, audio, dialogs, tasks,
                                         TalkgateFolders{dataFolder(), dir.path() + "/docs"});
        // The devices are listed, and the timer started, at the first turn
        // of the event loop.
        EXPECT_TRUE(qvn::waitFor(2000, [&] { return w->pollTimer->isActive(); }));
        return *w;
    }

    QString data;  // the per-user folder, when not the one in dir
    QTemporaryDir dir;
    vantor::testing::FakeUnitPort port;
    FakeMessageBus bus;
    FakeAudioSystem audio;
    qvn::testing::FakeDialogs dialogs;
    // The startup entries go under the temporary folder rather than the user's real one.
    AutostartTaskScheduler tasks{dir.path() + "/autostart"};
    std::unique_ptr<KeyerWindow> w;
};

}  // namespace

TEST_F(KeyerWindowTest, StartsCompactWithDevicesChosenAndSettingsLoaded)
{
    // Written before make(), so the window's single load sees row F2.
    IniFile f(ini());
    f.writeString("F2", "title", "CQ contest");
    f.writeString("F2", "file", "/rec/cq.wav");
    KeyerWindow& t = make();
    EXPECT_EQ(t.windowTitle(), "VanTor Voice Keying");
    // 214 is the compact width. The full layout is 700 wide.
    EXPECT_EQ(t.width(), 214);
    EXPECT_EQ(t.buts[0]->text(), "Empty");
    EXPECT_EQ(t.buts[1]->text(), "CQ contest");
    EXPECT_EQ(t.wavs[1]->text(), "/rec/cq.wav");
    EXPECT_EQ(t.sdevices->currentText(), "Speakers (Default)");
    EXPECT_EQ(t.smdevices->currentText(), "Line In");
    EXPECT_EQ(t.keyer().TransmitDevice, "Speakers (VANTOR MAIN/SUB)");
    EXPECT_EQ(t.keyer().output().device(), "Speakers (Default)");
    EXPECT_EQ(t.keyer().capture().device(), "Line In");
    EXPECT_FALSE(t.recordbut->isVisibleTo(&t));
    // No madedir key exists here, so the first-run step made the recordings folder under the docs
    // folder and made it the starting folder.
    EXPECT_EQ(t.defaultDir, dir.path() + "/docs/VanTor Voice Keyer Recordings");
    // The first poll comes after half a second, then every five.
    EXPECT_EQ(t.pollTimer->interval(), 500);
    // The timer starts at 500 ms and is 5000 ms once the first poll has opened the port.
    QTRY_COMPARE_WITH_TIMEOUT(port.opens, 1, 3000);
    EXPECT_EQ(t.pollTimer->interval(), 5000);
}

TEST_F(KeyerWindowTest, SetupPressedTwiceReturnsToCompactLayoutAndSaves)
{
    KeyerWindow& t = make();
    t.move(300, 150);
    t.setupButton->click();
    EXPECT_EQ(t.width(), 700);
    EXPECT_EQ(t.setupButton->text(), "<< Normal");
    // Switching to the full layout moves the window from 300 to 100, and CompactLeft holds the
    // compact edge of 300.
    EXPECT_EQ(t.x(), 100);
    EXPECT_EQ(t.CompactLeft, 300);
    // Saved while the full layout shows: the compact left edge is kept.
    t.SaveSettings();
    EXPECT_EQ(IniFile(ini()).readInteger("Form", "left", 0), 300);
    t.move(120, 150);
    // Overwriting left with 0 lets the read below show that the second click saved again.
    IniFile(ini()).writeInteger("Form", "left", 0);
    t.setupButton->click();
    EXPECT_EQ(t.width(), 214);
    EXPECT_EQ(t.setupButton->text(), "Setup");
    // The compact layout comes back at CompactLeft (300), not at the x of 120 that the move set.
    EXPECT_EQ(t.x(), 300);
    EXPECT_EQ(IniFile(ini()).readInteger("Form", "left", 0), 300);
    EXPECT_EQ(IniFile(ini()).readInteger("Form", "top", 0), 150);
}

TEST_F(KeyerWindowTest, SettingsAreReadOnceAndSavedInOneWrite)
{
    IniFile f(ini());
    f.writeString("F1", "title", "CQ");
    f.writeString("F3", "file", "/rec/73.wav");
    f.writeInteger("Form", "left", 250);
    // With madedir at 2 the load writes nothing, so the access counter sees no replace at
    // start-up.
    f.writeInteger("Form", "madedir", 2);
    f.writeString("Form", "defaultdir", "/rec/");
    // The sleep lets the file's timestamp settle before counting starts.
    QThread::msleep(150);  // the file's stamp settles (see IniFile)
    qvn::testing::FileAccessCounter access(ini());
    ASSERT_TRUE(access.watching());
    KeyerWindow& t = make();
    EXPECT_EQ(t.buts[0]->text(), "CQ");
    EXPECT_EQ(t.x(), 250);
    EXPECT_EQ(access.opens(), 1);
    EXPECT_EQ(access.replaces(), 0);

    t.titles[1]->setText("Contest");
    t.SaveSettings();
    // Saving does not reopen the file, because what was read still matches it. The one replace is
    // the save.
    EXPECT_EQ(access.opens(), 1);  // what was read is still what the file holds
    EXPECT_EQ(access.replaces(), 1);
    EXPECT_EQ(IniFile(ini()).readString("F2", "title", ""), "Contest");
    EXPECT_EQ(IniFile(ini()).readString("F3", "file", ""), "/rec/73.wav");
    EXPECT_TRUE(dialogs.texts().isEmpty());
}

TEST_F(KeyerWindowTest, SaveThatFailsIsToldOncePerFailure)
{
    // The settings file replaced by a folder (any user), and a folder no one
    // may write (a read-only mount: root only, as root writes any folder).
    enum { FolderInTheWay, ReadOnlyFolder };
    for (int c : {FolderInTheWay, ReadOnlyFolder}) {
        SCOPED_TRACE(c);
        // SmallFs only works as root; available() tells whether the read-only case can run.
        qvn::testing::SmallFs fs(256);
        int expected = 0;
        if (c == FolderInTheWay) {
            data.clear();
            // mkpath on the ini path makes a folder where the file belongs, so every write fails
            // with EISDIR.
            ASSERT_TRUE(QDir().mkpath(ini()));
            expected = EISDIR;
        } else {
            if (!fs.available()) {
                std::cout << "read-only folder skipped: needs a tmpfs (root)\n";
                continue;
            }
            data = fs.path() + "/data/";
            QDir().mkpath(data);
            // Written before the mount turns read-only, so the load skips the first-run write and
            // make() shows no dialog.
            IniFile(ini()).writeInteger("Form", "madedir", 2);
            ASSERT_TRUE(fs.makeReadOnly());
            expected = EROFS;
        }
        // The expected dialog text is built from the same errno text that strerror gives for each
        // case.
        const QString told = cannotCreateFileText(ini(), QString::fromLocal8Bit(strerror(expected)));
        dialogs.calls.clear();
        KeyerWindow& t = make();
        // The first run's record of the recordings folder cannot be written either.
        EXPECT_EQ(dialogs.texts(), c == FolderInTheWay ? QStringList{told} : QStringList{});
        dialogs.calls.clear();
        t.SaveSettings();
        EXPECT_EQ(dialogs.texts(), QStringList{told});
        EXPECT_EQ(dialogs.calls.last().flags, mb::Ok | mb::IconError);
        dialogs.calls.clear();
        // Closing saves again, and that failure shows its own dialog: one message for each failed
        // save.
        t.close();
        EXPECT_EQ(dialogs.texts(), QStringList{told});
        // The window goes away before the next case changes data and the ini path.
        w.reset();
    }
}

TEST_F(KeyerWindowTest, TitleEditsBecomeButtonCaptions)
{
    KeyerWindow& t = make();
    t.titles[2]->setText("73 de QVN");
    EXPECT_EQ(t.buts[2]->text(), "73 de QVN");
}

TEST_F(KeyerWindowTest, FunctionKeysAndButtonsTransmitTheirMessage)
{
    KeyerWindow& t = make();
    // The poll timer is stopped so polling cannot reach the port or the bus during the test.
    t.pollTimer->stop();
    const QString file = dir.path() + "/two.wav";
    ASSERT_TRUE(writeWav(file, 1000));
    t.wavs[1]->setText(file);
    DevicePump pump(audio);
    QString colourDuring;
    pump.onPlay = [&](FakeAudioOutput&) { colourDuring = t.buts[1]->styleSheet(); };
    // The key reaches the window from a focused edit field too.
    t.titles[0]->setFocus();
    QTest::keyClick(t.titles[0], Qt::Key_F2);
    // One transmission adds two bus requests, so the later count of 4 means a second message went
    // out.
    EXPECT_EQ(bus.requests.size(), 2);
    // The colour seen while the device played is the transmit orange, and the idle blue returns
    // afterwards.
    EXPECT_TRUE(colourDuring.contains("#ef9e25"));
    EXPECT_TRUE(t.buts[1]->styleSheet().contains("#7abdf3"));
    // F1 and button 1 have no file: nothing.
    QTest::keyClick(&t, Qt::Key_F1);
    t.buts[0]->click();
    EXPECT_EQ(bus.requests.size(), 2);
    t.buts[1]->click();
    EXPECT_EQ(bus.requests.size(), 4);
}

TEST_F(KeyerWindowTest, RecordWithEmptyFieldShowsTheChosenName)
{
    KeyerWindow& t = make();
    t.pollTimer->stop();
    dialogs.files = {dir.path() + "/msg1"};
    bool stopShown = false, iconsHidden = false;
    // The timer fires while the click below is still recording. It checks the recording layout and
    // then ends the recording with the stop button.
    QTimer::singleShot(50, &t, [&] {
        stopShown = t.recordbut->isVisibleTo(&t);
        iconsHidden = !t.recordPictures[0]->isVisibleTo(&t);
        t.recordbut->click();
    });
    t.recordPictures[0]->click();
    EXPECT_TRUE(stopShown);
    EXPECT_TRUE(iconsHidden);
    // The chosen name had no extension, so ".wav" is added and shown in the field.
    EXPECT_EQ(t.wavs[0]->text(), dir.path() + "/msg1.wav");
    EXPECT_TRUE(QFile::exists(dir.path() + "/msg1.wav"));
    EXPECT_FALSE(t.recordbut->isVisibleTo(&t));
    EXPECT_TRUE(t.recordPictures[0]->isVisibleTo(&t));
}

TEST_F(KeyerWindowTest, RunOnBootMakesAndRemovesTheStartupEntry)
{
    KeyerWindow& t = make();
    EXPECT_FALSE(t.runonboot->isChecked());
    t.runonboot->click();
    EXPECT_TRUE(tasks.hasTask("Talkgate"));
    QFile entry(tasks.entryPath("Talkgate"));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    // The entry file must name the task.
    EXPECT_TRUE(entry.readAll().contains("Name=Talkgate\n"));
    entry.close();

    // A window made later shows the box checked.
    w.reset();
    KeyerWindow& again = make();
    // The new window reads the checkbox state from the scheduler's existing entry.
    EXPECT_TRUE(again.runonboot->isChecked());
    again.runonboot->click();
    EXPECT_FALSE(tasks.hasTask("Talkgate"));
}

TEST_F(KeyerWindowTest, CloseDuringTransmissionEndsItThenSaves)
{
    KeyerWindow& t = make();
    t.pollTimer->stop();
    t.show();
    const QString file = dir.path() + "/one.wav";
    ASSERT_TRUE(writeWav(file, 1000));
    t.wavs[0]->setText(file);
    // No device plays: only the close ends the transmission.
    QTimer::singleShot(30, &t, [&] { t.close(); });
    t.buts[0]->click();
    EXPECT_EQ(bus.requests.size(), 2);
    QTRY_VERIFY(!t.isVisible());
    // Closing saved the settings, so row F1 now holds the message's file.
    EXPECT_EQ(IniFile(ini()).readString("F1", "file", ""), file);
}
