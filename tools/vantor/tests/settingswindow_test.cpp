// The settings and diagnostics windows over a fake unit port: what the
// controls show and what the user's moves send.
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <QDir>

#include "platform/bus/messagebus.h"
#include "platform/inifile/inifile.h"
#include "platform/wait.h"
#include "testing/fakes.h"
#include "testing/gridclicks.h"
#include "testing/tempenv.h"
#include "tools/vantor/diagmodel.h"
#include "tools/vantor/diagnosticswindow.h"
#include "tools/vantor/settingswindow.h"
#include "tools/vantor/tests/fakeunitport.h"
#include "tools/vantor/vantorlink.h"
#include "tools/vantor/widgets.h"

using namespace qvn::vantor;
using qvn::vantor::testing::FakeUnitPort;

namespace {

struct Window : ::testing::Test {
    qvn::testing::TempEnv env;
    FakeUnitPort port;
    qvn::FakeMessageBus bus;
    VantorLink link{port, bus};
    DiagModel diagModel{link};
    qvn::testing::FakeDialogs dialogs;
    qvn::testing::FakeLauncher launcher;
    std::unique_ptr<SettingsWindow> win;
    std::unique_ptr<DiagnosticsWindow> diag;
    // These are the 14 hex digits of the settings image that the fake unit returns for "$ST". A
    // test may replace them before its first tick, as UnknownModeShowsNoChoiceAndIsWrittenBack
    // does with "0C42050A281400".
    QByteArray image = "4442050A281400";

    void SetUp() override
    {
        // Replies by exact command. "$ST" gets the image followed by the four firmware digits
        // "0067", which the window shows as "Firmware: 1.03". "$IN" gets twelve zero hex digits
        // and then the text "ABCD". Anything else gets "$OK".
        port.answer = [this](const QByteArray& cmd) -> QByteArray {
            if (cmd == "$ST")
                return "$ST" + image + "0067\r";
            if (cmd == "$IN")
                return "$IN000000000000ABCD\r";
            return "$OK\r";
        };
        // The answer is set before the window exists, so any command the window sends from then on
        // gets a reply.
        win = std::make_unique<SettingsWindow>(link, dialogs, launcher);
        // With the timer stopped, only tick() polls, so what port.sent holds after a tick comes
        // from that one poll.
        win->pollTimer->stop();  // the tests tick by hand
        // The diagnostics window gets the settings window as its parent and is handed to it. This
        // is how a missing unit shows its not-found label on both windows.
        diag = std::make_unique<DiagnosticsWindow>(diagModel, win.get());
        win->setDiagnostics(diag.get());
    }
    // One tick of the poll and the replies it brought.
    void tick()
    {
        win->pollTick();
        // Gives the event loop 20 ms to deliver the fake port's replies, so a test can check the
        // applied settings right after tick().
        qvn::waitFor(20);
    }
    QStringList checkedTexts() const
    {
        // Collects the texts of the checked choices in the order of win->choices.
        QStringList out;
        for (CheckLabel* c : win->choices)
            if (c->isChecked())
                out << c->text();
        return out;
    }
};

}  // namespace

// After one tick the window shows the image 44 42 05 0A 28 14. In byte 0, 0x04 selects Foot tap
// and 0x40 sets the sequencer end, and bit 0x02 is clear, so the user VOX delay is on. In byte 1,
// 0x02 sets the hushbox and 0x40 selects Force VOX. Each time byte counts steps of 50: 0x05 is
// 250, 0x0A is 500, 0x28 is 2000 and 0x14 is 1000.
TEST_F(Window, StartStateThenTheUnitsSettings)
{
    EXPECT_EQ(win->windowTitle(), "VanTor Settings");
    EXPECT_EQ(win->firmwarel->text(), "Firmware: ?.??");
    EXPECT_EQ(win->choices.size(), 10);
    EXPECT_EQ(checkedTexts().size(), 10);  // every choice checked until the unit answers
    EXPECT_TRUE(win->Savebut->isHidden());
    EXPECT_TRUE(win->notfound->isHidden());
    EXPECT_FALSE(win->calmvoicebutton->isHidden());

    tick();
    EXPECT_EQ(win->firmwarel->text(), "Firmware: 1.03");
    EXPECT_EQ(checkedTexts(), (QStringList{"Foot tap", "Force VOX", "Off"}));
    EXPECT_TRUE(win->w_vox_delay_user->isChecked());
    EXPECT_TRUE(win->w_sequ_end_en->isChecked());
    EXPECT_TRUE(win->w_hushbox_en->isChecked());
    EXPECT_FALSE(win->w_trig_inv->isChecked());
    EXPECT_FALSE(win->calmvoicebutton->isHidden());
    EXPECT_EQ(win->w_ptt_delay->value(), 250);
    EXPECT_EQ(win->w_vox_delay->value(), 500);
    EXPECT_EQ(win->w_voice_key_max_down->value(), 2000);
    EXPECT_EQ(win->w_voice_key_max_up->value(), 1000);
    // Because filling the controls from the unit does not mark the settings dirty, the Save button
    // stays hidden.
    EXPECT_FALSE(link.SettingsDirty);  // applying is no change of the user's
    EXPECT_EQ(win->RadioValue(1), mode::FootTap);
}

