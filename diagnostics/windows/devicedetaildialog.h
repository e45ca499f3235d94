#pragma once
// The "Device Detail" dialog: everything the device table holds about one
// device, one item a line.

#include <QDialog>

class QListWidget;

namespace qvn::caldera {

class DeviceDetailDialog : public QDialog {
    Q_OBJECT
public:
    explicit DeviceDetailDialog(QWidget* parent = nullptr);
    QListWidget* detailList;
};

// Shows the entry of DeviceTable at this 1-based index modally, then
// destroys the dialog.
void ShowDeviceDetail(quint16 index, QWidget* parent = nullptr);

}  // namespace qvn::caldera
