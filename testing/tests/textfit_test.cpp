// The text-fit checker against small windows with one fault each, and
// against windows that look cut but are not (elided with a tool tip,
// scrolled, empty).
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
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
