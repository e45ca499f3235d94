#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QProgressBar>
#include <QPushButton>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include "common/folders.h"
#include "platform/hoststore/hoststore.h"
#include "platform/serial/fakeserialport.h"
#include "platform/serial/qtserialport.h"
#include "testing/fakes.h"
#include "testing/gridclicks.h"
#include "testing/hostbuilder.h"
#include "testing/modulesim/modulesim.h"
#include "testing/tempenv.h"
#include "tools/hushbox/arraydumpdialog.h"
#include "tools/hushbox/fieldlist.h"
#include "tools/hushbox/hushboxwindow.h"
#include "tools/hushbox/newfielddialog.h"
#include "tools/hushbox/portpicker.h"

using namespace qvn::hushbox;

namespace {

// The main window over a host with one converter port (COM7) on which a
// module answers.
struct Window : ::testing::Test {
    qvn::testing::TempEnv env;
    qvn::testing::FakeDialogs dialogs;
    qvn::FakeSerialPortFactory ports;
    qvn::sim::ModuleDevice module;
    std::unique_ptr<qvn::HostStore> host;
    std::unique_ptr<HushboxWindow> window;

    void SetUp() override
    {
        qvn::testing::FixtureDevice d;
        d.id = "FTDIBUS\\VID_0403+PID_6010+QV7A\\0000";
        d.friendly = "USB Serial Port (COM7)";
        d.port = "COM7";
        d.type = 27;
        qvn::testing::writeHostDevices(env.hostRoot(), {d});
        host = std::make_unique<qvn::HostStore>(env.hostRoot());
        qvn::sim::ModuleSim::attach(module, *ports.addDevice("COM7"));
    }
    void open()
    {
        qvn::ModuleTransactor::Options o;
        o.attemptMs = 60;
        o.busyWaitMs = 100;
        window = std::make_unique<HushboxWindow>(ports, host->devices(), dialogs, o);
        window->show();
    }
    QString cell(int row) const
    {
        const QTableWidgetItem* i = window->Grid->item(row, 1);
        return i ? i->text() : QString();
    }
};

}  // namespace

TEST_F(Window, OpensThePortAndShowsTheModule)
{
    module.mode = 0x01;  // Volume digital
    module.levels[0][1] = 128;
    open();
    ASSERT_EQ(window->tabs->count(), 1);
    EXPECT_EQ(window->tabs->tabText(0), "COM7");
    EXPECT_EQ(window->windowTitle(), "CalmVoice(r)");
    EXPECT_EQ(cell(1), "1.4.2");
    EXPECT_EQ(cell(12), "50");
    EXPECT_EQ(window->Grid->item(13, 0)->text(), "   PTT Input");
    EXPECT_TRUE(window->progress->isHidden());

    // Typing into the Volume cell writes the level when the edit ends.
    window->Grid->setCurrentCell(12, 1);
    window->Grid->setFocus();
    QTest::keyClick(window->Grid, Qt::Key_F2);
    auto* editor = window->Grid->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, "90");
    QTest::keyClick(editor, Qt::Key_Return);
    for (int i = 0; i < 200 && module.level(0x08) != 230; ++i)
        QTest::qWait(10);
    EXPECT_EQ(int(module.level(0x08)), 230);

    // The Tone row is Analog: not editable.
    EXPECT_FALSE(window->Grid->item(11, 1)->flags() & Qt::ItemIsEditable);

    // A radio click writes the mode.
    auto radios = window->Grid->cellWidget(9, 1)->findChildren<QRadioButton*>();
    ASSERT_EQ(radios.size(), 2);
    EXPECT_EQ(radios[1]->text(), "PTT");
    radios[1]->click();
    EXPECT_EQ(module.mode, 0x09);
}

// The grid is filled again on every refresh (each second with Auto-Refresh):
// a double click whose two clicks straddle one still opens the cell's editor,
// on what the refresh read.
TEST_F(Window, ADoubleClickAcrossARefreshOpensTheEditor)
{
    module.mode = 0x01;  // Volume digital: its cell can be edited
    open();
    QSignalSpy doubleClicks(window->Grid, &QTableWidget::cellDoubleClicked);
    qvn::testing::doubleClickAcross(*window->Grid, window->Grid->model()->index(12, 1), [this] {
        module.levels[0][1] = 64;  // Volume
        window->logic().RefreshModuleGrid();
    });
    EXPECT_EQ(doubleClicks.size(), 1);
    ASSERT_TRUE(window->Grid->editing());
    EXPECT_EQ(window->Grid->currentRow(), 12);
    auto* editor = window->Grid->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), "25");
}

