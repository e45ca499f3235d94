/*
 * Tests the sequences that read, write, pair and factory-reset the interface through a BtChannel,
 * with FakeView holding the window's controls as plain fields. Each test stores values in the
 * simulated unit and runs one sequence against the fixture's channel. It then checks the lines the
 * unit received, the view's fields and progress, and BtRemembered. The read fills BtRemembered and
 * the write compares the view against it, so a write sends only what changed and updates it item
 * by item.
 */
#include <gtest/gtest.h>

#include "diagnostics/bluetooth/btsequences.h"
#include "diagnostics/bluetooth/tests/btfixture.h"

using namespace qvn;
using namespace qvn::caldera;

namespace {

// The window's controls as plain values.
class FakeView : public BtConfigView {
public:
    FakeView()
    {
        // Every list starts at its default index, as a freshly built window would.
        for (int i = 0; i < BtListCount; ++i)
            index[size_t(i)] = BtListDefault(BtList(i));
    }
    QString version;
    bool disc = false;
    QString name;
    std::array<int, BtListCount> index{};
    QString device;
    QList<int> progress;

    void setFirmwareVersion(const QString& label, bool discoverable) override
    {
        version = label;
        disc = discoverable;
    }
    bool discoverableShown() const override { return disc; }
    QString nameText() const override { return name; }
    void setNameText(const QString& t) override { name = t; }
    int listIndex(BtList l) const override { return index[size_t(l)]; }
    void setListIndex(BtList l, int i) override
    {
        // An index outside the list's items is stored as -1, meaning nothing is selected.
        index[size_t(l)] = i >= 0 && i < BtListItems(l).size() ? i : -1;
    }
    QString listText(BtList l) const override
    {
        const int i = index[size_t(l)];
        // A list with no selection gives empty text.
        return i < 0 ? QString() : BtListItems(l).at(i);
    }
    QString deviceText() const override { return device; }
    void setDeviceText(const QString& t) override { device = t; }
    void setProgress(int p) override { progress << p; }
};

class BtSequenceTest : public ::testing::Test, public bttest::ChannelFixture {
protected:
    // The lines the simulated unit received, in the order sent.
    QList<QByteArray> sent() const { return sim.unit.received; }
    FakeView view;
    BtRemembered remembered;
};

}  // namespace

TEST_F(BtSequenceTest, ReadFillsTheControlsAndTheDiscoverabilityRowFollowsTheVersion)
{
    const struct {
        const char* version;
        bool disc;
        int commands;
    } cases[] = {{"1.1", true, 12}, {"1.0", false, 11}, {"2.0", false, 11}, {"3", false, 11}};
    for (const auto& c : cases) {
        sim.unit.received.clear();
        sim.unit.values["AT*VERSN"] = c.version;
        FakeView v;
        ASSERT_TRUE(BtReadConfiguration(channel, v, remembered)) << c.version;
        EXPECT_EQ(v.disc, c.disc);
        EXPECT_EQ(v.version, QString("Version: ") + c.version);
        EXPECT_EQ(sent().size(), c.commands);
        EXPECT_EQ(v.progress.size(), c.commands);
        EXPECT_EQ(v.progress.last(), 100);
    }
    // The read starts with the version and ends with the paired device's name.
    EXPECT_EQ(sent().first(), "AT*VERSN?");
    EXPECT_EQ(sent().last(), "AT*DNAME?");
}

TEST_F(BtSequenceTest, ReadValuesIntoListsAndDevice)
{
    sim.unit.values["AT*LABEL"] = "Shack";
    sim.unit.values["AT*MGANH"] = "7";
    // The value 14400 is not among the baud items, so both the view and remembered end with -1.
    sim.unit.values["AT*BAUDR"] = "14400";  // not in the list
    sim.unit.values["AT*PARTY"] = "2";
    sim.unit.values["AT*SBITS"] = "1";
    // The short address is padded and shown together with the device name.
    sim.unit.values["AT*DVICE"] = "0:1A:7D:A:71:3";
    sim.unit.values["AT*DNAME"] = "Headset";
    sim.unit.values["AT*DISC"] = "1";
    ASSERT_TRUE(BtReadConfiguration(channel, view, remembered));
    EXPECT_EQ(view.name, "Shack");
    EXPECT_EQ(remembered.name, "Shack");
    EXPECT_EQ(view.listText(BtList::MGain), "7");
    EXPECT_EQ(view.listIndex(BtList::Baud), -1);
    EXPECT_EQ(remembered.index[size_t(BtList::Baud)], -1);
    EXPECT_EQ(view.listText(BtList::Parity), "Even");
    EXPECT_EQ(view.listText(BtList::Stop), "1");
    EXPECT_EQ(view.listText(BtList::Disc), "ON");
    EXPECT_EQ(view.device, "00:1A:7D:0A:71:03 Headset");

    // Nothing changed: the write sends nothing and runs the bar to 100.
    sim.unit.received.clear();
    view.progress.clear();
    ASSERT_TRUE(BtWriteConfiguration(channel, view, remembered));
    EXPECT_TRUE(sent().isEmpty());
    // Even with nothing to send the write walks its nine items; 100*4/9 is 44.4, shown as 44, and
    // 100*5/9 is 55.6, shown as 56.
    EXPECT_EQ(view.progress, (QList<int>{11, 22, 33, 44, 56, 67, 78, 89, 100}));

    // The user picks a baud rate and a gain: only those are sent.
    view.setListIndex(BtList::Baud, 10);
    view.setListIndex(BtList::AGainS, 3);
    view.setListIndex(BtList::Parity, 1);
    ASSERT_TRUE(BtWriteConfiguration(channel, view, remembered));
    // Lines follow the write's own order, not the order the picks were made; baud index 10 maps to
    // 115200.
    EXPECT_EQ(sent(), (QList<QByteArray>{"AT*AGANP=3", "AT*BAUDR=115200", "AT*PARTY=1"}));
    // A successful set updates remembered, so the next write will not send it again.
    EXPECT_EQ(remembered.index[size_t(BtList::Baud)], 10);
}

