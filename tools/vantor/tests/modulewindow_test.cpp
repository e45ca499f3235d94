// The module panel window over a simulated module: what it shows, what its
// controls send, the firmware update and the modal showing.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include "platform/dialogs.h"
#include "platform/wait.h"
#include "testing/fakes.h"
#include "testing/gridclicks.h"
#include "testing/modulesim/moduledevice.h"
#include "testing/textfit.h"
#include "tools/shared/tests/moduletesthelp.h"
#include "tools/vantor/modulewindow.h"

using namespace qvn::vantor;
using qvn::ModuleTransactor;
using qvn::sim::ModuleDevice;

namespace {

struct PanelWindow : ::testing::Test {
    ModuleDevice dev;
    ModuleTransactor transactor{qvn::testing::answerLater(dev, transactor), options()};
    qvn::testing::FakeDialogs dialogs;
    ModuleWindow win{transactor, dialogs};

    static ModuleTransactor::Options options()
    {
        ModuleTransactor::Options o;
        o.attemptMs = 60;
        o.busyWaitMs = 100;
        return o;
    }
    QString cell(int row, int col) const
    {
        const QTableWidgetItem* it = win.Grid->item(row, col);
        return it ? it->text() : QString();
    }
    QList<QRadioButton*> radios(int row) const
    {
        QWidget* w = win.Grid->cellWidget(row, 1);
        return w ? w->findChildren<QRadioButton*>() : QList<QRadioButton*>();
    }
    QList<int> codes() { return qvn::testing::takeRequestCodes(dev); }
};

}  // namespace

TEST_F(PanelWindow, ShowsTheModuleAndSendsWhatTheUserChanges)
{
    EXPECT_EQ(win.windowTitle(), "CalmVoice(r)");
    EXPECT_EQ(win.objectName(), "fhushbox");
    EXPECT_EQ(win.Grid->rowCount(), 11);
    EXPECT_EQ(win.Grid->columnCount(), 2);
    EXPECT_EQ(win.Grid->columnWidth(0), 130);
    EXPECT_EQ(win.Grid->rowHeight(0), 22);
    EXPECT_FALSE(win.progress->isVisible());
    EXPECT_EQ(win.filterLabel->text(), "Filter:");
    EXPECT_EQ(win.toneLabel->text(), "Tone:");
    EXPECT_EQ(win.volumeLabel->text(), "Volume:");
    EXPECT_TRUE(win.volumeLabel->font().bold());
    EXPECT_EQ(win.filterBar->slider->maximum(), 255);

    dev.mode = 0x04;  // Tone digital
    dev.setLevel(0x09, 100);
    dev.setLevel(0x0A, 150);
    dev.setLevel(0x08, 250);
    win.logic().PanelShown();
    win.logic().refreshTimer.stop();  // the test refreshes by hand
    win.show();
    win.logic().refreshTick();
    EXPECT_EQ(cell(0, 1), "VanTor");
    EXPECT_EQ(cell(1, 1), "1.4.2");
    EXPECT_EQ(cell(2, 1), "Hushbox");
    EXPECT_EQ(cell(7, 0), "* Tone");
    ASSERT_EQ(radios(7).size(), 2);
    EXPECT_EQ(radios(7)[0]->text(), "Analog   ");
    EXPECT_TRUE(radios(7)[1]->isChecked());
    EXPECT_TRUE(radios(6)[0]->isChecked());
    EXPECT_EQ(win.filterBar->position(), 100);
    EXPECT_EQ(win.toneBar->position(), 150);
    EXPECT_EQ(win.volumeBar->position(), 250);
    EXPECT_TRUE(win.Grid->item(2, 1)->flags() & Qt::ItemIsEditable);
    EXPECT_FALSE(win.Grid->item(1, 1)->flags() & Qt::ItemIsEditable);
    win.logic().levelTick();  // the levels read go back once
    codes();

    // A radio click writes the mode.
    radios(6)[1]->click();
    EXPECT_EQ(dev.mode, 0x06);

    // The step buttons move a bar by 8; the write follows on levelTimer.
    win.filterBar->up->click();
    win.filterBar->up->click();
    win.volumeBar->down->click();
    EXPECT_EQ(win.filterBar->position(), 116);
    EXPECT_EQ(win.logic().PendingMask, 0b1010);
    EXPECT_TRUE(win.logic().levelTimer.isActive());
    codes();
    ASSERT_TRUE(qvn::waitFor(2000, [&] { return !win.logic().levelTimer.isActive(); }));
    EXPECT_EQ(codes(), (QList<int>{0x09, 0x49, 0x08, 0x48}));
    EXPECT_EQ(dev.level(0x09), 116);
    EXPECT_EQ(dev.level(0x08), 242);
    EXPECT_EQ(win.trackBarHint(win.filterBar->position()), "45");

    // A name edit is written once the editor closes.
    win.Grid->item(2, 1)->setText("Rig 1");
    win.GridEditCellDone(2);
    EXPECT_EQ(dev.name, "Rig 1");
}

