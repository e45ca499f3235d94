// The module panel's logic against a simulated module: what a refresh shows,
// what the track bars queue and write, the name and mode writes.
#include <gtest/gtest.h>

#include <QTimer>

#include "platform/wait.h"
#include "testing/modulesim/moduledevice.h"
#include "tools/vantor/modulepanel.h"
#include "tools/shared/tests/moduletesthelp.h"

using namespace qvn::vantor;
using qvn::ModuleTransactor;
using qvn::sim::ModuleDevice;

using qvn::testing::bytes;

namespace {

// A module that answers each frame after the sender returns, as a link would.
struct Panel : ::testing::Test {
    ModuleDevice dev;
    std::function<void(const QByteArray&)> onSend;  // sees each frame sent
    ModuleTransactor transactor{qvn::testing::answerLater(dev, transactor, &onSend),
                                fastOptions()};
    ModulePanel panel{transactor};

    static ModuleTransactor::Options fastOptions()
    {
        ModuleTransactor::Options o;
        o.traceTimeout = true;
        o.attemptMs = 60;
        o.busyWaitMs = 100;
        return o;
    }
    void SetUp() override { panel.PanelShown(); }
    void TearDown() override { panel.PanelClosed(); }
    // The request codes sent since the last call.
    QList<int> codes() { return qvn::testing::takeRequestCodes(dev); }
    QStringList column(int col) const
    {
        QStringList out;
        for (const PanelRow& r : panel.Grid)
            out.append(col == 0 ? r.caption : r.text);
        return out;
    }
};

}  // namespace

TEST_F(Panel, RefreshShowsTheModuleAndMovesTheTrackBars)
{
    dev.version = {2, 10, 7};
    dev.name = "Shack";
    dev.status = 0x85;  // pass-through, clip, PTT input
    dev.mode = 0x0B;    // Volume and Filter digital, pause by PTT
    dev.setLevel(0x08, 200);
    dev.setLevel(0x09, 40);
    dev.setLevel(0x0A, 0);  // as shown: no move
    QList<std::pair<int, int>> moved;
    QObject::connect(&panel, &ModulePanel::positionChanged,
                     [&](int tag, int pos) { moved.append({tag, pos}); });

    panel.refreshTick();

    EXPECT_EQ(codes(), (QList<int>{0x01, 0x02, 0x03, 0x04, 0x08, 0x09, 0x0A}));
    EXPECT_EQ(column(0), (QStringList{"  Port", "  Firmware", "* Name", "   Pass-Thru",
                                      "   Paused (transmit)", "   Clip", "* Filter", "* Tone",
                                      "* Volume", "* Pause Control", "   PTT Input"}));
    EXPECT_EQ(panel.Grid[0].text, "VanTor");
    EXPECT_EQ(panel.Grid[1].text, "2.10.7");
    EXPECT_EQ(panel.Grid[2].text, "Shack");
    const bool checks[] = {true, false, true};
    for (int r = 3; r <= 5; ++r) {
        EXPECT_EQ(panel.Grid[r].kind, PanelCell::Check);
        EXPECT_EQ(panel.Grid[r].checked, checks[r - 3]) << r;
    }
    EXPECT_TRUE(panel.Grid[10].checked);
    EXPECT_EQ(panel.Grid[6].items, (QStringList{"Analog   ", "Digital"}));
    EXPECT_EQ(panel.Grid[9].items, (QStringList{"Automatic   ", "PTT"}));
    // Filter bit 1, Tone bit 2, Volume bit 0, Pause Control bit 3.
    const int selected[] = {1, 0, 1, 1};
    for (int r = 6; r <= 9; ++r)
        EXPECT_EQ(panel.Grid[r].selected, selected[r - 6]) << r;
    EXPECT_EQ(moved, (QList<std::pair<int, int>>{{3, 200}, {1, 40}}));
    EXPECT_FALSE(panel.RebuildFlag);
    EXPECT_FALSE(panel.RefreshingFlag);

    // The levels just read are written back once, Filter before Volume.
    EXPECT_TRUE(panel.levelTimer.isActive());
    panel.levelTick();
    EXPECT_EQ(codes(), (QList<int>{0x09, 0x49, 0x08, 0x48}));
    EXPECT_EQ(dev.level(0x09), 40);
    EXPECT_EQ(dev.level(0x08), 200);
    EXPECT_FALSE(panel.levelTimer.isActive());

    // A second refresh reads the same levels: nothing is queued.
    panel.refreshTick();
    EXPECT_EQ(panel.PendingMask, 0);
    EXPECT_FALSE(panel.levelTimer.isActive());
}