// Each digit of a level cell stands out from what lies under it: light on
// the blue fill, dark on the white rest, wherever the fill ends.
TEST_F(Window, LevelNumbersAreReadableAtEveryLevel)
{
    open();
    const QFontMetrics metrics(window->Grid->font());
    for (const int level : {0, 115, 128, 140, 255}) {
        module.levels[0][1] = quint8(level);  // Volume, row 12
        window->logic().RefreshModuleGrid();
        const QString text = cell(12);
        const QRect rect = window->Grid->visualRect(window->Grid->model()->index(12, 1));
        const QImage image = window->Grid->viewport()->grab(rect).toImage();
        if (const QString dir = qEnvironmentVariable("QVN_SCREENSHOT_DIR"); !dir.isEmpty())
            image.save(dir + "/hushbox-level-" + text + ".png");
        const QRect bar = QRect(QPoint(0, 0), rect.size()).adjusted(2, 3, -2, -3);
        const int fillEnd = bar.left() + bar.width() * text.toInt() / 100;
        int x = bar.center().x() + 1 - metrics.horizontalAdvance(text) / 2;
        for (const QChar digit : text) {
            const int width = metrics.horizontalAdvance(digit);
            int ink = 0;
            for (int px = x; px < x + width; ++px)
                for (int py = bar.top() + 1; py < bar.bottom(); ++py) {
                    const int lightness = image.pixelColor(px, py).lightness();
                    ink += px < fillEnd ? lightness > 200 : lightness < 80;
                }
            EXPECT_GE(ink, 5) << "level " << text.toStdString() << ", digit " << digit.toLatin1();
            x += width;
        }
    }
}

TEST_F(Window, DeleteKeyRemovesTheFieldAndCloseSavesTheList)
{
    QString error;
    ASSERT_TRUE(SaveFieldList(qvn::GetDataFolder() + "hushboxw.ini",
                              {{"One", 1, 0x10}, {"Two", 1, 0x11}},
                              &error));
    open();
    EXPECT_EQ(window->Grid->item(15, 0)->text(), "* Two");
    window->Grid->setCurrentCell(14, 1);
    QTest::keyClick(window->Grid, Qt::Key_Delete);
    EXPECT_EQ(window->Grid->item(14, 0)->text(), "* Two");
    EXPECT_EQ(window->Grid->item(15, 0)->text(), "");
    window->close();
    EXPECT_FALSE(ports.device("COM7")->isOpen());
    QList<CustomField> saved;
    ASSERT_TRUE(LoadFieldList(qvn::GetDataFolder() + "hushboxw.ini", saved, &error));
    EXPECT_EQ(saved, (QList<CustomField>{{"Two", 1, 0x11}}));
}

// Cancel or the close box stops a dump that waits for its trigger: no poll
// follows, and when the module fires the trigger nothing is read or written.
TEST_F(Window, ClosingTheDumpDialogStopsTheDump)
{
    open();
    qvn::hushbox::ArrayDumpDialog dump(window->logic().transactor(), dialogs);
    dump.taddress->setText("0010");
    dump.rvalue->setText("55");
    dump.aaddress->setText("0100");
    dump.filename->setText(env.path() + "/dump.txt");
    const struct {
        const char* how;
        bool silentWhileClosing;  // a poll is waiting for the module
        std::function<void()> close;
    } ways[] = {{"Cancel", false, [&] { dump.cancelButton->click(); }},
                {"close box", true, [&] { dump.close(); }}};
    for (const auto& way : ways) {
        module.silent = false;
        module.memory[0x10] = 0;
        module.requests.clear();
        qsizetype sent = -1;
        QTimer probe;
        probe.setInterval(5);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            if (module.requests.size() < 3)  // the arm and two polls
                return;
            module.silent = way.silentWhileClosing;
            if (way.silentWhileClosing && !window->logic().transactor().Busy)
                return;
            probe.stop();
            sent = module.requests.size();
            way.close();
        });
        QTimer::singleShot(0, [&] {
            dump.collectButton->click();
            probe.start();
        });
        dump.ShowArrayDump();
        ASSERT_GE(sent, 3) << way.how;
        EXPECT_FALSE(dump.stepTimer.isActive()) << way.how;
        module.silent = false;
        module.memory[0x10] = 0;  // the trigger fires
        QTest::qWait(300);
        EXPECT_EQ(module.requests.size(), sent) << way.how;
        EXPECT_FALSE(QFile::exists(env.path() + "/dump.txt")) << way.how;
    }
}

