// The splitter's port lists over the machine's own devices (the udev source
// on a umockdev test bed). Runs under umockdev-run.
#include <QComboBox>
#include <QPushButton>

#include "diagnostics/splitter/splitterwindow.h"
#include "diagnostics/splitter/splitterframe.h"
#include "platform/devices/udevdevicesource.h"
#include "splitfixture.h"
#include "testing/umockdevbed.h"

namespace qvn::caldera::test {
namespace {

class SplitUdev : public SplitFixture {
protected:
    void SetUp() override
    {
        if (!qvn::testing::underUmockdev())
            GTEST_SKIP() << "needs umockdev-run";
    }
    static QStringList items(QComboBox* c)
    {
        QStringList l;
        for (int i = 0; i < c->count(); ++i)
            l << c->itemText(i);
        return l;
    }
};

// A Vantor unit plugged in after the window was opened: its two ports are
// interface ports, found by the walk the refill makes.
TEST_F(SplitUdev, AnInterfacePluggedInSinceTheLastWalkIsInTheLists)
{
    qvn::testing::Testbed bed;  // made before the source, so its events reach it
    UdevDeviceSource udev(UdevDeviceSource::Kernel{"6.1.0-test", "9-29-2023"});
    host().devices().addSource(&udev);
    SplitterWindow w(platform);
    ASSERT_TRUE(items(w.firstFrame->cmbLinkvaro).isEmpty());

    ASSERT_TRUE(bed.load("composite.umockdev"));
    w.firstFrame->butRefresh_Click(w.firstFrame->butRefresh);
    EXPECT_EQ(items(w.firstFrame->cmbLinkvaro), QStringList({"COM1", "COM2"}));
    EXPECT_EQ(w.firstFrame->PortState, 0);
    // Neither is offered as a virtual port.
    EXPECT_FALSE(items(w.firstFrame->cmbRadio).contains("COM1"));
    EXPECT_FALSE(items(w.firstFrame->cmbRadio).contains("COM2"));
}

}  // namespace
}  // namespace qvn::caldera::test