TEST_F(Panel, SilentModuleKeepsRowsUntilTheNextShowingRebuilds)
{
    dev.status = 0x01;
    dev.mode = 0x02;
    dev.setLevel(0x09, 90);
    panel.refreshTick();
    panel.levelTick();

    dev.silent = true;
    panel.refreshTick();
    EXPECT_EQ(panel.Grid[1].text, "?");
    EXPECT_EQ(panel.Grid[2].text, "");
    EXPECT_TRUE(panel.Grid[3].checked);
    EXPECT_EQ(panel.Grid[6].selected, 1);
    EXPECT_EQ(panel.Positions[1], 90);
    EXPECT_FALSE(panel.levelTimer.isActive());

    // Shown again: the grid is cleared and only what answers is filled.
    panel.PanelClosed();
    panel.PanelShown();
    EXPECT_TRUE(panel.RebuildFlag);
    EXPECT_TRUE(panel.refreshTimer.isActive());
    panel.refreshTick();
    EXPECT_EQ(panel.Grid[0].text, "VanTor");
    EXPECT_EQ(panel.Grid[1].text, "?");
    for (int r = 3; r <= 10; ++r) {
        EXPECT_TRUE(panel.Grid[r].caption.isEmpty()) << r;
        EXPECT_EQ(panel.Grid[r].kind, PanelCell::Text) << r;
    }
    EXPECT_EQ(panel.Positions[1], 90);  // the track bars keep their place
}

TEST_F(Panel, TrackBarMovesAreWrittenLatestFirstInTagOrder)
{
    const struct {
        const char* what;
        QList<std::pair<int, int>> moves;  // tag, position
        QList<int> codes;
        QList<std::pair<int, int>> levels;  // code, level afterwards
    } cases[] = {
        {"several moves of one bar, one write of the last",
         {{1, 10}, {1, 100}, {1, 37}}, {0x09, 0x49}, {{0x09, 37}}},
        {"Volume and Filter: Filter first", {{3, 250}, {1, 5}}, {0x09, 0x49, 0x08, 0x48},
         {{0x09, 5}, {0x08, 250}}},
        {"all three", {{2, 64}, {3, 1}, {1, 2}}, {0x09, 0x49, 0x0A, 0x4A, 0x08, 0x48},
         {{0x09, 2}, {0x0A, 64}, {0x08, 1}}},
    };
    for (const auto& c : cases) {
        for (const auto& [tag, pos] : c.moves)
            panel.tbChange(tag, pos);
        EXPECT_TRUE(panel.levelTimer.isActive()) << c.what;
        codes();
        panel.levelTick();
        EXPECT_EQ(codes(), c.codes) << c.what;
        for (const auto& [code, level] : c.levels)
            EXPECT_EQ(dev.level(quint8(code)), level) << c.what;
        EXPECT_EQ(panel.PendingMask, 0) << c.what;
        EXPECT_FALSE(panel.levelTimer.isActive()) << c.what;
    }

    // The level's first data byte goes back as read.
    dev.levels[1][0] = 0x5A;
    panel.tbChange(1, 77);
    dev.requests.clear();
    panel.levelTick();
    ASSERT_EQ(dev.requests.size(), 2);
    EXPECT_EQ(dev.requests[1], bytes({0x04, 0x04, 0x49, 0x5A, 77}));
}