TEST_F(Window, UnknownModeShowsNoChoiceAndIsWrittenBack)
{
    // The mode bits of 0x0C give 3, which matches no mode choice. No radio is checked, and
    // RadioValue reports 0.
    image = "0C42050A281400";
    tick();
    EXPECT_EQ(win->RadioValue(1), 0);
    for (int tag : {1, 11, 21})
        EXPECT_FALSE(win->choice(tag)->isChecked());
    EXPECT_FALSE(win->w_sequ_end_en->isChecked());
    // Any user change makes the next tick write the image. The line still starts "$ST0C", so the
    // unknown mode goes back to the unit unchanged.
    win->w_invert_cat_civ->click();
    tick();
    EXPECT_EQ(port.sentLines().last().left(5), "$ST0C");
}

// A click only changes the controls. The interlock and the "$ST" write come with the next poll.
TEST_F(Window, ToneAndVoxRtsInterlocksAfterTheNextTick)
{
    tick();
    port.sent.clear();
    win->choice(23)->click();  // RTTY
    EXPECT_TRUE(win->voxRtsPanel->isEnabled());  // nothing until the tick
    tick();
    EXPECT_FALSE(win->voxRtsPanel->isEnabled());
    EXPECT_TRUE(win->choice(34)->isChecked());
    EXPECT_EQ(win->voxrts->palette().color(QPalette::WindowText), QColor(0x80, 0x80, 0x80));
    // The line is "$ST" followed by 14 hex digits, 17 characters in all. Digits 3-4 hold byte 0
    // and digits 5-6 hold byte 1. RTTY sets 0x80 in byte 0 and 0x10 in byte 1, and bits 5-6 of
    // byte 1 hold the value 3 that Force RTS takes.
    const QByteArray st = port.sentLines().value(0);
    ASSERT_EQ(st.size(), 17);
    const int b0 = st.mid(3, 2).toInt(nullptr, 16), b1 = st.mid(5, 2).toInt(nullptr, 16);
    EXPECT_TRUE(b0 & 0x80);
    EXPECT_TRUE(b1 & 0x10);
    EXPECT_EQ((b1 >> 5) & 3, 3);
    EXPECT_FALSE(win->Savebut->isHidden());

    // Turning the tone off puts the VOX/RTS choice back at Per Switch, enables its panel again and
    // turns its caption blue.
    win->choice(3)->click();  // Tone Off
    tick();
    EXPECT_TRUE(win->voxRtsPanel->isEnabled());
    EXPECT_TRUE(win->choice(4)->isChecked());  // Per Switch
    EXPECT_EQ(win->voxrts->palette().color(QPalette::WindowText), QColor(0, 0, 0xFF));

    // Both clicks land before one tick, and Force Off wins. The tone returns to Off and its panel
    // greys out. The written image has no tone bits, and bits 5-6 of byte 1 hold 1.
    win->choice(13)->click();  // CW
    win->choice(14)->click();  // Force Off, before the same tick
    port.sent.clear();
    tick();
    EXPECT_FALSE(win->tonePanel->isEnabled());
    EXPECT_TRUE(win->choice(3)->isChecked());
    EXPECT_EQ(win->rightChannelCaption->palette().color(QPalette::WindowText), QColor(0x80, 0x80, 0x80));
    const QByteArray st2 = port.sentLines().value(0);
    const int c0 = st2.mid(3, 2).toInt(nullptr, 16), c1 = st2.mid(5, 2).toInt(nullptr, 16);
    EXPECT_FALSE(c0 & 0x80);
    EXPECT_FALSE(c1 & 0x10);
    EXPECT_EQ((c1 >> 5) & 3, 1);
}

