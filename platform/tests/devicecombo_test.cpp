// The device-name list: a long name keeps its telling end in view, the
// whole name is the item's tool tip, and the open list holds it whole.
#include <QAbstractItemView>
#include <gtest/gtest.h>

#include "platform/widgets/devicecombo.h"
#include "testing/textfit.h"

namespace {

TEST(DeviceCombo, LongNameKeepsItsEndAndTellsTheWholeName)
{
    const QString longName = QStringLiteral("Silicon Labs CP210x USB to UART Bridge (COM5)");
    const QString shortName = QStringLiteral("COM1");
    qvn::DeviceCombo combo;
    combo.addItems({shortName, longName});
    combo.resize(160, combo.sizeHint().height());
    combo.show();

    EXPECT_EQ(combo.shownText(), shortName);
    EXPECT_TRUE(qvn::testing::cutTexts(&combo).isEmpty());
    combo.setCurrentIndex(1);
    EXPECT_EQ(combo.currentText(), longName);  // the item itself is whole
    const QString shown = combo.shownText();
    EXPECT_NE(shown, longName);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Sil"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("(COM5)"))) << shown.toStdString();
    EXPECT_EQ(combo.itemData(1, Qt::ToolTipRole).toString(), longName);
    EXPECT_TRUE(qvn::testing::cutTexts(&combo).isEmpty()) << qvn::testing::describe(qvn::testing::cutTexts(&combo)).toStdString();

    // A name changed later gets its new tool tip.
    combo.setItemText(0, QStringLiteral("COM12"));
    EXPECT_EQ(combo.itemData(0, Qt::ToolTipRole).toString(), QStringLiteral("COM12"));

    combo.showPopup();
    EXPECT_GE(combo.view()->width(), combo.view()->fontMetrics().horizontalAdvance(longName));
    combo.hidePopup();
}

}  // namespace
