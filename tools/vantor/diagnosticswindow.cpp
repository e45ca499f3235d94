#include "tools/vantor/diagnosticswindow.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "platform/widgets/tablecells.h"
#include "platform/widgets/textroom.h"
#include "tools/vantor/diagmodel.h"
#include "tools/vantor/widgets.h"

namespace qvn::vantor {

namespace {

// The two pictures of the value cells: index 0 inactive, 1 active.
QPixmap lamp(bool active)
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x40, 0x40, 0x40), 1));
    p.setBrush(active ? QColor(0x2E, 0xC4, 0x4A) : QColor(0xC8, 0xC8, 0xC8));
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    return pm;
}

// The least widths of the grids' columns: name, polarity, value.
const QList<int> OutputWidths{150, 26, 26};
const QList<int> InputWidths{150, 30, 29};

QTableWidget* makeGrid(const QList<int>& widths)
{
    auto* t = new QTableWidget(1, 3);
    t->horizontalHeader()->hide();
    t->verticalHeader()->hide();
    t->verticalHeader()->setDefaultSectionSize(22);
    setColumnWidths(*t, widths);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);  // no cell can be edited
    t->setSelectionMode(QAbstractItemView::NoSelection);
    t->setFocusPolicy(Qt::NoFocus);
    t->setFixedWidth(gridWidth(t, t->horizontalHeader()->length()));
    return t;
}

}  // namespace

DiagnosticsWindow::DiagnosticsWindow(DiagModel& model, QWidget* parent)
    : QDialog(parent), model_(model)
{
    setWindowTitle(QStringLiteral("Diagnostics"));

    outputGrid = makeGrid(OutputWidths);
    inputGrid = makeGrid(InputWidths);

    lamps_[0] = lamp(false);
    lamps_[1] = lamp(true);
    activeLamp = new QLabel;
    activeLamp->setPixmap(lamps_[1]);
    inactiveLamp = new QLabel;
    inactiveLamp->setPixmap(lamps_[0]);
    diagl = new QLabel(QStringLiteral("??"));
    diagl->setTextFormat(Qt::PlainText);  // the unit's label, shown as it came
    dmode = new CheckLabel(QStringLiteral("Test Mode"), QStringLiteral("Normal Mode"), 0);
    notfound = new QPushButton(QStringLiteral("VanTor Not found"));
    notfound->setStyleSheet(QStringLiteral(
        "QPushButton { background: #D32F2F; color: white; font-weight: bold; border-radius: 6px;"
        " padding: 4px 8px; }"));
    notfound->hide();

    auto* grids = new QHBoxLayout;
    grids->addWidget(outputGrid);
    grids->addWidget(inputGrid);
    auto* legend = new QHBoxLayout;
    legend->addWidget(activeLamp);
    legend->addWidget(new QLabel(QStringLiteral("Active")));
    legend->addSpacing(12);
    legend->addWidget(inactiveLamp);
    legend->addWidget(new QLabel(QStringLiteral("Inactive")));
    legend->addStretch();
    legend->addWidget(diagl);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(dmode);
    bottom->addStretch();
    bottom->addWidget(notfound);
    auto* v = new QVBoxLayout(this);
    v->addLayout(grids, 1);
    v->addLayout(legend);
    v->addLayout(bottom);
    // Both grids side by side with their scroll bars need more than the
    // window's usual width with some styles: never clip the input grid.
    keepFixedSizeAtLeast(*this, QSize(455, 483));

    connect(&model_, &DiagModel::changed, this, [this] { refresh(); });
    connect(dmode, &QCheckBox::clicked, this, [this](bool on) { model_.dmodeClick(on); });
    connect(outputGrid, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int) { model_.gridDblClickCell(row); });
}

void DiagnosticsWindow::fill(QTableWidget* t, bool outputs)
{
    // The cells are updated in place: the unit's state comes every second,
    // and a double click on an output must survive a reply between its clicks.
    const QList<SignalRow>& rows = outputs ? model_.outputs : model_.inputs;
    t->setRowCount(1 + int(rows.size()));
    const QBrush title(QColor(0xC0, 0xC0, 0xC0));
    setCellText(*t, 0, 0, outputs ? QStringLiteral("Output Signals") : QStringLiteral("Input Signals"),
                {.bold = true, .background = title});
    setCellText(*t, 0, 1, QString(), {.background = title});
    setCellText(*t, 0, 2, QString(), {.background = title});
    setCellPicture(*t, 0, 2, QPixmap());
    const CellStyle centred{.alignment = Qt::AlignCenter};
    for (int i = 0; i < rows.size(); ++i) {
        const SignalRow& r = rows[i];
        setCellText(*t, i + 1, 0, r.name);
        setCellText(*t, i + 1, 1, r.polarity, centred);
        const bool picture = r.showsPicture();
        setCellText(*t, i + 1, 2, picture ? QString() : r.value, picture ? CellStyle() : centred);
        setCellPicture(*t, i + 1, 2,
                       picture ? lamps_[r.value != QLatin1String("0")] : QPixmap());
    }
    // The columns take what the texts need; the window follows the grid.
    t->setFixedWidth(gridWidth(t, widenColumnsToCells(*t, outputs ? OutputWidths : InputWidths)));
}

void DiagnosticsWindow::fillGrids()
{
    model_.buildRows();
}

void DiagnosticsWindow::refresh()
{
    fill(outputGrid, true);
    fill(inputGrid, false);
    diagl->setText(model_.label);
    const QSignalBlocker b(dmode);
    dmode->setChecked(model_.testMode);
}

void DiagnosticsWindow::ShowDiagnostics()
{
    fillGrids();
    exec();
}

}  // namespace qvn::vantor