// 12700 stepped up by 50 gives 12750, which is 255 steps, so byte 2 (digits 7-8) is "FF". Max up
// stepped from 0 gives 50, one step, so byte 5 reads "01" and byte 6 is written as "00". Both
// changes go out in a single "$ST" line.
TEST_F(Window, TimeFieldsStepBy50AndTwoChangesGoTogether)
{
    tick();
    port.sent.clear();
    EXPECT_EQ(win->w_ptt_delay->singleStep(), 50);
    EXPECT_EQ(win->w_ptt_delay->maximum(), 12750);
    win->w_ptt_delay->setValue(12700);
    win->w_ptt_delay->stepUp();
    win->w_voice_key_max_up->setValue(0);
    win->w_voice_key_max_up->stepUp();
    tick();
    ASSERT_EQ(port.sentLines().size(), 1);
    EXPECT_EQ(port.sentLines()[0].mid(7, 2), "FF");
    EXPECT_EQ(port.sentLines()[0].mid(13, 4), "0100");
}

TEST_F(Window, AcSwitchSendsAtOnceOnlyWhenTheUserMovesIt)
{
    tick();
    port.sent.clear();
    // A state line from the unit checks the switch, but that change alone sends nothing. Only the
    // clicks below send "$ACOFF" and then "$ACON".
    port.feed("$IN000000000200ABCD\r");
    EXPECT_TRUE(win->acswitch->isChecked());
    EXPECT_TRUE(port.sent.isEmpty());
    win->acswitch->click();
    EXPECT_EQ(port.sentLines(), QList<QByteArray>{"$ACOFF"});
    win->acswitch->click();
    EXPECT_EQ(port.sentLines().last(), "$ACON");
}

TEST_F(Window, NotFoundShowsOnBothWindowsWhileTheUnitIsMissing)
{
    // With the unit absent for one poll, both windows show their not-found label, and one poll
    // with the unit back hides them again.
    port.present = false;
    tick();
    EXPECT_FALSE(win->notfound->isHidden());
    EXPECT_FALSE(diag->notfound->isHidden());
    port.present = true;
    tick();
    EXPECT_TRUE(win->notfound->isHidden());
    EXPECT_TRUE(diag->notfound->isHidden());
}

TEST_F(Window, PositionIsKeptInVanTorIni)
{
    // The file name lies under the TempEnv config home, so the test writes only inside its
    // temporary setup. The window reads "Form" left/top when it is built and writes its position
    // when it closes.
    qvn::IniFile ini(SettingsWindow::iniFileName());
    ASSERT_TRUE(ini.fileName().startsWith(env.configHome()));
    ini.writeInteger("Form", "left", 123);
    ini.writeInteger("Form", "top", 77);
    SettingsWindow w(link, dialogs, launcher);
    w.pollTimer->stop();
    EXPECT_EQ(w.x(), 123);
    EXPECT_EQ(w.y(), 77);
    w.move(200, 150);
    w.close();
    EXPECT_EQ(ini.readInteger("Form", "left", 0), 200);
    EXPECT_EQ(ini.readInteger("Form", "top", 0), 150);
    // Closing the window also leaves the unit's port closed.
    EXPECT_FALSE(port.isOpen());
}

TEST_F(Window, PositionThatCannotBeSavedIsTold)
{
    // "VanTor.ini" replaced by a folder.
    ASSERT_TRUE(QDir().mkpath(SettingsWindow::iniFileName()));
    SettingsWindow w(link, dialogs, launcher);
    w.pollTimer->stop();
    w.close();
    EXPECT_EQ(dialogs.texts(), QStringList{"Cannot create file \"" + SettingsWindow::iniFileName() + "\". " +
                                           QString::fromLocal8Bit(strerror(EISDIR))});
    EXPECT_FALSE(port.isOpen());
}

