/*
 * Builds a modal list of CI-V address rows taken from CivAddressRows. Its Apply button stays
 * hidden until a row is selected and then accepts the dialog. PickCivAddress runs the dialog and
 * turns the selected row's index into the returned address.
 */
#include "diagnostics/comtest/civaddressdialog.h"

#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "diagnostics/comtest/comtestlogic.h"

namespace qvn::caldera {

CivAddressDialog::CivAddressDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("fkvicom"));
    setWindowTitle(QStringLiteral("Select Address"));
    resize(229, 245);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    addressList = new QListWidget(this);
    addressList->setObjectName(QStringLiteral("ListBox1"));
    addressList->addItems(CivAddressRows());
    layout->addWidget(addressList);
    applyButton = new QPushButton(QStringLiteral("Apply"), this);
    applyButton->setObjectName(QStringLiteral("Button1"));
    // With auto-default off, the button does not become the dialog's default when it gets focus.
    applyButton->setAutoDefault(false);
    applyButton->hide();
    layout->addWidget(applyButton, 0, Qt::AlignHCenter);
    // A row the user chose (click or keys), not the current row the list
    // takes by itself when it gets the focus.
    connect(addressList, &QListWidget::itemSelectionChanged, this, [this] { ListBox1Click(); });
    connect(applyButton, &QPushButton::clicked, this, &QDialog::accept);
}

void CivAddressDialog::ListBox1Click()
{
    // Clearing the selection later leaves the button showing.
    if (!addressList->selectedItems().isEmpty())
        applyButton->show();
}

int PickCivAddress(QWidget* parent)
{
    CivAddressDialog picker(parent);
    // Closing the dialog or pressing Escape rejects it, which returns NoCivAddress.
    if (picker.exec() != QDialog::Accepted)
        return NoCivAddress;
    const QList<QListWidgetItem*> selected = picker.addressList->selectedItems();
    if (selected.isEmpty())
        return NoCivAddress;
    // The row index is used directly as the address, so row 0x10 gives address 0x10. This only
    // holds if CivAddressRows lists every address from 0 in order.
    return picker.addressList->row(selected.first());
}

}  // namespace qvn::caldera