TEST(HushboxDialogs, AddDialogBuildsTheRecord)
{
    NewFieldDialog add;
    add.elabel->setText("Gain");
    add.esize->setCurrentIndex(1);
    add.eaddress->setText("2A50");
    qvn::testing::TraceCapture trace;
    QTimer::singleShot(0, &add, [&] { add.addButton->click(); });
    const QByteArray record = add.AskNewField();
    EXPECT_EQ(record, QByteArray("Gain\t=\x02\x50\x2A", 9));
    EXPECT_EQ(trace.lines, QStringList{">>>" + QString::fromLatin1(record)});
    add.esize->setEditText("Eight bytes");
    EXPECT_EQ(add.SelectedFieldSize(), 0);
    QTimer::singleShot(0, &add, [&] { add.reject(); });
    EXPECT_EQ(add.AskNewField(), "");
}

TEST(HushboxDialogs, ChooserReturnsTheChosenOrDefaultText)
{
    const struct {
        QStringList entries;
        const char* text;
    } cases[] = {{{}, "ComboBox1"}, {{"COM3", "COM4"}, "COM3"}};
    for (const auto& c : cases) {
        QTimer::singleShot(0, [] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* pick = qobject_cast<PortPicker*>(w); pick && pick->isVisible())
                    pick->okButton->click();
        });
        EXPECT_EQ(PickFromList(c.entries), c.text);
    }
}

TEST_F(Window, UpdateSendsTheChosenImage)
{
    open();
    const QString image = env.path() + "/fw.bin";
    QFile f(image);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(100, 'f'));
    f.close();
    dialogs.files = {image, env.path() + "/missing.bin", "", image};
    window->updateButton->click();
    EXPECT_EQ(module.firmwareImage, QByteArray(100, 'f'));
    EXPECT_EQ(module.firmwareEnds, 1);
    EXPECT_TRUE(window->progress->isHidden());
    EXPECT_EQ(window->progress->value(), 100);
    window->updateButton->click();  // a file that cannot be opened
    ASSERT_EQ(dialogs.calls.size(), 3);
    EXPECT_EQ(dialogs.calls.last().kind, "message");
    EXPECT_EQ(dialogs.calls.last().flags, qvn::mb::Ok | qvn::mb::IconError);
    EXPECT_EQ(module.firmwareEnds, 1);
    window->updateButton->click();  // no file chosen
    EXPECT_EQ(dialogs.calls.size(), 4);
    module.refuseFirmware = true;  // a module that takes no block: said, not ended
    window->updateButton->click();
    ASSERT_EQ(dialogs.calls.size(), 6);
    EXPECT_EQ(dialogs.calls.last().kind, "message");
    EXPECT_EQ(module.firmwareEnds, 1);
    EXPECT_TRUE(window->progress->isHidden());
}

