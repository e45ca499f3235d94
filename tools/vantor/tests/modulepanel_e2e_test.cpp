// The module panel end to end: VANTOR's windows over the real serial service
// against the simulated Vantor unit on a pseudo-terminal, with a simulated
// module behind it. Module frames share the link with the settings window's
// command lines.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTableWidget>
#include <QTimer>

#include "common/qvnconstants.h"
#include "platform/bus/messagebus.h"
#include "platform/hoststore/hoststore.h"
#include "platform/serial/qtserialport.h"
#include "platform/wait.h"
#include "testing/fakes.h"
#include "testing/modulesim/moduledevice.h"
#include "testing/tempenv.h"
#include "testing/vantorsim/vantorsim.h"
#include "tools/shared/usbseriallink.h"
#include "tools/vantor/modulepanel.h"
#include "tools/vantor/modulewindow.h"
#include "tools/vantor/settingswindow.h"
#include "tools/vantor/usbserialunitport.h"
#include "tools/vantor/vantorlink.h"

using namespace qvn::vantor;

namespace {

// Builds the whole chain — simulated unit on a pseudo-terminal, real serial factory, USB link,
// unit port, `VantorLink`, module channel — then the settings window and a module window parented
// to it. The window's `ShowModulePanel` hook opens that panel.
struct ModulePanelE2E : ::testing::Test {
    qvn::testing::TempEnv env;
    qvn::HostStore host{env.hostRoot()};
    qvn::sim::VantorSim sim{host, 23};
    qvn::sim::ModuleDevice dev;
    qvn::QtSerialPortFactory serial{host};
    qvn::UsbSerialLink usbLink{serial, host.devices()};
    UsbSerialUnitPort port{usbLink, qvn::QVN_VENDOR_ID};
    qvn::FakeMessageBus bus;
    VantorLink link{port, bus};
    ModuleChannel module{link};
    qvn::testing::FakeDialogs dialogs;
    qvn::testing::FakeLauncher launcher;
    std::unique_ptr<SettingsWindow> win;
    std::unique_ptr<ModuleWindow> panel;

    void SetUp() override
    {
        sim.unit.settings[1] |= 0x02;  // the module feature is on
        sim.attachModule(&dev);
        ASSERT_TRUE(sim.plug());
        win = std::make_unique<SettingsWindow>(link, dialogs, launcher);
        panel = std::make_unique<ModuleWindow>(module.transactor(), dialogs, win.get());
        win->ShowModulePanel = [this] { panel->ShowModulePanel(); };
        win->show();
    }
    void TearDown() override
    {
        // Stops the one-second poll, so no tick runs against the link while the fixture is torn
        // down.
        if (win)
            win->pollTimer->stop();
    }
    bool until(const std::function<bool()>& p, int ms = 8000) { return qvn::waitFor(ms, p); }
    // Reads column 1 of a grid row. An empty string means the row has no item.
    QString cell(int row) const
    {
        const QTableWidgetItem* it = panel->Grid->item(row, 1);
        return it ? it->text() : QString();
    }
    int unitCommands(const QByteArray& cmd) const
    {
        return int(sim.unit.commands.count(cmd));
    }
};

}  // namespace

TEST_F(ModulePanelE2E, CalmvoiceButtonOpensThePanelThatDrivesTheModuleThroughTheUnit)
{
    // Firmware text and the Calmvoice button appear only after the link has read the unit, so the
    // test waits for both before opening the panel.
    ASSERT_TRUE(until([&] { return win->firmwarel->text() == "Firmware: 1.03"; }));
    ASSERT_TRUE(win->calmvoicebutton->isVisible());

    dev.version = {3, 0, 12};
    dev.name = "Shack";
    dev.status = 0x80;
    dev.mode = 0x01;
    // Levels whose bytes are a "$" and a carriage return on the link.
    dev.setLevel(0x09, 0x24);
    dev.setLevel(0x0A, 0x0D);
    dev.setLevel(0x08, 0x04);

    struct {
        bool filled = false, moved = false, named = false, moded = false, polled = false;
    } seen;
    // These checks are queued ahead of the click so they run while the panel is open. They close
    // the panel at the end so the click can return.
    QTimer::singleShot(0, [&] {
        seen.filled = until([&] { return cell(1) == "3.0.12" && panel->volumeBar->position() == 4; });
        EXPECT_EQ(cell(0), "VanTor");
        EXPECT_EQ(cell(2), "Shack");
        EXPECT_EQ(panel->Grid->item(10, 1)->checkState(), Qt::Checked);
        EXPECT_EQ(panel->filterBar->position(), 0x24);
        EXPECT_EQ(panel->toneBar->position(), 0x0D);
        if (const QString dir = qEnvironmentVariable("QVN_SCREENSHOT_DIR"); !dir.isEmpty())
            panel->grab().save(dir + "/vantor-modulepanel.png");

        // The settings window keeps polling the unit meanwhile.
        const int before = unitCommands("$IN");
        // New "$IN" commands at the unit show the settings window still polling while module
        // frames share the link.
        seen.polled = until([&] { return unitCommands("$IN") > before; }, 3000);

        panel->toneBar->slider->setValue(200);
        seen.moved = until([&] { return dev.level(0x0A) == 200; });

        panel->Grid->item(2, 1)->setText("Mast");
        panel->GridEditCellDone(2);
        seen.named = until([&] { return dev.name == "Mast"; });

        QWidget* cellWidget = panel->Grid->cellWidget(9, 1);
        if (cellWidget) {
            cellWidget->findChildren<QRadioButton*>().value(1)->click();
            seen.moded = until([&] { return dev.mode == 0x09; });
        }
        panel->close();
    });
    win->calmvoicebutton->click();

    EXPECT_TRUE(seen.filled);
    EXPECT_TRUE(seen.polled);
    EXPECT_TRUE(seen.moved);
    EXPECT_TRUE(seen.named);
    EXPECT_TRUE(seen.moded);
    // Closing the panel must stop both of its refresh timers.
    EXPECT_FALSE(panel->logic().refreshTimer.isActive());
    EXPECT_FALSE(panel->logic().levelTimer.isActive());
}

TEST_F(ModulePanelE2E, WithoutTheUnitEveryReadShowsNoAnswer)
{
    // With the unit unplugged, every module read gets no answer. The version cell shows "?" and
    // the name stays empty, while the fixed first row still shows "VanTor".
    sim.unplug();
    bool done = false;
    QTimer::singleShot(0, [&] {
        done = until([&] { return cell(1) == "?"; }, 4000);
        EXPECT_EQ(cell(0), "VanTor");
        EXPECT_EQ(cell(2), "");
        panel->close();
    });
    win->calmvoicebuttonClick();
    EXPECT_TRUE(done);
}
