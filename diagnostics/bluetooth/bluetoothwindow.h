#pragma once
// "Bluetooth Config": reads and changes the settings of the Linkvaro Airo
// over its COM port (friendly name, gains, serial settings, the
// discoverability option of newer firmware, the paired headset), scans for
// Bluetooth devices, pairs one, and resets the interface to its factory
// settings. The commands go through BtChannel; the sequences are those of
// btsequences.h; long operations show the wait window.

#include <QDialog>
#include <QHash>
#include <functional>
#include <memory>

#include "diagnostics/bluetooth/btchannel.h"
#include "diagnostics/bluetooth/btsequences.h"

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace qvn {
struct Platform;
class SerialPort;
}  // namespace qvn

namespace qvn::caldera {

class BluetoothWindow : public QDialog, private BtConfigView {
    Q_OBJECT
public:
    explicit BluetoothWindow(Platform& platform, QWidget* parent = nullptr);
    ~BluetoothWindow() override;

    // Opens the interface's port from a text holding "COM" and a number, or
    // enters port-pick mode for "UTIL_PORT_OPEN". armRead: read the
    // configuration when the window is next activated; showMainPanel: show
    // the status panel rather than the port-pick panel.
    bool OpenBtPort(const QString& portText, bool armRead, bool showMainPanel);
    void CloseBtPort();
    void ConnectBtInterface();
    void EnableBtControls();
    void DisableBtControls();
    void FillBtPortList();

    bool SendBtRawLine(const QString& line) { return channel_->SendBtRawLine(line); }
    int ShowBtMessage(const QString& title, const QString& instruction, bool warningIcon,
                      bool withCancel);

    // Handlers
    void FormActivate();
    void FormHide();
    void OpenCloseButtonClick();
    void OpenButton2Click();
    void RefreshButtonClick();
    void GetButtonClick();
    void SetButtonClick();
    void ScanButtonClick();
    void SetDevButtonClick();
    void ResetButtonClick();

    // State
    bool ready() const { return ready_; }
    bool readOk() const { return readOk_; }
    bool activationPending() const { return activationPending_; }
    bool busy() const { return busy_; }
    int portNumber() const { return portNumber_; }
    BtChannel* channel() const { return channel_.get(); }
    SerialPort* serialPort() const { return port_.get(); }
    const BtRemembered& remembered() const { return remembered_; }
    QComboBox* listCombo(BtList list) const;

    // What the window calls outside itself (set by the program's wiring):
    // the main window's full refresh, and the help topic of the window.
    std::function<void()> refreshDeviceList;
    std::function<void()> showHelp;
    // The pause before the first read after opening (the window does not
    // respond meanwhile); tests shorten it.
    int settleDelayMs = 2370;
    // The keys held (Ctrl and Shift at activation); tests replace it.
    static std::function<Qt::KeyboardModifiers()> KeyboardState;

    // Controls
    QFrame* openPanel;
    QLabel* StatusText;
    QPushButton* OpenButton;
    QFrame* portChoicePanel;
    QComboBox* PortsCombo;
    QPushButton* RefreshButton;
    QPushButton* OpenButton2;
    QLabel* StatusBar;
    QFrame* settingsPanel;
    QPushButton* GetButton;
    QLineEdit* NameEdit;
    QComboBox* BaudCombo;
    QComboBox* ParityCombo;
    QComboBox* StopCombo;
    QLabel* FWLabel;
    QPushButton* SetButton;
    QPushButton* ResetButton;
    QLabel* MasterLabel;
    QComboBox* MGainCombo;
    QComboBox* AGainCombo;
    QLabel* SlaveLabel;
    QComboBox* MGainSCombo;
    QComboBox* AGainSCombo;
    QComboBox* PCDiscCombo;
    QFrame* pairPanel;
    QPushButton* ScanButton;
    QComboBox* DeviceCombo;
    QPushButton* SetDevButton;

    // Height of the configuration panel as the window is now sized.
    int configPanelHeight() const;

protected:
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

public Q_SLOTS:
    void reject() override;

private:
    // What the channel reports.
    void listenToChannel();
    void addFoundDevice(const QString& item);
    // BtConfigView
    void setFirmwareVersion(const QString& labelText, bool discoverable) override;
    bool discoverableShown() const override;
    QString nameText() const override;
    void setNameText(const QString& text) override;
    int listIndex(BtList list) const override;
    void setListIndex(BtList list, int index) override;
    QString listText(BtList list) const override;
    QString deviceText() const override;
    void setDeviceText(const QString& text) override;
    void setProgress(int percent) override;

    void buildControls();
    // Runs steps with the window disabled and the wait window showing the
    // message; an exception is shown as "Error!". Returns the steps' result.
    bool busyFrame(const QString& message, bool bringToFront, const std::function<bool()>& steps);
    // Resizes the window so that the configuration panel ends 5 pixels below
    // the control's bottom.
    void fitPanelBelow(QWidget* control);
    int bottomOf(QWidget* control) const;
    void setControlEnabled(QWidget* control, bool on);
    void setPanelsEnabled(bool on);
    static void widenDropDown(QComboBox* combo);

    Platform& platform_;
    std::unique_ptr<SerialPort> port_;
    std::unique_ptr<BtChannel> channel_;
    int portNumber_ = -1;
    bool activationPending_ = false;
    bool readOk_ = false;
    bool ready_ = false;
    bool busy_ = false;
    BtRemembered remembered_;
    QHash<QWidget*, QLabel*> captions_;
    QLabel* PCDiscLabel = nullptr;
};

// The one instance, created at start-up (null before and after).
extern BluetoothWindow* TheBluetoothWindow;

}  // namespace qvn::caldera
