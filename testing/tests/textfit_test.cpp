// The text-fit checker against small windows with one fault each, and
// against windows that look cut but are not (elided with a tool tip,
// scrolled, empty).
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QHeaderView>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

#include "testing/textfit.h"

using namespace qvn::testing;

namespace {

const QString longName = QStringLiteral("Silicon Labs CP210x USB to UART Bridge (COM5)");

// A button that draws its caption on lines of its own and knows their height.
class WrappingButton : public QPushButton {
public:
    using QPushButton::QPushButton;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int) const override { return 36; }
};

// A 16 px lamp, as a grid's value cells show it.
QPixmap lamp()
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter(&pm).fillRect(2, 2, 12, 12, Qt::green);
    return pm;
}

// A grid of short names with a lamp in the last column, its header's least
// section size left to the font (or set to `leastSection`), sized for the
// widths asked for and a vertical scroll bar.
QTableWidget* lampGrid(QWidget* parent, const QList<int>& widths, int leastSection = -1)
{
    auto* t = new QTableWidget(20, int(widths.size()), parent);
    t->horizontalHeader()->hide();
    t->verticalHeader()->hide();
    if (leastSection > 0)
        t->horizontalHeader()->setMinimumSectionSize(leastSection);
    int total = 0;
    for (int c = 0; c < widths.size(); ++c) {
        t->setColumnWidth(c, widths[c]);
        total += widths[c];
    }
    const int last = int(widths.size()) - 1;
    for (int r = 0; r < t->rowCount(); ++r) {
        t->setItem(r, 0, new QTableWidgetItem(QStringLiteral("DSR %1").arg(r)));
        auto* pic = new QLabel;
        pic->setAlignment(Qt::AlignCenter);
        pic->setPixmap(lamp());
        t->setCellWidget(r, last, pic);
    }
    t->setFixedSize(total + 2 * t->frameWidth() + t->verticalScrollBar()->sizeHint().width(), 280);
    return t;
}

