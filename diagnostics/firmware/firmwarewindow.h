#pragma once
// The "USB Loader" window: puts a board into its update mode, finds its boot
// loader on USB, shows its hardware revision and firmware version, lists the
// matching firmware files of a folder and uploads one with a progress
// dialog. Created once at start-up and shown modally by OpenFirmwareLoader.

#include <QDialog>
#include <cstdint>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressDialog;
class QPushButton;

namespace qvn {
struct Platform;
}

namespace qvn::caldera {

class BootLoaderDevice;

class FirmwareWindow : public QDialog {
    Q_OBJECT
public:
    explicit FirmwareWindow(Platform& platform, QWidget* parent = nullptr);
    ~FirmwareWindow() override;

    // Resets the window, asks for the update mode when ask is true, scans
    // and shows the window modally.
    void OpenFirmwareLoader(bool ask, const QString& productName);

    // Handlers
    void ScanButtonClick();
    void UploadFWClick();
    void ChangeDirButtonClick();
    void FormCreate();
    void FormClose();

    // Fills fwselect with the firmware files of the hardware id.
    void ListFirmwareFiles(std::uint16_t hardwareId);
    void UploadProgress(int percent);

    // True while a scan or an upload runs; the window does not close then.
    bool busy() const { return busy_ > 0; }

    // Controls
    QLineEdit* DeviceBox;
    QLabel* firmwareLabel;
    QComboBox* fwselect;
    QLabel* StatusPanel;
    QPushButton* ScanButton;
    QPushButton* UploadFW;
    QPushButton* ChangeDirButton;
    QProgressDialog* progressDialog;

    // Fields
    std::unique_ptr<BootLoaderDevice> USBDevice;
    QString FirmwareFolder;
    std::uint16_t HardwareId = 0;

    static QString noFilesItem();
    static QString scanHint();

    void done(int result) override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void freeDevice();
    void showPlaceholderOrEnable();
    Platform& platform_;
    int busy_ = 0;
};

}  // namespace qvn::caldera