TEST_F(Panel, TrackBarWritesWaitForTransactionsAndFailedReadsDropTheLevel)
{
    // A running transaction: the tick does nothing.
    panel.tbChange(2, 120);
    transactor.Busy = true;
    panel.levelTick();
    EXPECT_TRUE(dev.requests.isEmpty());
    EXPECT_TRUE(panel.levelTimer.isActive());
    transactor.Busy = false;

    // The read fails: nothing is written and the level is dropped.
    dev.silent = true;
    panel.levelTick();
    EXPECT_EQ(codes(), (QList<int>{0x0A, 0x0A, 0x0A}));
    EXPECT_EQ(panel.PendingMask, 0);
    EXPECT_FALSE(panel.levelTimer.isActive());
    dev.silent = false;

    // A move while the write waits for the module is written on a later tick.
    panel.tbChange(1, 30);
    bool moved = false;
    onSend = [&](const QByteArray& frame) {
        if (!moved && quint8(frame.at(2)) == 0x49) {
            moved = true;
            panel.tbChange(1, 31);
        }
    };
    panel.levelTick();
    EXPECT_EQ(dev.level(0x09), 30);
    EXPECT_TRUE(panel.levelTimer.isActive());
    panel.levelTick();
    EXPECT_EQ(dev.level(0x09), 31);
    EXPECT_FALSE(panel.levelTimer.isActive());

    // A refresh that comes before the write leaves the moved bar alone.
    onSend = {};
    panel.tbChange(1, 200);
    dev.setLevel(0x09, 40);
    QList<int> movedTags;
    const auto c = QObject::connect(&panel, &ModulePanel::positionChanged,
                                    [&](int tag, int) { movedTags.append(tag); });
    panel.refreshTick();
    QObject::disconnect(c);
    EXPECT_FALSE(movedTags.contains(1));
    EXPECT_EQ(panel.Positions[1], 200);
    panel.levelTick();
    EXPECT_EQ(dev.level(0x09), 200);

    // Closing drops what was not written; a refresh that outlives the
    // panel moves the bars without queueing.
    panel.tbChange(3, 9);
    panel.PanelClosed();
    EXPECT_EQ(panel.PendingMask, 0);
    EXPECT_FALSE(panel.levelTimer.isActive());
    EXPECT_FALSE(panel.refreshTimer.isActive());
    dev.setLevel(0x0A, 99);
    panel.RefreshModuleGrid();
    EXPECT_EQ(panel.Positions[2], 99);
    EXPECT_EQ(panel.PendingMask, 0);
    EXPECT_FALSE(panel.levelTimer.isActive());
}

TEST_F(Panel, TrackHintIsThePositionInPercent)
{
    const std::pair<int, const char*> cases[] = {{0, "0"}, {2, "1"}, {128, "50"}, {255, "100"}, {1, "0"}, {127, "50"}};
    for (const auto& [pos, text] : cases)
        EXPECT_EQ(ModulePanel::TrackHint(pos), text) << pos;
}

TEST_F(Panel, NameEditAndModeClicksWriteTheModule)
{
    panel.refreshTick();
    panel.levelTick();
    codes();

    // Editable rows are those whose caption starts with "*".
    for (int r = 0; r < panel::RowCount; ++r)
        EXPECT_EQ(panel.CanEditCell(r), r == 2 || (r >= 6 && r <= 9)) << r;

    panel.EditCellDone(2, "Shack 2");
    EXPECT_EQ(dev.name, "Shack 2");
    panel.EditCellDone(1, "9.9.9");  // not the name row: nothing
    panel.EditCellDone(2, "");
    EXPECT_EQ(dev.name, "");
    EXPECT_EQ(codes(), (QList<int>{0x42, 0x42}));
    // The longest name the length byte can carry goes out whole; a longer
    // one is not sent at all.
    panel.EditCellDone(2, QString(253, 'x'));
    EXPECT_EQ(dev.name, QByteArray(253, 'x'));
    EXPECT_EQ(quint8(dev.requests.last().at(1)), 255);
    codes();
    panel.EditCellDone(2, QString(254, 'y'));
    EXPECT_EQ(dev.name, QByteArray(253, 'x'));
    EXPECT_TRUE(codes().isEmpty());

    // Mode: Volume (row 8) bit 0, Filter (6) bit 1, Tone (7) bit 2, Pause (9) bit 3.
    dev.mode = 0xF0;  // unused bits go out as 0
    panel.RadioClick(6, 1);
    EXPECT_EQ(dev.mode, 0x02);
    panel.RadioClick(9, 1);
    EXPECT_EQ(dev.mode, 0x0A);
    panel.RadioClick(8, 1);
    panel.RadioClick(7, 1);
    EXPECT_EQ(dev.mode, 0x0F);
    panel.RadioClick(6, 0);
    EXPECT_EQ(dev.mode, 0x0D);
    EXPECT_EQ(codes(), (QList<int>{0x04, 0x44, 0x04, 0x44, 0x04, 0x44, 0x04, 0x44, 0x04, 0x44}));
    panel.RadioClick(5, 1);  // not a mode row
    EXPECT_TRUE(codes().isEmpty());

    // The mode read fails: nothing is written.
    dev.silent = true;
    panel.RadioClick(6, 1);
    EXPECT_EQ(codes(), (QList<int>{0x04, 0x04, 0x04}));
    EXPECT_EQ(dev.mode, 0x0D);
}