TEST(TextFit, ReportsEachKindOfCutText)
{
    struct Case {
        const char* name;
        std::function<void(QWidget*)> build;
        QString text;  // the text the report must name
    };
    const QList<Case> cases{
        {"label", [](QWidget* w) { (new QLabel(longName, w))->setGeometry(0, 0, 60, 30); }, longName},
        {"label height", [](QWidget* w) { (new QLabel(QStringLiteral("Please wait"), w))->setGeometry(0, 0, 200, 5); },
         QStringLiteral("Please wait")},
        {"word-wrapped label",
         [](QWidget* w) {
             auto* l = new QLabel(QStringLiteral("Reading Configuration from the interface, please wait"), w);
             l->setWordWrap(true);
             l->setGeometry(0, 0, 120, 20);
         },
         QStringLiteral("Reading Configuration from the interface, please wait")},
        {"button", [](QWidget* w) { (new QPushButton(QStringLiteral("&Show Less"), w))->setGeometry(0, 0, 30, 30); },
         QStringLiteral("Show Less")},
        {"button that wraps its caption",
         [](QWidget* w) { (new WrappingButton(QStringLiteral("Install/Uninstall Drivers"), w))->setGeometry(0, 0, 150, 30); },
         QStringLiteral("Install/Uninstall Drivers")},
        {"combo",
         [](QWidget* w) {
             auto* c = new QComboBox(w);
             c->addItem(longName);
             c->setGeometry(0, 0, 120, 30);
         },
         longName},
        {"header and cell",
         [](QWidget* w) {
             auto* t = new QTableWidget(1, 1, w);
             t->setHorizontalHeaderLabels({QStringLiteral("Time Difference (secs)")});
             t->setItem(0, 0, new QTableWidgetItem(longName));
             t->horizontalHeader()->resizeSection(0, 40);
             t->setGeometry(0, 0, 300, 200);
         },
         QStringLiteral("Time Difference (secs)")},
        // Wrapped to a short row, the last line that fits ends in "…".
        {"wrapped cell",
         [](QWidget* w) {
             auto* t = new QTableWidget(1, 1, w);
             t->setItem(0, 0, new QTableWidgetItem(longName));
             t->horizontalHeader()->resizeSection(0, 200);
             t->verticalHeader()->setDefaultSectionSize(24);
             t->setGeometry(0, 0, 300, 200);
         },
         longName},
        {"cell past a view that cannot scroll sideways",
         [](QWidget* w) {
             auto* t = new QTableWidget(1, 2, w);
             t->setWordWrap(false);
             t->setItem(0, 1, new QTableWidgetItem(QStringLiteral("6.7.6.2130  4-20-2020")));
             t->horizontalHeader()->resizeSection(0, 250);
             t->horizontalHeader()->resizeSection(1, 300);
             t->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
             t->setGeometry(0, 0, 300, 200);
         },
         QStringLiteral("6.7.6.2130  4-20-2020")},
        {"covered label",
         [](QWidget* w) {
             (new QLabel(QStringLiteral("Command to send:"), w))->setGeometry(0, 0, 200, 30);
             (new QLineEdit(w))->setGeometry(40, 0, 150, 30);
         },
         QStringLiteral("Command to send:")},
        // The header widens the lamp column to its font's least section
        // size: the columns pass the grid, and the lamp lies under the
        // vertical scroll bar.
        {"columns wider than the view with nothing that needs it",
         [](QWidget* w) { lampGrid(w, {150, 26, 26}); }, QStringLiteral("(columns)")},
        {"lamp under the scroll bar", [](QWidget* w) { lampGrid(w, {150, 26, 26}); }, QStringLiteral("(picture)")},
        {"picture past a view that cannot scroll sideways",
         [](QWidget* w) {
             auto* t = new QTableWidget(1, 2, w);
             t->setItem(0, 0, new QTableWidgetItem(longName + longName));
             t->setItem(0, 1, new QTableWidgetItem(QIcon(lamp()), QString()));
             t->horizontalHeader()->resizeSection(0, 280);
             t->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
             t->setGeometry(0, 0, 300, 200);
         },
         QStringLiteral("(picture)")},
        {"picture below a view that cannot scroll down",
         [](QWidget* w) {
             auto* t = new QTableWidget(3, 1, w);
             t->horizontalHeader()->hide();
             t->verticalHeader()->hide();
             t->verticalHeader()->setDefaultSectionSize(30);
             t->setItem(2, 0, new QTableWidgetItem(QIcon(lamp()), QStringLiteral("RI")));
             t->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
             t->setGeometry(0, 0, 200, 70);
         },
         QStringLiteral("(picture)")},
        {"outside parent",
         [](QWidget* w) { (new QPushButton(QStringLiteral("OK"), w))->setGeometry(350, 0, 100, 30); },
         QStringLiteral("(outside QWidget)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto window = std::make_unique<QWidget>();
        window->resize(400, 300);
        c.build(window.get());
        window->show();
        const QList<CutText> cuts = cutTexts(window.get());
        EXPECT_TRUE(std::any_of(cuts.begin(), cuts.end(), [&](const CutText& cut) {
            return cut.text == c.text && cut.need > cut.room;
        })) << describe(cuts).toStdString();
    }
}

TEST(TextFit, LeavesWholeElidedScrolledAndEmptyTextsAlone)
{
    auto window = std::make_unique<QWidget>();
    auto* grid = new QGridLayout(window.get());
    grid->addWidget(new QLabel(QStringLiteral("Command to send:")), 0, 0);
    grid->addWidget(new QLineEdit, 0, 1);
    grid->addWidget(new QPushButton(QStringLiteral("OK")), 1, 0);  // narrower than the style's least button
    grid->addWidget(new QLabel, 1, 1);
    // Elided on purpose, the whole name in the tool tip.
    auto* combo = new QComboBox;
    combo->addItem(longName);
    combo->setItemData(0, longName, Qt::ToolTipRole);
    combo->setMaximumWidth(100);
    grid->addWidget(combo, 2, 0);
    auto* label = new QLabel(QStringLiteral("Silicon…(COM5)"));
    label->setToolTip(longName);
    grid->addWidget(label, 2, 1);
    // A cell past the viewport is scrolled to whole; wrapped lines that
    // the row is high enough for show whole.
    auto* table = new QTableWidget(1, 2);
    table->setItem(0, 0, new QTableWidgetItem(longName));
    table->setItem(0, 1, new QTableWidgetItem(longName));
    table->horizontalHeader()->resizeSection(0, 200);
    table->horizontalHeader()->resizeSection(1, 500);
    table->verticalHeader()->setDefaultSectionSize(80);
    table->setFixedSize(300, 150);
    grid->addWidget(table, 3, 1);
    // A grid that scrolls sideways for a long text: its lamp past the
    // viewport is scrolled to like any cell.
    auto* wide = new QTableWidget(1, 2);
    wide->setItem(0, 0, new QTableWidgetItem(longName + longName));
    auto* pic = new QLabel;
    pic->setPixmap(lamp());
    wide->setCellWidget(0, 1, pic);
    wide->resizeColumnToContents(0);
    wide->setFixedSize(300, 150);
    grid->addWidget(wide, 4, 1);
    // Lamp columns as narrow as asked for, the header told so: the lamps
    // lie whole beside the scroll bar.
    grid->addWidget(lampGrid(nullptr, {150, 26, 26}, 26), 4, 0);
    // A long text in a scroll area is reached by scrolling.
    auto* scroll = new QScrollArea;
    scroll->setWidget(new QLabel(longName + longName));
    scroll->setMaximumSize(100, 60);
    grid->addWidget(scroll, 3, 0);
    window->show();
    const QList<CutText> cuts = cutTexts(window.get());
    EXPECT_TRUE(cuts.isEmpty()) << describe(cuts).toStdString();
}

}  // namespace