TEST_F(BtSequenceTest, NoDevicePairedLeavesTheDeviceBoxEmpty)
{
    sim.unit.values["AT*DNAME"] = "Old";
    view.device = "stale";
    // The unit holds a name but the device box is emptied, so the stale text is cleared too.
    ASSERT_TRUE(BtReadConfiguration(channel, view, remembered));
    EXPECT_EQ(view.device, "");
}

TEST_F(BtSequenceTest, ParityThatIsNoNumberThrowsAndStopsTheRead)
{
    sim.unit.values["AT*PARTY"] = "x";
    // The BtConversionError is not caught by the read; it escapes, and nothing after the parity
    // query is sent.
    EXPECT_THROW(BtReadConfiguration(channel, view, remembered), BtConversionError);
    EXPECT_EQ(sent().last(), "AT*PARTY?");
}

TEST_F(BtSequenceTest, FailedCommandStopsTheWrite)
{
    // Reading first makes remembered match the unit, so only the two changed items would be
    // written.
    ASSERT_TRUE(BtReadConfiguration(channel, view, remembered));
    sim.unit.received.clear();
    view.name = "New";
    view.setListIndex(BtList::MGain, 1);
    view.setListIndex(BtList::AGain, 2);
    sim.unit.wrongEcho.insert("AT*MGANH");
    EXPECT_FALSE(BtWriteConfiguration(channel, view, remembered));
    // The label was set, and the failing gain set ended the write, so AGain is never sent.
    EXPECT_EQ(sent(), (QList<QByteArray>{"AT*LABEL=New", "AT*MGANH=1"}));
    EXPECT_EQ(remembered.name, "New");                        // written before the failure
    // The failed item keeps its read value, so a later write would send it again.
    EXPECT_EQ(remembered.index[size_t(BtList::MGain)], 13);  // as read
}

TEST_F(BtSequenceTest, Pairing)
{
    const struct {
        const char* text;
        QList<QByteArray> sent;
    } cases[] = {
        {"00:1a:7d:da:71:13 My Headset", {"AT*DVICE=00:1a:7d:da:71:13", "AT*DNAME=My Headset"}},
        {"1:2:3:4:5:6", {"AT*DVICE=01:02:03:04:05:06", "AT*DNAME="}},
        {"00:1A:7D:DA:71:13:44", {}},
        {"00:1A:7D:DA:71", {}},
        {"00:1A:7D:DA:71:1G", {}},
    };
    for (const auto& c : cases) {
        sim.unit.received.clear();
        reports.messages.clear();
        view.device = c.text;
        // The result is true only for a valid address. An invalid one sends nothing and shows a
        // Device Error box instead.
        EXPECT_EQ(BtPairHeadset(channel, view), !c.sent.isEmpty()) << c.text;
        EXPECT_EQ(sent(), c.sent) << c.text;
        if (c.sent.isEmpty()) {
            EXPECT_EQ(reports.messages, QStringList{"Device Error|MAC address invalid!"});
        }
    }
}

TEST_F(BtSequenceTest, FactoryReset)
{
    for (bool disc : {false, true}) {
        sim.unit.received.clear();
        sim.unit.blastLines.clear();
        view.disc = disc;
        view.progress.clear();
        ASSERT_TRUE(BtFactoryReset(channel, view, "1234"));
        // A shown discoverable row adds one step to the reset.
        EXPECT_EQ(sent().size(), disc ? 30 : 29);
        EXPECT_EQ(view.progress.last(), 100);
        ASSERT_EQ(sim.unit.blastLines.size(), 18);
        EXPECT_EQ(sim.unit.blastLines[10], "SET BT AUTH * 1234");
    }
    // The reset leaves the unit with the all-zero device address and two stop bits.
    EXPECT_EQ(sim.unit.values["AT*DVICE"], "00:00:00:00:00:00");
    EXPECT_EQ(sim.unit.values["AT*SBITS"], "2");
    // The PIN reaches the unit but never a trace.
    for (const QString& t : reports.traces)
        EXPECT_FALSE(t.contains("1234")) << qPrintable(t);

    // A failing step ends the reset there.
    sim.unit.received.clear();
    sim.unit.wrongEcho.insert("AT*BAUDR");
    EXPECT_FALSE(BtFactoryReset(channel, view, "1234"));
    // The failing baud step is the sixth command, and the reset stops right there.
    EXPECT_EQ(sent().size(), 6);
}
