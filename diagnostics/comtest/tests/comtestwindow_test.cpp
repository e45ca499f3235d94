/*
 * These tests drive the serial-port test window against a fake serial device and fake dialogs,
 * then check what reaches the port, what the terminal shows, and which dialogs were asked for.
 * Each test builds its own fixture. The fixture registers one fake device as COM7, so opening port
 * 7 succeeds and any other port number has no device behind it. Timers queued before a modal call
 * let a test act inside that call's event loop. Some tests also read back the log file and the ini
 * settings that a closed window leaves behind.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

#include "diagnostics/comtest/comwidgets.h"
#include "diagnostics/comtest/comtestwindow.h"
#include "diagnostics/comtest/civaddressdialog.h"
#include "diagnostics/settings/calsettings.h"
#include "common/folders.h"
#include "platform/bundle.h"
#include "platform/inifile/inifile.h"
#include "platform/serial/fakeserialport.h"
#include "platform/wait.h"
#include "testing/fakes.h"
#include "testing/tempenv.h"

using namespace qvn;
using namespace qvn::caldera;
using qvn::testing::FakeDialogs;

namespace {

struct ComTestWindowTest : ::testing::Test {
    // Platform takes ownership of the FakeDialogs through reset, and the fixture keeps a raw
    // pointer to inspect the queued answers and the recorded calls. Only COM7 is added to the fake
    // factory.
    ComTestWindowTest()
    {
        dialogs = new FakeDialogs;
        platform.dialogs.reset(dialogs);
        platform.serial = &ports;
        device = ports.addDevice("COM7");
    }
    QString ini() const { return GetMakerDataFolder() + "executable.ini"; }
    // The terminal's text runs with their colours: "white:ok".
    static QStringList runs(TerminalEdit* e)
    {
        // Each text fragment is listed as its foreground colour's "#rrggbb" name, a colon and the
        // fragment's text. For example, lime echo of "x" gives "#00ff00:x". Adjacent characters
        // with the same format come out as one entry.
        QStringList out;
        for (QTextBlock b = e->document()->begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it)
                out << it.fragment().charFormat().foreground().color().name() + ":" + it.fragment().text();
        return out;
    }

    qvn::testing::TempEnv env;
    FakeSerialPortFactory ports;
    FakeSerialDevice* device = nullptr;
    FakeDialogs* dialogs = nullptr;
    Platform platform;
};

}  // namespace

TEST_F(ComTestWindowTest, PortThatDoesNotOpenShowsNoWindow)
{
    bool shown = false;
    // A zero timer fires at the next event-loop turn. If the call showed a modal window, its own
    // loop would run the check while the window is up and close it so the test cannot hang.
    QTimer::singleShot(0, [&] {
        shown = QApplication::activeModalWidget() != nullptr;
        if (QWidget* w = QApplication::activeModalWidget())
            w->close();
    });
    OpenComTest(platform, 9);
    qvn::waitFor(20);  // the check above runs now, after the call returned
    EXPECT_FALSE(shown);
    // The only dialog text recorded is the failure message for the port that has no fake device.
    EXPECT_EQ(dialogs->texts(), QStringList({"Unable to open COM9"}));
}

TEST_F(ComTestWindowTest, TerminalSendsTypedKeysAndShowsLinesAndReceivedText)
{
    ComTestWindow w(platform);
    EXPECT_EQ(w.windowTitle(), "Com Port Test");
    ASSERT_TRUE(w.OpenPort(7));
    w.show();
    EXPECT_EQ(w.windowTitle(), "COM7 Port Test");
    // 9600 is the line rate the port is opened with before the user picks anything.
    EXPECT_EQ(device->lineSettings().baud, 9600);
    EXPECT_FALSE(w.mdtr->isChecked());
    EXPECT_FALSE(w.mrts->isChecked());

    // Output lines from the buttons, input lines on the LEDs.
    QTest::mouseClick(w.mdtr, Qt::LeftButton);
    EXPECT_TRUE(device->dtr());
    EXPECT_FALSE(device->rts());
    // As the expectations below show, these arguments light the CTS and DCD LEDs and leave DSR and
    // RI dark. QTRY_VERIFY polls because the line change reaches the window only while events are
    // processed.
    device->setInputLines(true, false, false, true);
    QTRY_VERIFY(w.mcts->isChecked());
    EXPECT_TRUE(w.mdcd->isChecked());
    EXPECT_FALSE(w.mdsr->isChecked());
    EXPECT_FALSE(w.mri->isChecked());

    // Typed keys go to the port, not into the terminal.
    device->written.clear();
    QTest::keyClicks(w.terminal, "hi");
    QTest::keyClick(w.terminal, Qt::Key_Return);
    EXPECT_EQ(device->written, "hi\r");
    EXPECT_TRUE(w.terminal->toPlainText().isEmpty());

    // Received text is plain text in white; echo in lime; CR LF one break.
    w.cecho->setChecked(true);
    QTest::keyClicks(w.terminal, "x");
    // The CR and the LF arrive in separate feeds, yet the text below has a single break. This
    // shows that a CR LF pair split across reads still gives one line break. The \x01 control byte
    // is shown as received.
    device->feed("<b>ok</b>\r");
    device->feed("\n\x01z");
    QTRY_VERIFY(w.terminal->toPlainText().endsWith("z"));
    EXPECT_EQ(w.terminal->toPlainText(), QString("x<b>ok</b>\n\x01z"));
    EXPECT_EQ(runs(w.terminal), QStringList({"#00ff00:x", "#ffffff:<b>ok</b>", "#ffffff:\x01z"}));

    // A rate picked from the baud list applies at once.
    w.mbaud->setCurrentIndex(w.mbaud->findText("19200"));
    // setCurrentIndex does not emit textActivated, so the signal is emitted by hand to stand in
    // for the user's pick.
    emit w.mbaud->textActivated("19200");
    EXPECT_EQ(device->lineSettings().baud, 19200);
    w.close();
    EXPECT_FALSE(device->isOpen());
}

// What is typed into the baud box stays there, through the window's focus
// ticks; the rate applies on Enter, and text that is no rate is refused.
TEST_F(ComTestWindowTest, TypedBaudRateNeverReachesThePort)
{
    ComTestWindow w(platform);
    ASSERT_TRUE(w.OpenPort(7));
    w.show();
    w.activateWindow();
    QApplication::setActiveWindow(&w);
    device->written.clear();

    w.mbaud->lineEdit()->selectAll();
    w.mbaud->setFocus(Qt::MouseFocusReason);
    // Calling Timer1Timer between keystrokes checks that the periodic refocus neither loses the
    // text typed so far nor applies it as a rate.
    for (const char* key : {"4", "8", "0", "0"}) {
        QTest::keyClicks(QApplication::focusWidget(), key);
        w.Timer1Timer();  // the half-second tick that hands the focus back
    }
    EXPECT_TRUE(device->written.isEmpty());
    EXPECT_EQ(w.mbaud->currentText(), "4800");
    EXPECT_EQ(device->lineSettings().baud, 9600);  // nothing applies while typing
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(device->lineSettings().baud, 4800);
    EXPECT_TRUE(device->written.isEmpty());
    EXPECT_TRUE(dialogs->calls.isEmpty());

    struct Case {
        const char* typed;
    } refused[] = {{"fast"}, {"-300"}, {"0"}, {"96OO"}};
    for (const Case& c : refused) {
        dialogs->calls.clear();
        w.mbaud->setFocus(Qt::MouseFocusReason);
        w.mbaud->lineEdit()->selectAll();
        QTest::keyClicks(QApplication::focusWidget(), c.typed);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_EQ(device->lineSettings().baud, 4800) << c.typed;
        EXPECT_EQ(w.mbaud->currentText(), "4800") << c.typed;
        ASSERT_EQ(dialogs->calls.size(), 1) << c.typed;
        EXPECT_EQ(dialogs->calls[0].text, InvalidBaudRateText(c.typed));
    }
    EXPECT_TRUE(device->written.isEmpty());
    w.close();
}

TEST_F(ComTestWindowTest, LogBoxStartsAndCloseEndsTheLogAndKeepsThePlace)
{
    const QString file = env.path() + "/logs/session";
    // Queued answers are used in order. The file dialog returns this path, and the CSV question is
    // answered No, which gives a plain-text log with ".txt" added.
    dialogs->files.push_back(file);
    dialogs->buttons.push_back(id::No);
    {
        ComTestWindow w(platform);
        ASSERT_TRUE(w.OpenPort(7));
        w.show();
        QTest::mouseClick(w.logon, Qt::LeftButton);
        ASSERT_EQ(dialogs->calls.size(), 2);
        // The file is appended to when it exists: no question about replacing.
        EXPECT_EQ(dialogs->calls[0].kind, "append");
        EXPECT_EQ(dialogs->calls[0].caption, "Log file name");
        EXPECT_EQ(dialogs->calls[1].text, "Save in CSV format?");
        EXPECT_EQ(dialogs->calls[1].flags, mb::YesNo | mb::IconQuestion);
        EXPECT_TRUE(w.logon->isChecked());
        ASSERT_TRUE(w.session().log().Logging());
        EXPECT_EQ(w.session().log().fileName(), file + ".txt");
        device->feed("12.5V\r\n");
        QTRY_VERIFY(!w.terminal->toPlainText().isEmpty());

        w.move(40, 30);
        w.resize(600, 300);
        w.close();
        EXPECT_FALSE(w.logon->isChecked());
        EXPECT_FALSE(w.session().log().Logging());
    }
    QFile f(file + ".txt");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Only the end of the file is checked. The received line is written with CR LF after the
    // marker line that precedes it.
    EXPECT_TRUE(f.readAll().endsWith("*\r\n12.5V\r\n"));
    IniFile settings(ini());
    EXPECT_EQ(settings.readInteger("kvctest", "width", 0), 600);
    EXPECT_EQ(settings.readInteger("kvctest", "height", 0), 300);

    // The next window opens where the last one was.
    ComTestWindow again(platform);
    EXPECT_EQ(again.size(), QSize(600, 300));
    EXPECT_EQ(again.x(), settings.readInteger("kvctest", "left", -1));
    EXPECT_EQ(again.y(), settings.readInteger("kvctest", "top", -1));
}

TEST_F(ComTestWindowTest, CancelledSaveDialogLeavesTheBoxUnchecked)
{
    ComTestWindow w(platform);
    ASSERT_TRUE(w.OpenPort(7));
    w.show();
    // An empty file name stands for a cancelled save dialog.
    dialogs->files.push_back(QString());
    QTest::mouseClick(w.logon, Qt::LeftButton);
    EXPECT_FALSE(w.logon->isChecked());
    EXPECT_FALSE(w.session().log().Logging());
    w.close();
}

TEST_F(ComTestWindowTest, WindowStaysOpenWhileAQueryWaits)
{
    ComTestWindow w(platform);
    ASSERT_TRUE(w.OpenPort(7));
    w.show();
    bool visibleAfterClose = false;
    // The timer fires 100 ms into the half-second query wait. Closing then must be refused, so the
    // window stays visible and the port stays open until the query ends.
    QTimer::singleShot(100, &w, [&] {
        w.close();
        visibleAfterClose = w.isVisible();
    });
    QTest::mouseClick(w.yaesuButton, Qt::LeftButton);  // Yaesu, waits half a second
    EXPECT_TRUE(visibleAfterClose);
    // The fake device never answers the query, so the wait ends with a timeout line in the
    // terminal.
    EXPECT_TRUE(w.terminal->toPlainText().endsWith("Timeout\n"));
    EXPECT_TRUE(device->isOpen());
    w.close();
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(device->isOpen());
}

TEST_F(ComTestWindowTest, AddressPickerAppliesTheChosenRow)
{
    // PickCivAddress runs the dialog modally, and this zero timer acts from inside that dialog's
    // event loop.
    QTimer::singleShot(0, [] {
        auto* p = qobject_cast<CivAddressDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->windowTitle(), "Select Address");
        // The list gets the focus and a current row of its own: no choice yet.
        p->activateWindow();
        p->addressList->setFocus(Qt::ActiveWindowFocusReason);
        QTest::keyClick(p->addressList, Qt::Key_Shift);
        qvn::waitFor(20);
        EXPECT_FALSE(p->applyButton->isVisible());
        // The row index is the returned address, so selecting row 0x94 yields 0x94.
        p->addressList->setCurrentRow(0x94);
        EXPECT_TRUE(p->applyButton->isVisible());
        p->applyButton->click();
    });
    EXPECT_EQ(PickCivAddress(), 0x94);

    QTimer::singleShot(0, [] {
        if (auto* p = qobject_cast<CivAddressDialog*>(QApplication::activeModalWidget())) {
            // Rejecting returns NoCivAddress even though a row is current.
            p->addressList->setCurrentRow(3);
            p->reject();
        }
    });
    EXPECT_EQ(PickCivAddress(), NoCivAddress);
}