// A close asked while a refresh waits for a silent module ends the refresh
// there, whoever started it: no request is sent after it, and the window
// closes.
TEST_F(Window, CloseDuringARefreshEndsTheRefresh)
{
    const struct {
        const char* how;
        std::function<void()> start;
    } refreshes[] = {{"Auto-Refresh", [&] { window->autoRefreshSwitch->click(); }},
                     {"tab change", [&] { QTimer::singleShot(0, [&] { window->tabsChange(0); }); }}};
    for (const auto& refresh : refreshes) {
        module.silent = false;
        open();
        module.silent = true;  // every read runs out its attempts
        refresh.start();
        bool refused = false;
        qsizetype sentBeforeClose = 0;
        QTimer probe;
        probe.setInterval(20);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            if (!refused && window->logic().refreshRunning()) {
                sentBeforeClose = module.requests.size();
                refused = !window->close();
            }
        });
        probe.start();
        for (int i = 0; i < 300 && !refused; ++i)
            QTest::qWait(10);
        probe.stop();
        ASSERT_TRUE(refused) << refresh.how;
        EXPECT_TRUE(window->isVisible()) << refresh.how;
        EXPECT_FALSE(window->refreshTimer.isActive()) << refresh.how;
        for (int i = 0; i < 500 && window->isVisible(); ++i)
            QTest::qWait(10);
        EXPECT_FALSE(window->isVisible()) << refresh.how;
        EXPECT_FALSE(ports.device("COM7")->isOpen()) << refresh.how;
        EXPECT_EQ(module.requests.size(), sentBeforeClose) << refresh.how;
    }
}

// The module on a pseudo-terminal that the real serial service opens by its
// COM name, unplugged while an Auto-Refresh waits for it and plugged in
// again: the window says so once, shows nothing it did not read meanwhile,
// and reads the module again once it is back.
TEST(WindowOverPty, AModuleUnpluggedAndPluggedInAgainIsToldOnceAndReadAgain)
{
    qvn::testing::TempEnv env;
    qvn::HostStore host(env.hostRoot());
    qvn::sim::ModuleSim sim(host, 31);
    ASSERT_TRUE(sim.plug());
    sim.device.name = "Shack";
    qvn::QtSerialPortFactory ports(host);
    qvn::testing::FakeDialogs dialogs;
    qvn::ModuleTransactor::Options o;
    o.attemptMs = 60;
    o.busyWaitMs = 100;
    HushboxWindow window(ports, host.devices(), dialogs, o);
    window.show();
    const auto cell = [&](int row) {
        const QTableWidgetItem* i = window.Grid->item(row, 1);
        return i ? i->text() : QString();
    };
    ASSERT_EQ(window.tabs->count(), 1);
    ASSERT_EQ(window.tabs->tabText(0), "COM31");
    ASSERT_EQ(cell(2), "Shack");

    // While the box is open the grid shows no switch of the lost module.
    int switchesShown = -1;
    dialogs.onCall = [&](const qvn::testing::FakeDialogs::Call&) {
        switchesShown = 0;
        for (const QRadioButton* b : window.Grid->findChildren<QRadioButton*>())
            switchesShown += b->isVisible() ? 1 : 0;
    };
    // Unplugged while a refresh waits for the module.
    sim.device.silent = true;
    QTimer probe;
    probe.setInterval(20);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (sim.plugged() && window.logic().refreshRunning())
            sim.unplug();
    });
    probe.start();
    window.refreshTimer.setInterval(50);
    window.autoRefreshSwitch->click();
    for (int i = 0; i < 300 && dialogs.calls.isEmpty(); ++i)
        QTest::qWait(10);
    probe.stop();
    ASSERT_FALSE(sim.plugged());
    ASSERT_EQ(dialogs.calls.size(), 1);
    EXPECT_TRUE(dialogs.calls[0].text.startsWith("The module's port was lost: COM31"))
        << dialogs.calls[0].text.toStdString();
    EXPECT_EQ(dialogs.calls[0].flags, qvn::mb::Ok | qvn::mb::IconError);
    EXPECT_EQ(dialogs.calls[0].waitDepth, 0);
    EXPECT_EQ(switchesShown, 0);
    QTest::qWait(300);  // ticks while it is gone
    EXPECT_EQ(dialogs.calls.size(), 1);
    EXPECT_EQ(cell(1), "?");
    for (int r = 2; r < window.Grid->rowCount(); ++r)
        EXPECT_EQ(cell(r), "") << r;

    sim.device.name = "Again";
    sim.device.silent = false;
    ASSERT_TRUE(sim.plug());
    for (int i = 0; i < 300 && cell(2) != "Again"; ++i)
        QTest::qWait(10);
    EXPECT_EQ(cell(2), "Again");
    EXPECT_EQ(cell(1), "1.4.2");
    EXPECT_EQ(dialogs.calls.size(), 1);
    window.autoRefreshSwitch->click();
}
