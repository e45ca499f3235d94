/*
 * Builds and drives the firmware loader dialog. OpenFirmwareLoader resets the controls, can ask
 * for update mode, scans, then runs the dialog modally. ScanButtonClick takes a fresh
 * BootLoaderDevice through find, open, init and identify, then fills the file list. UploadFWClick
 * reads the chosen file whole and passes it to UploadImage, whose progress callback processes
 * events. The busy_ counter is raised during scans and uploads and blocks re-entry from those
 * events, and the dialog cannot close while a device exchange runs. The open device stays in
 * USBDevice until the next scan, a failed scan or closing.
 */
#include "diagnostics/firmware/firmwarewindow.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QVBoxLayout>

#include "diagnostics/firmware/firmwarefile.h"
#include "diagnostics/firmware/bootloaderdevice.h"
#include "common/qvnconstants.h"
#include "platform/bundle.h"

namespace qvn::caldera {

namespace {
// Counts a running operation for as long as it lives.
class BusyScope {
public:
    // The counter is raised on construction and lowered on every exit from the scope, early
    // returns included, so it cannot stay raised after a scan or upload ends.
    explicit BusyScope(int& n) : n_(n) { ++n_; }
    ~BusyScope() { --n_; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    int& n_;
};
}  // namespace

QString FirmwareWindow::noFilesItem() { return QStringLiteral("No firmware files found"); }
QString FirmwareWindow::scanHint() { return QStringLiteral("Click \"Scan\" to locate device"); }

FirmwareWindow::FirmwareWindow(Platform& platform, QWidget* parent)
    : QDialog(parent), platform_(platform)
{
    setObjectName(QStringLiteral("USBFileLoader"));
    setWindowTitle(QStringLiteral("USB Loader"));
    // The flags leave out a maximize button but keep minimize and close.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);

    DeviceBox = new QLineEdit(QStringLiteral("No Device"), this);
    DeviceBox->setObjectName(QStringLiteral("DeviceBox"));
    DeviceBox->setReadOnly(true);
    firmwareLabel = new QLabel(QStringLiteral("Firmware:"), this);
    firmwareLabel->setObjectName(QStringLiteral("Label3"));
    fwselect = new QComboBox(this);
    fwselect->setObjectName(QStringLiteral("fwselect"));
    fwselect->setEditable(false);
    StatusPanel = new QLabel(scanHint(), this);
    StatusPanel->setObjectName(QStringLiteral("StatusPanel"));
    StatusPanel->setTextFormat(Qt::PlainText);
    StatusPanel->setFrameShape(QFrame::Panel);
    StatusPanel->setFrameShadow(QFrame::Sunken);
    StatusPanel->setAlignment(Qt::AlignCenter);
    ScanButton = new QPushButton(QStringLiteral("Scan for device"), this);
    ScanButton->setObjectName(QStringLiteral("ScanButton"));
    UploadFW = new QPushButton(QStringLiteral("Update F/W"), this);
    UploadFW->setObjectName(QStringLiteral("UploadFW"));
    UploadFW->setEnabled(false);
    ChangeDirButton = new QPushButton(QStringLiteral("Change Directory"), this);
    ChangeDirButton->setObjectName(QStringLiteral("ChangeDirButton"));
    // With auto-default off, Enter does not click a button in this dialog.
    for (QPushButton* b : {ScanButton, UploadFW, ChangeDirButton})
        b->setAutoDefault(false);

    auto* grid = new QGridLayout;
    grid->setContentsMargins(6, 6, 6, 4);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);
    grid->addWidget(DeviceBox, 0, 0, 1, 2);
    grid->addWidget(ScanButton, 0, 2, 1, 2);
    grid->addWidget(firmwareLabel, 1, 0);
    grid->addWidget(fwselect, 1, 1);
    grid->addWidget(UploadFW, 1, 2);
    grid->addWidget(ChangeDirButton, 1, 3);
    grid->setColumnStretch(1, 1);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addLayout(grid);
    outer->addStretch(1);
    outer->addWidget(StatusPanel);