TEST_F(Window, DiagnosticsGridsAndSwitch)
{
    tick();
    // The tick above fetched the state line, and fillGrids puts it into the two grids. The diag
    // label shows the text after the twelve hex digits, "ABCD".
    diag->fillGrids();
    EXPECT_EQ(diag->windowTitle(), "Diagnostics");
    EXPECT_EQ(diag->outputGrid->rowCount(), 21);
    EXPECT_EQ(diag->inputGrid->rowCount(), 19);
    EXPECT_EQ(diag->outputGrid->item(0, 0)->text(), "Output Signals");
    EXPECT_EQ(diag->inputGrid->item(0, 0)->text(), "Input Signals");
    EXPECT_EQ(diag->outputGrid->item(0, 2)->background().color(), QColor(0xC0, 0xC0, 0xC0));
    EXPECT_EQ(diag->inputGrid->item(14, 0)->text(), "Voice Key");
    EXPECT_EQ(diag->diagl->text(), "ABCD");
    EXPECT_EQ(diag->dmode->text(), "Normal Mode");
    // The grids' widths are least widths: a wider font widens a column to its texts.
    EXPECT_GE(diag->outputGrid->columnWidth(0), 150);
    EXPECT_GE(diag->inputGrid->columnWidth(1), 30);

    port.sent.clear();
    // The mode button sends "$MK1FFF1F" and shows "Test Mode" at once. The next state line from
    // the unit switches it back to "Normal Mode".
    diag->dmode->click();
    EXPECT_EQ(port.sentLines(), QList<QByteArray>{"$MK1FFF1F"});
    EXPECT_EQ(diag->dmode->text(), "Test Mode");
    port.feed("$IN000000000000WXYZ\r");  // the unit says: normal mode
    EXPECT_EQ(diag->dmode->text(), "Normal Mode");
    EXPECT_EQ(diag->diagl->text(), "WXYZ");
    // The label is the unit's text, never markup.
    port.feed("$IN000000000000<b>x\r");
    EXPECT_EQ(diag->diagl->text(), "<b>x");
    EXPECT_GE(diag->diagl->sizeHint().width(), diag->diagl->fontMetrics().horizontalAdvance("<b>x"));
}

TEST_F(Window, DiagnosticsWindowShowsBothGridsWhole)
{
    // After a show and 20 ms of events, the output grid lies wholly left of the input grid, the
    // input grid ends inside the window, and it is no wider than its least width.
    tick();
    diag->fillGrids();
    diag->show();
    qvn::waitFor(20);
    EXPECT_LE(diag->outputGrid->geometry().right(), diag->inputGrid->geometry().left());
    EXPECT_LT(diag->inputGrid->geometry().right(), diag->width());
    EXPECT_EQ(diag->inputGrid->width(), diag->inputGrid->minimumWidth());
}

// The unit's state comes every second and fills the grids again: a double
// click whose two clicks straddle a reply toggles the line once.
TEST_F(Window, DiagnosticsDoubleClickAcrossAStateReplyTogglesTheLineOnce)
{
    tick();
    diag->fillGrids();
    diag->show();
    QTableWidget* grid = diag->outputGrid;
    const QList<QTableWidgetItem*> found = grid->findItems("UART DTR 2", Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    const int row = found[0]->row();
    QList<bool> dtr;
    // Kind 1 is the line these tests treat as DTR, and the list records each on/off the window
    // sets on it.
    port.onSetLine = [&dtr](int kind, bool on) {
        if (kind == 1)
            dtr << on;
    };
    // The state reply is fed between the two clicks, so it refills the grid mid-gesture. The line
    // must still toggle exactly once.
    qvn::testing::doubleClickAcross(*grid, grid->model()->index(row, 0),
                                    [this] { port.feed("$IN000000000000ABCD\r"); });
    // Lamps are compared by pixmap cache key, so the cell must hold the very pixmap of the active
    // or inactive lamp. With no label in the cell the result is 0.
    const auto shownLamp = [grid, row] {
        const auto* lamp = qobject_cast<const QLabel*>(grid->cellWidget(row, 2));
        return lamp ? lamp->pixmap().cacheKey() : 0;
    };
    EXPECT_EQ(dtr, QList<bool>{true});
    EXPECT_EQ(shownLamp(), diag->activeLamp->pixmap().cacheKey());

    // A double click within one tick toggles it back.
    qvn::testing::doubleClickAcross(*grid, grid->model()->index(row, 0), [] {});
    EXPECT_EQ(dtr, (QList<bool>{true, false}));
    EXPECT_EQ(shownLamp(), diag->inactiveLamp->pixmap().cacheKey());
}
