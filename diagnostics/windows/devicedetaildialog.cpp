/*
 * A fixed-size dialog that holds only a margin-free list, plus a function that fills the list with
 * the detail lines of one DeviceTable entry and shows it modally.
 */
#include "diagnostics/windows/devicedetaildialog.h"

#include <QListWidget>
#include <QVBoxLayout>
#include <memory>

#include "diagnostics/devsort.h"
#include "common/devicemanager.h"

namespace qvn::caldera {

DeviceDetailDialog::DeviceDetailDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("fqvnfdetail"));
    setWindowTitle(QStringLiteral("Device Detail"));
    setFixedSize(339, 422);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    detailList = new QListWidget(this);
    detailList->setObjectName(QStringLiteral("ListBox1"));
    layout->addWidget(detailList);
}

void ShowDeviceDetail(quint16 index, QWidget* parent)
{
    // The index is 1-based and MaxDeviceTable itself is accepted; 0 or anything above returns
    // without showing a dialog.
    if (index < 1 || index > MaxDeviceTable)
        return;
    // The unique_ptr deletes the dialog as the function returns, after exec has ended.
    auto dialog = std::make_unique<DeviceDetailDialog>(parent);
    dialog->detailList->clear();
    dialog->detailList->addItems(DeviceDetailLines(DeviceTable[index]));
    // Centred on the main form (a dialog with a parent is placed over it).
    dialog->exec();
}

}  // namespace qvn::caldera