    progressDialog = new QProgressDialog(this);
    progressDialog->setObjectName(QStringLiteral("JvProgressDialog1"));
    progressDialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    // There is no cancel button, so an upload cannot be stopped from the dialog. Window modality
    // blocks input to this window while progress processes events.
    progressDialog->setCancelButton(nullptr);
    progressDialog->setWindowModality(Qt::WindowModal);
    // With autoClose and autoReset off, reaching 100 neither hides nor resets the dialog;
    // UploadFWClick hides it itself.
    progressDialog->setAutoClose(false);
    progressDialog->setAutoReset(false);
    progressDialog->setMinimumDuration(0);
    progressDialog->setRange(0, 100);
    // A progress dialog shows itself once its minimum duration has passed;
    // reset() stops that until an upload shows it.
    progressDialog->reset();
    progressDialog->hide();

    connect(ScanButton, &QPushButton::clicked, this, [this] { ScanButtonClick(); });
    connect(UploadFW, &QPushButton::clicked, this, [this] { UploadFWClick(); });
    connect(ChangeDirButton, &QPushButton::clicked, this, [this] { ChangeDirButtonClick(); });

    const QSize hint = sizeHint();
    // The size is fixed at no less than 490 by 97, and larger if the layout needs it.
    setFixedSize(qMax(490, hint.width()), qMax(97, hint.height()));
    // Sets the default folder, which must be set before any listing.
    FormCreate();
}

FirmwareWindow::~FirmwareWindow() = default;

void FirmwareWindow::FormCreate()
{
    FirmwareFolder = QCoreApplication::applicationDirPath();
}

void FirmwareWindow::OpenFirmwareLoader(bool ask, const QString& productName)
{
    // A call that arrives from events processed during a scan or upload does nothing.
    if (busy())
        return;
    UploadFW->setEnabled(false);
    StatusPanel->setText(scanHint());
    DeviceBox->setText(QStringLiteral("No Device"));
    fwselect->clear();
    if (ask) {
        const int answer = platform_.dialogs->show(this, UpdateModePrompt(productName),
                                                   mb::OkCancel | mb::IconInformation);
        // On cancel the window is not shown, and the controls stay reset.
        if (answer != id::Ok)
            return;
    }
    ScanButtonClick();
    // Blocks until done() ends the dialog.
    exec();
}

void FirmwareWindow::freeDevice()
{
    // Closes the device before the object is destroyed; does nothing when no device is held.
    if (USBDevice) {
        USBDevice->CloseDevice();
        USBDevice.reset();
    }
}

void FirmwareWindow::showPlaceholderOrEnable()
{
    if (fwselect->count() == 0) {
        // The placeholder starts with "No", and UploadFWClick refuses any list whose first item
        // starts with "No".
        fwselect->addItem(noFilesItem());
        fwselect->setCurrentIndex(0);
        UploadFW->setEnabled(false);
    } else {
        UploadFW->setEnabled(true);
    }
}

void FirmwareWindow::ScanButtonClick()
{
    if (busy())
        return;
    BusyScope busy(busy_);
    // The previous device is closed first, so the same board can be opened again by the new
    // object.
    freeDevice();
    StatusPanel->setText(QStringLiteral("Connecting..."));
    fwselect->clear();
    UploadFW->setEnabled(false);
    // The device's answer is awaited with the event loop running: no second
    // scan, upload or folder change meanwhile.
    ScanButton->setEnabled(false);
    ChangeDirButton->setEnabled(false);

    // A new object on each scan; GetDeviceIds caches its answer, so only a fresh object asks the
    // board again.
    USBDevice = std::make_unique<BootLoaderDevice>(platform_.usb);
    std::uint16_t hardwareId = 0;
    std::uint16_t firmwareVersion = 0;
    QString error;
    // The chain stops at the first step that fails, and each step has its own message.
    if (!USBDevice->FindDevicePath(QVN_VENDOR_ID, QVN_PID_BOOTLOADER))
        error = QStringLiteral("No Devices Detected!");
    else if (!USBDevice->OpenDevice())
        error = QStringLiteral("Failed to get access to device!");
    else if (!USBDevice->InitWinUsb())
        error = QStringLiteral("Failed to initialize connection to device!");
    else if (!USBDevice->GetDeviceIds(hardwareId, firmwareVersion))
        error = QStringLiteral("Device communication failed!");

    ScanButton->setEnabled(true);
    ChangeDirButton->setEnabled(true);
    if (!error.isEmpty()) {
        platform_.dialogs->messageBox(this, error, QStringLiteral("Error"), mb::Ok | mb::IconError);
        StatusPanel->setText(scanHint());
        DeviceBox->setText(QStringLiteral("No Device"));
        UploadFW->setEnabled(false);
        // Freeing the device after a failure makes the !USBDevice check in UploadFWClick refuse
        // uploads.
        freeDevice();
        return;
    }
    StatusPanel->setText(QStringLiteral("Device Found"));
    DeviceBox->setText(DeviceBoxText(hardwareId, firmwareVersion));
    // Kept so ChangeDirButtonClick can list files again for the same board.
    HardwareId = hardwareId;
    ListFirmwareFiles(hardwareId);
    showPlaceholderOrEnable();
}

void FirmwareWindow::ListFirmwareFiles(std::uint16_t hardwareId)
{
    fwselect->clear();
    const QStringList items = ListFirmwareItems(FirmwareFolder, hardwareId);
    if (items.isEmpty())
        return;
    fwselect->addItems(items);
    fwselect->setCurrentIndex(0);
}

void FirmwareWindow::UploadFWClick()
{
    // Refuses when the list holds only the placeholder; real items start with "Firmware".
    if (busy() || fwselect->count() == 0 || fwselect->itemText(0).startsWith(QLatin1String("No")) ||
        !USBDevice)
        return;
    BusyScope busy(busy_);
    if (fwselect->currentIndex() < 0)
        fwselect->setCurrentIndex(0);
    const QString fileName = FileNameOfItem(fwselect->currentText());

    // The file is read whole before the device hears of the upload.
    QString readError;
    // A read failure returns before any command is sent, so the device and the buttons stay as
    // they were.
    const std::optional<FirmwareImage> firmware =
        ReadFirmwareFile(QDir(FirmwareFolder).filePath(fileName), &readError);
    if (!firmware) {
        platform_.dialogs->messageBox(this, FirmwareReadFailedText(fileName, readError),
                                      QStringLiteral("Error"), mb::Ok | mb::IconError);
        return;
    }

    progressDialog->setWindowTitle(QStringLiteral("Uploading ") + fileName);
    progressDialog->setLabelText(QStringLiteral("Uploading...."));
    progressDialog->setValue(0);
    progressDialog->show();
    UploadFW->setEnabled(false);
    ScanButton->setEnabled(false);
    ChangeDirButton->setEnabled(false);

    // Blocks until the upload ends; UploadProgress runs after each accepted block and processes
    // events meanwhile.
    const bool ok = USBDevice->UploadImage(*firmware, [this](int percent) { UploadProgress(percent); });

    progressDialog->hide();
    // The buttons come back after a failure too, so the upload can be tried again.
    UploadFW->setEnabled(true);
    ScanButton->setEnabled(true);
    ChangeDirButton->setEnabled(true);
    if (ok)
        platform_.dialogs->show(this, QStringLiteral("Upload Complete!"), mb::Ok | mb::IconInformation);
    else
        platform_.dialogs->messageBox(
            this, QStringLiteral("Failed to upload!\r\nConnection to device may have timed out."),
            QStringLiteral("Error"), mb::Ok | mb::IconError);
}

void FirmwareWindow::UploadProgress(int percent)
{
    progressDialog->setValue(percent);
    // Lets the progress dialog repaint during the upload; clicks handled here meet the busy()
    // guards.
    QCoreApplication::processEvents();
}

void FirmwareWindow::ChangeDirButtonClick()
{
    if (busy())
        return;
    const QString chosen =
        platform_.dialogs->selectFolder(this, QStringLiteral("Select New Directory"), FirmwareFolder);
    if (chosen.isEmpty())
        return;
    // A trailing '/' is added; QDir::filePath joins the name either way.
    FirmwareFolder = chosen.endsWith(QLatin1Char('/')) ? chosen : chosen + QLatin1Char('/');
    // The list is refreshed only while a device is held, using the stored HardwareId.
    if (USBDevice) {
        ListFirmwareFiles(HardwareId);
        showPlaceholderOrEnable();
    }
}

void FirmwareWindow::FormClose()
{
    freeDevice();
}

void FirmwareWindow::done(int result)
{
    // Every way of ending exec comes through here. While busy the call is ignored, so the device
    // is never freed during an exchange; otherwise the device is closed before the dialog ends.
    if (busy())
        return;  // a scan or upload runs: the window stays
    FormClose();
    QDialog::done(result);
}

void FirmwareWindow::closeEvent(QCloseEvent* event)
{
    if (busy()) {
        // Title-bar close is refused while a scan or upload runs.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

}  // namespace qvn::caldera
