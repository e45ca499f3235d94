/*
 * A fixed-size dialog made of one list with no margins, plus a function that lists one DeviceTable
 * entry's detail lines in it and runs it modally.
 */
#include "diagnostics/windows/qvnfdetail.h"

#include <QListWidget>
#include <QVBoxLayout>
#include <memory>

#include "diagnostics/devsort.h"
#include "common/devicemanager.h"

namespace qvn::caldera {

Tfqvnfdetail::Tfqvnfdetail(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("fqvnfdetail"));
    setWindowTitle(QStringLiteral("Device Detail"));
    setFixedSize(339, 422);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    layout->addWidget(ListBox1);
}

void ShowDeviceDetail(quint16 index, QWidget* parent)
{
    // Only indexes from 1 up to and including MaxDeviceTable are shown; any other value returns
    // silently.
    if (index < 1 || index > MaxDeviceTable)
        return;
    // The dialog is owned here and deleted when the function returns after exec.
    auto dialog = std::make_unique<Tfqvnfdetail>(parent);
    dialog->ListBox1->clear();
    dialog->ListBox1->addItems(DeviceDetailLines(DeviceTable[index]));
    // Centred on the main form (a dialog with a parent is placed over it).
    dialog->exec();
}

}  // namespace qvn::caldera
