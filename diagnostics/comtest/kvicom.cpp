/*
 * Builds the CI-V address picker dialog and returns the chosen row as the address. The list holds
 * the rows from CivAddressRows. The Apply button stays hidden until a row is actually selected,
 * and it is the only control here that accepts the dialog.
 */
#include "diagnostics/comtest/kvicom.h"

#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "diagnostics/comtest/comtestlogic.h"

namespace qvn::caldera {

Tfkvicom::Tfkvicom(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("fkvicom"));
    setWindowTitle(QStringLiteral("Select Address"));
    resize(229, 245);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->addItems(CivAddressRows());
    layout->addWidget(ListBox1);
    Button1 = new QPushButton(QStringLiteral("Apply"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setAutoDefault(false);
    Button1->hide();
    layout->addWidget(Button1, 0, Qt::AlignHCenter);
    // A row the user chose (click or keys), not the current row the list
    // takes by itself when it gets the focus.
    connect(ListBox1, &QListWidget::itemSelectionChanged, this, [this] { ListBox1Click(); });
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
}

void Tfkvicom::ListBox1Click()
{
    if (!ListBox1->selectedItems().isEmpty())
        Button1->show();
}

int PickCivAddress(QWidget* parent)
{
    Tfkvicom picker(parent);
    // Closing the dialog any other way than through Apply gives NoCivAddress.
    if (picker.exec() != QDialog::Accepted)
        return NoCivAddress;
    const QList<QListWidgetItem*> selected = picker.ListBox1->selectedItems();
    if (selected.isEmpty())
        return NoCivAddress;
    // The row number is the address itself, so row 0x94 gives 0x94, because CivAddressRows yields
    // one row per address starting at 0.
    return picker.ListBox1->row(selected.first());
}

}  // namespace qvn::caldera