// The panel refreshes each second and shows each row as it is read: a double
// click on the name whose two clicks straddle a refresh still opens its
// editor, on the name the refresh read.
TEST_F(PanelWindow, ADoubleClickAcrossARefreshOpensTheNameEditor)
{
    win.logic().PanelShown();
    win.logic().refreshTimer.stop();  // the test refreshes by hand
    win.show();
    win.logic().refreshTick();
    QSignalSpy doubleClicks(win.Grid, &QTableWidget::cellDoubleClicked);
    qvn::testing::doubleClickAcross(*win.Grid, win.Grid->model()->index(panel::NameRow, 1), [this] {
        dev.name = "Shack";
        win.logic().refreshTick();
    });
    EXPECT_EQ(doubleClicks.size(), 1);
    ASSERT_TRUE(win.Grid->editing());
    auto* editor = win.Grid->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), "Shack");
}

TEST_F(PanelWindow, UpdateSendsTheChosenFileAndReportsAnUnreadableOne)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("image.bin");
    QByteArray image;
    for (int i = 0; i < 65; ++i)
        image.append(char(i));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(image);
    }
    QList<bool> shown;
    QObject::connect(win.progress, &QProgressBar::valueChanged,
                     [&] { shown.append(win.progress->isVisible()); });
    win.show();
    dialogs.files.push_back(file);
    win.updateButton->click();
    EXPECT_EQ(dev.firmwareImage, image);
    EXPECT_EQ(dev.firmwareEnds, 1);
    EXPECT_EQ(win.progress->value(), 100);
    EXPECT_FALSE(win.progress->isVisible());
    EXPECT_FALSE(shown.isEmpty());
    EXPECT_TRUE(shown.last());  // visible while it ran
    EXPECT_TRUE(dialogs.texts().isEmpty());

    // No file chosen: nothing is sent.
    dev.requests.clear();
    dialogs.files.push_back(QString());
    win.updateButton->click();
    EXPECT_TRUE(dev.requests.isEmpty());

    // A file that cannot be read: its error in a box, nothing sent.
    dialogs.files.push_back(dir.filePath("missing.bin"));
    win.updateButton->click();
    EXPECT_TRUE(dev.requests.isEmpty());
    ASSERT_EQ(dialogs.texts().size(), 1);
    EXPECT_EQ(dialogs.calls.last().flags, qvn::mb::Ok | qvn::mb::IconError);
}

TEST_F(PanelWindow, ModalShowingRefreshesEverySecondAndStopsOnClose)
{
    bool filled = false;
    bool timersOffAfter = false;
    QTimer::singleShot(0, [&] {
        filled = qvn::waitFor(3000, [&] { return win.Grid->item(1, 1) && cell(1, 1) == "1.4.2"; });
        win.close();
    });
    win.ShowModulePanel();
    timersOffAfter = !win.logic().refreshTimer.isActive() && !win.logic().levelTimer.isActive();
    EXPECT_TRUE(filled);
    EXPECT_TRUE(timersOffAfter);
    EXPECT_FALSE(win.isVisible());
    EXPECT_FALSE(win.logic().RefreshingFlag);
}

// At a font where "   Paused (transmit)" needs more than the caption
// column's 130 px, the column and the grid widen, the rows grow with the
// font, and every caption and cell shows whole.
TEST(PanelWindowFont, TheGridWidensToItsTextsAtAWideFont)
{
    const qvn::testing::AppFont wide(QFont(QStringLiteral("DejaVu Sans"), 14));
    ModuleDevice dev;
    ModuleTransactor transactor{qvn::testing::answerLater(dev, transactor), PanelWindow::options()};
    qvn::testing::FakeDialogs dialogs;
    ModuleWindow win{transactor, dialogs};
    win.logic().PanelShown();
    win.logic().refreshTimer.stop();
    win.show();
    win.logic().refreshTick();

    const int captionNeed = win.Grid->fontMetrics().horizontalAdvance(QStringLiteral("   Paused (transmit)"));
    EXPECT_GT(captionNeed, 130);
    EXPECT_GT(win.Grid->columnWidth(0), captionNeed);
    EXPECT_EQ(win.Grid->width(), win.Grid->columnWidth(0) + win.Grid->columnWidth(1) + 2 * win.Grid->frameWidth());
    EXPECT_GE(win.Grid->rowHeight(0), win.Grid->fontMetrics().height());
    const QList<qvn::testing::CutText> cuts = qvn::testing::cutTexts(&win);
    EXPECT_TRUE(cuts.isEmpty()) << qvn::testing::describe(cuts).toStdString();
}
