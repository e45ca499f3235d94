/*
 * Runs a fixed-size dialog that configures a Bluetooth module over a serial port. It stacks four
 * panels: a status panel, a port picker, a configuration panel and a device pairing panel. The
 * port comes from the platform serial service and is handed to a BtChannel. OpenBtPort must run
 * first; ConnectBtInterface then reads the configuration and enables or disables the controls
 * depending on whether the read succeeded. Each user action runs inside busyFrame, which locks the
 * panels, shows the wait window and calls a Bt* routine with the channel, this window as the view,
 * and the remembered_ state shared between reads and writes. TheBluetoothWindow points at the live
 * instance, and closing is refused while busy_ or the channel is busy.
 */
#include "diagnostics/bluetooth/bluetoothwindow.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWhatsThis>
#include <algorithm>

#include "diagnostics/bluetooth/btcommandwindow.h"
#include "diagnostics/bluetooth/btdebugwindow.h"
#include "diagnostics/bluetooth/waitwindow.h"
#include "diagnostics/settings/calsettings.h"
#include "common/devicemanager.h"
#include "common/folders.h"
#include "platform/widgets/devicecombo.h"
#include "platform/bundle.h"
#include "platform/serial/serialport.h"

namespace qvn::caldera {

// Set by the constructor; the destructor clears it only if it still points at that instance.
BluetoothWindow* TheBluetoothWindow = nullptr;
// Read by FormActivate to decide whether Ctrl or Ctrl+Shift was held. It is a replaceable
// std::function, and FormActivate treats an empty function as no modifiers.
std::function<Qt::KeyboardModifiers()> BluetoothWindow::KeyboardState = [] {
    return QGuiApplication::queryKeyboardModifiers();
};

namespace {

// These fixed panel heights are what configPanelHeight subtracts from the window height, so they
// must match the heights passed to panel() in buildControls.
constexpr int kPanel2Height = 65;
constexpr int kPanel4Height = 84;
constexpr int kPanel3Height = 102;

// Builds a rich-text tooltip: a bold title, the text, and a closing line pointing to F1.
QString hint(const char* title, const QString& text)
{
    return QStringLiteral("<b>%1</b><br>%2<br><br><i>Press F1 for more help.</i>")
        .arg(QLatin1String(title), text);
}

// A bool set for the lifetime of the guard.
class BusyGuard {
public:
    // Keeps the previous value so that nested guards restore the outer state instead of resetting
    // the flag to false.
    explicit BusyGuard(bool& flag) : flag_(flag), was_(flag) { flag_ = true; }
    ~BusyGuard() { flag_ = was_; }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;

private:
    bool& flag_;
    bool was_;
};

}  // namespace

// buildControls must run before listenToChannel, because listenToChannel connects to DeviceCombo,
// which only exists once the controls are built.
BluetoothWindow::BluetoothWindow(Platform& platform, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::WindowContextHelpButtonHint),
      platform_(platform)
{
    setObjectName(QStringLiteral("FBTConfig"));
    setWindowTitle(QStringLiteral("Bluetooth Config"));
    buildControls();

    // FormCreate
    channel_ = std::make_unique<BtChannel>();
    listenToChannel();
    // Without a serial service port_ stays null; OpenBtPort then reports "No serial port service"
    // and ConnectBtInterface returns at once.
    if (platform_.serial) {
        port_ = platform_.serial->create();
        channel_->setPort(port_.get());
    }
    // Makes the first activation or show run FormActivate, which triggers the initial
    // configuration read.
    activationPending_ = true;
    remembered_ = BtRemembered{};
    TheBluetoothWindow = this;
}

BluetoothWindow::~BluetoothWindow()
{
    // FormDestroy: the port is closed before it goes.
    channel_->setPort(nullptr);
    // The channel was detached on the line above, so it no longer points at the port while the
    // port is closed and later destroyed with port_.
    if (port_ && port_->isOpen())
        port_->close();
    // Windows placed over this one are owned elsewhere.
    for (QWidget* w : {static_cast<QWidget*>(TheWaitWindow), static_cast<QWidget*>(TheBtDebugWindow),
                       static_cast<QWidget*>(TheBtCommandWindow)})
        if (w && w->parentWidget() == this)
            w->setParent(nullptr, w->windowFlags());
    // Another window may have replaced the global since this one was built; only this window's own
    // entry is cleared.
    if (TheBluetoothWindow == this)
        TheBluetoothWindow = nullptr;
}

// Lays out the four panels top to bottom in a zero-margin layout. Controls inside the panels are
// placed by absolute geometry, not by layouts.
void BluetoothWindow::buildControls()
{
    setFixedSize(292, 525);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // A height of 0 leaves the panel unfixed. Only the configuration panel uses this, and it is
    // added with stretch 1 so it takes whatever height the others leave.
    auto panel = [this](const char* name, int height) {
        auto* p = new QFrame(this);
        p->setObjectName(QLatin1String(name));
        p->setFrameShape(QFrame::StyledPanel);
        p->setFrameShadow(QFrame::Raised);
        if (height > 0)
            p->setFixedHeight(height);
        return p;
    };
    auto button = [](QWidget* parent, const char* name, const QString& text, QRect r) {
        auto* b = new QPushButton(text, parent);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(r);
        return b;
    };
    // Records the label against its control in captions_, so setControlEnabled greys both
    // together; a null control leaves the label always enabled.
    auto caption = [this](QWidget* parent, const QString& text, int x, int y, QWidget* control) {
        auto* l = new QLabel(text, parent);
        l->move(x, y);
        l->adjustSize();
        if (control)
            captions_.insert(control, l);
        return l;
    };
    auto combo = [](QWidget* parent, const char* name, const QStringList& items, int index, QRect r) {
        auto* c = new QComboBox(parent);
        c->setObjectName(QLatin1String(name));
        c->addItems(items);
        c->setCurrentIndex(index);
        c->setGeometry(r);
        return c;
    };

    // Status panel
    openPanel = panel("AdvPanel2", kPanel2Height);
    // Placeholder text, overwritten by OpenBtPort and CloseBtPort.
    StatusText = new QLabel(QStringLiteral("HELLO"), openPanel);
    StatusText->setObjectName(QStringLiteral("StatusText"));
    StatusText->setTextFormat(Qt::PlainText);
    StatusText->setAlignment(Qt::AlignCenter);
    QFont big = StatusText->font();
    big.setBold(true);
    big.setPointSize(12);
    StatusText->setFont(big);
    StatusText->setGeometry(0, 6, 292, 24);
    OpenButton = button(openPanel, "OpenButton", QStringLiteral("Open"), QRect(96, 34, 100, 25));
    layout->addWidget(openPanel);

    // Port-pick panel
    portChoicePanel = panel("AdvPanel4", kPanel4Height);
    // No control is passed, so this label stays enabled when controls are disabled.
    caption(portChoicePanel, QStringLiteral("Bluetooth Port"), 8, 6, nullptr);
    // The port list shows names of any length: shortened in the middle, so
    // the "(COMn)" at their end stays in view.
    PortsCombo = new qvn::DeviceCombo(portChoicePanel);
    PortsCombo->setObjectName(QStringLiteral("PortsCombo"));
    PortsCombo->setGeometry(8, 24, 182, 24);
    RefreshButton = button(portChoicePanel, "RefreshButton", QStringLiteral("Refresh List"), QRect(196, 6, 88, 25));
    OpenButton2 = button(portChoicePanel, "OpenButton2", QStringLiteral("Open"), QRect(196, 34, 88, 25));
    StatusBar = new QLabel(QStringLiteral("No Serial Port Opened"), portChoicePanel);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setTextFormat(Qt::PlainText);
    StatusBar->setFrameShape(QFrame::Panel);
    StatusBar->setFrameShadow(QFrame::Sunken);
    StatusBar->setGeometry(2, 62, 288, 20);
    // The picker only appears through OpenBtPort, either for "UTIL_PORT_OPEN" or when
    // showMainPanel is false.
    portChoicePanel->hide();
    layout->addWidget(portChoicePanel);

    // Configuration panel
    settingsPanel = panel("AdvPanel1", 0);
    QWidget* p1 = settingsPanel;
    NameEdit = new QLineEdit(p1);
    NameEdit->setObjectName(QStringLiteral("NameEdit"));
    // Caps the friendly name at 25 characters as the user types.
    NameEdit->setMaxLength(25);
    NameEdit->setGeometry(8, 26, 276, 24);
    caption(p1, QStringLiteral("Friendly Name"), 8, 8, NameEdit);

    BaudCombo = combo(p1, "BaudCombo", BtListItems(BtList::Baud), BtListDefault(BtList::Baud),
                      QRect(8, 74, 120, 24));
    caption(p1, QStringLiteral("Baud Rate"), 8, 56, BaudCombo);
    ParityCombo = combo(p1, "ParityCombo", BtListItems(BtList::Parity), BtListDefault(BtList::Parity),
                        QRect(8, 122, 120, 24));
    caption(p1, QStringLiteral("Parity"), 8, 104, ParityCombo);
    StopCombo = combo(p1, "StopCombo", BtListItems(BtList::Stop), BtListDefault(BtList::Stop),
                      QRect(8, 170, 120, 24));
    caption(p1, QStringLiteral("Stop Bits"), 8, 152, StopCombo);

    GetButton = button(p1, "GetButton", QStringLiteral("Read Configuration"), QRect(144, 66, 140, 28));
    SetButton = button(p1, "SetButton", QStringLiteral("Write Configuration"), QRect(144, 100, 140, 28));
    ResetButton = button(p1, "ResetButton", QStringLiteral("Factory Reset"), QRect(144, 134, 140, 28));
    // The three as wide as the widest caption needs (140 px at least), their
    // right edges kept.
    int buttonWidth = 0;
    // Worked example: if the widest sizeHint is 160, each 140-wide button's left edge moves by
    // 140-160 = -20, so the button becomes 160 wide while its right edge stays at 284.
    for (QPushButton* b : {GetButton, SetButton, ResetButton})
        buttonWidth = std::max({buttonWidth, b->width(), b->sizeHint().width()});
    for (QPushButton* b : {GetButton, SetButton, ResetButton})
        b->setGeometry(b->geometry().adjusted(b->width() - buttonWidth, 0, 0, 0));
    // Stays "Version: ?" until setFirmwareVersion runs. FormActivate shows this label only when
    // Ctrl is held.
    FWLabel = new QLabel(QStringLiteral("Version: ?"), p1);
    FWLabel->setObjectName(QStringLiteral("FWLabel"));
    FWLabel->setTextFormat(Qt::PlainText);
    FWLabel->setGeometry(144, 172, 140, 20);

    MasterLabel = new QLabel(QStringLiteral("Headset Gain"), p1);
    MasterLabel->setObjectName(QStringLiteral("MasterLabel"));
    MasterLabel->setGeometry(8, 206, 130, 18);
    SlaveLabel = new QLabel(QStringLiteral("PC/Tablet Gain"), p1);
    SlaveLabel->setObjectName(QStringLiteral("SlaveLabel"));
    SlaveLabel->setGeometry(150, 206, 130, 18);
    QFont bold = MasterLabel->font();
    bold.setBold(true);
    MasterLabel->setFont(bold);
    SlaveLabel->setFont(bold);
    MGainCombo = combo(p1, "MGainCombo", BtListItems(BtList::MGain), BtListDefault(BtList::MGain),
                       QRect(72, 228, 62, 24));
    caption(p1, QStringLiteral("From RIG"), 8, 232, MGainCombo);
    AGainCombo = combo(p1, "AGainCombo", BtListItems(BtList::AGain), BtListDefault(BtList::AGain),
                       QRect(72, 258, 62, 24));
    caption(p1, QStringLiteral("To RIG"), 8, 262, AGainCombo);
    MGainSCombo = combo(p1, "MGainSCombo", BtListItems(BtList::MGainS), BtListDefault(BtList::MGainS),
                        QRect(214, 228, 62, 24));
    caption(p1, QStringLiteral("From RIG"), 150, 232, MGainSCombo);
    AGainSCombo = combo(p1, "AGainSCombo", BtListItems(BtList::AGainS), BtListDefault(BtList::AGainS),
                        QRect(214, 258, 62, 24));
    caption(p1, QStringLiteral("To RIG"), 150, 262, AGainSCombo);
    PCDiscCombo = combo(p1, "PCDiscCombo", BtListItems(BtList::Disc), BtListDefault(BtList::Disc),
                        QRect(170, 292, 80, 24));
    // The label is kept so that setFirmwareVersion can show and hide it together with its combo.
    PCDiscLabel = caption(p1, QStringLiteral("PC Mode Discoverability"), 8, 296, PCDiscCombo);
    // Both stay hidden until setFirmwareVersion is called with discoverable true.
    PCDiscCombo->hide();
    PCDiscLabel->hide();
    layout->addWidget(settingsPanel, 1);

    // Device panel
    pairPanel = panel("AdvPanel3", kPanel3Height);
    ScanButton = button(pairPanel, "ScanButton", QStringLiteral("Device Inquiry Scan"), QRect(8, 6, 276, 28));
    DeviceCombo = new QComboBox(pairPanel);
    DeviceCombo->setObjectName(QStringLiteral("DeviceCombo"));
    // Editable with NoInsert: the user can type a device that is not in the list without adding it
    // as an item. deviceText returns whatever was typed.
    DeviceCombo->setEditable(true);
    DeviceCombo->setInsertPolicy(QComboBox::NoInsert);
    DeviceCombo->setGeometry(56, 40, 228, 24);
    caption(pairPanel, QStringLiteral("Device"), 8, 44, DeviceCombo);
    SetDevButton = button(pairPanel, "SetDevButton", QStringLiteral("Pair Headset"), QRect(8, 70, 276, 28));
    layout->addWidget(pairPanel);

    GetButton->setToolTip(hint("Get Settings",
                               QStringLiteral("Populates the fields with the Linkvaro's current Bluetooth settings. ")));
    SetButton->setToolTip(hint("Set Settings",
                               QStringLiteral("Sets the Linkvaro's Bluetooth settings to the currently selected items.")));
    ResetButton->setToolTip(hint("Reset Settings",
                                 QStringLiteral("Resets the Linkvaro's Bluetooth settings back to default.")));
    ScanButton->setToolTip(hint("Perform Inquiry",
                                QStringLiteral("Tells the Linkvaro to scan for Bluetooth devices.<br>"
                                               "Available devices are added to the Device box.")));

    // These tooltips close after 3 seconds.
    for (QPushButton* b : {GetButton, SetButton, ResetButton, ScanButton})
        b->setToolTipDuration(3000);

    connect(OpenButton, &QPushButton::clicked, this, &BluetoothWindow::OpenCloseButtonClick);
    connect(OpenButton2, &QPushButton::clicked, this, &BluetoothWindow::OpenButton2Click);
    connect(RefreshButton, &QPushButton::clicked, this, &BluetoothWindow::RefreshButtonClick);
    connect(GetButton, &QPushButton::clicked, this, &BluetoothWindow::GetButtonClick);
    connect(SetButton, &QPushButton::clicked, this, &BluetoothWindow::SetButtonClick);
    connect(ScanButton, &QPushButton::clicked, this, &BluetoothWindow::ScanButtonClick);
    connect(SetDevButton, &QPushButton::clicked, this, &BluetoothWindow::SetDevButtonClick);
    connect(ResetButton, &QPushButton::clicked, this, &BluetoothWindow::ResetButtonClick);

    // Every label and configuration control starts disabled.
    for (QWidget* w : {static_cast<QWidget*>(GetButton), static_cast<QWidget*>(NameEdit),
                       static_cast<QWidget*>(BaudCombo), static_cast<QWidget*>(ParityCombo),
                       static_cast<QWidget*>(StopCombo), static_cast<QWidget*>(FWLabel),
                       static_cast<QWidget*>(SetButton), static_cast<QWidget*>(ResetButton),
                       static_cast<QWidget*>(MasterLabel), static_cast<QWidget*>(MGainCombo),
                       static_cast<QWidget*>(AGainCombo), static_cast<QWidget*>(SlaveLabel),
                       static_cast<QWidget*>(MGainSCombo), static_cast<QWidget*>(AGainSCombo),
                       static_cast<QWidget*>(PCDiscCombo), static_cast<QWidget*>(ScanButton),
                       static_cast<QWidget*>(DeviceCombo), static_cast<QWidget*>(SetDevButton)})
        setControlEnabled(w, false);
}

// Works on whole panels, so each control's own enabled state survives. Re-enabling a panel brings
// its children back to their previous state, not to all-enabled.
void BluetoothWindow::setPanelsEnabled(bool on)
{
    for (QWidget* p : {settingsPanel, openPanel, pairPanel, portChoicePanel})
        p->setEnabled(on);
}

// Also toggles the caption registered for the control, if any.
void BluetoothWindow::setControlEnabled(QWidget* control, bool on)
{
    control->setEnabled(on);
    if (QLabel* l = captions_.value(control))
        l->setEnabled(on);
}

// Maps each BtList value to its combo; listIndex, setListIndex and listText all go through this
// lookup.
QComboBox* BluetoothWindow::listCombo(BtList list) const
{
    switch (list) {
    case BtList::MGain: return MGainCombo;
    case BtList::AGain: return AGainCombo;
    case BtList::MGainS: return MGainSCombo;
    case BtList::AGainS: return AGainSCombo;
    case BtList::Baud: return BaudCombo;
    case BtList::Parity: return ParityCombo;
    case BtList::Stop: return StopCombo;
    case BtList::Disc: return PCDiscCombo;
    }
    return nullptr;
}

// Worked example: with the status panel shown, the picker hidden and a window height of 525, the
// result is 525 - 65 - 102 = 358.
int BluetoothWindow::configPanelHeight() const
{
    int top = 0;
    if (!openPanel->isHidden())
        top += kPanel2Height;
    if (!portChoicePanel->isHidden())
        top += kPanel4Height;
    return height() - top - kPanel3Height;
}

int BluetoothWindow::bottomOf(QWidget* control) const
{
    // geometry().bottom() is the last pixel row (y + height - 1), so adding 1 gives the first row
    // below. For AGainCombo at y 258, height 24, that is 282.
    return control->geometry().bottom() + 1;
}

void BluetoothWindow::fitPanelBelow(QWidget* control)
{
    // Worked example: the window is 525 high and the status panel is shown, so the config panel is
    // 358. AGainCombo needs 282 + 5 = 287, so delta = 287 - 358 = -71 and the window shrinks to
    // 454. After that, configPanelHeight gives 454 - 65 - 102 = 287.
    const int delta = bottomOf(control) + 5 - configPanelHeight();
    if (delta != 0)
        setFixedHeight(height() + delta);
}

void BluetoothWindow::widenDropDown(QComboBox* combo)
{
    // Only the popup list is widened to fit the longest item; the combo itself keeps its width.
    const int widest = qvn::widestItemWidth(combo);
    if (widest > combo->width())
        combo->view()->setMinimumWidth(widest);
}

// ---- messages and the channel's reports -------------------------------------

int BluetoothWindow::ShowBtMessage(const QString& title, const QString& instruction, bool warningIcon,
                              bool withCancel)
{
    // Chooses OK or OK/Cancel buttons and a warning or error icon. ResetButtonClick compares the
    // returned value with id::Ok.
    const unsigned flags = (withCancel ? mb::OkCancel : mb::Ok) |
                           (warningIcon ? mb::IconWarning : mb::IconError);
    return platform_.dialogs->messageBox(this, instruction, title, flags);
}

void BluetoothWindow::listenToChannel()
{
    BtChannel* channel = channel_.get();
    connect(channel, &BtChannel::traced, this, [](const QString& line) { BtDebugLog(line); });
    connect(channel, &BtChannel::failed, this, [this](const QString& title, const QString& instruction) {
        ShowBtMessage(title, instruction, false, false);
    });
    // Each inquiry starts with an empty device list.
    connect(channel, &BtChannel::inquiryStarted, DeviceCombo, &QComboBox::clear);
    connect(channel, &BtChannel::deviceFound, this, &BluetoothWindow::addFoundDevice);
    // Inquiry progress goes straight to the wait window that busyFrame shows around the scan.
    connect(channel, &BtChannel::inquiryProgress, this,
            [](int position) { SetWaitProgress(TheWaitWindow, position); });
}

void BluetoothWindow::addFoundDevice(const QString& item)
{
    // Adding to an empty editable list must not fill in its text.
    const QString text = DeviceCombo->currentText();
    DeviceCombo->addItem(item);
    // Restores the text saved before the add, so the user's typed entry is kept.
    DeviceCombo->setEditText(text);
}

// ---- configuration view ----------------------------------------------------

void BluetoothWindow::setFirmwareVersion(const QString& labelText, bool discoverable)
{
    // The window grows only when the discoverability row does not fit, and shrinks only when the
    // panel is taller than needed without that row.
    FWLabel->setText(labelText);
    PCDiscCombo->setVisible(discoverable);
    PCDiscLabel->setVisible(discoverable);
    if (discoverable) {
        if (configPanelHeight() < bottomOf(PCDiscCombo) + 5)
            fitPanelBelow(PCDiscCombo);
    } else if (configPanelHeight() > bottomOf(AGainCombo) + 5) {
        fitPanelBelow(AGainCombo);
    }
}

bool BluetoothWindow::discoverableShown() const
{
    // Uses isHidden rather than isVisible, so the answer is still correct while the whole window
    // is hidden.
    return !PCDiscCombo->isHidden();
}

QString BluetoothWindow::nameText() const
{
    return NameEdit->text();
}

void BluetoothWindow::setNameText(const QString& text)
{
    NameEdit->setText(text);
}

int BluetoothWindow::listIndex(BtList list) const
{
    return listCombo(list)->currentIndex();
}

void BluetoothWindow::setListIndex(BtList list, int index)
{
    QComboBox* c = listCombo(list);
    // An out-of-range index clears the selection instead of keeping the old one. For example, with
    // 4 items, index 7 gives -1.
    c->setCurrentIndex(index >= 0 && index < c->count() ? index : -1);
}

QString BluetoothWindow::listText(BtList list) const
{
    return listCombo(list)->currentText();
}

QString BluetoothWindow::deviceText() const
{
    return DeviceCombo->currentText();
}

void BluetoothWindow::setDeviceText(const QString& text)
{
    DeviceCombo->setEditText(text);
}

void BluetoothWindow::setProgress(int percent)
{
    // Forwards to the wait window that busyFrame shows while a routine runs.
    SetWaitProgress(TheWaitWindow, percent);
}

// ---- port ------------------------------------------------------------------

bool BluetoothWindow::OpenBtPort(const QString& portText, bool armRead, bool showMainPanel)
{
    // Branches on portText. Text containing "COM" opens that port; text starting with
    // "UTIL_PORT_OPEN" shows the port picker; anything else is reported as an error. Returns true
    // after a successful open or after showing the picker.
    bool result = false;
    if (portText.contains(QLatin1String("COM"))) {
        const std::optional<int> number = BtPortNumber(portText);
        // Returns before the fitPanelBelow call at the end, so the window height is left as it
        // was.
        if (!number) {
            ShowBtMessage(QStringLiteral("COMError"), QStringLiteral("No port number specified!"), false,
                          false);
            return false;
        }
        portNumber_ = *number;
        // Reopening closes any port already open first.
        if (port_ && port_->isOpen())
            port_->close();
        const QString com = QStringLiteral("COM%1").arg(portNumber_);
        QString error;
        if (!port_) {
            error = QStringLiteral("No serial port service");
        } else {
            // The line is always set to 9600 baud, 8 data bits, no parity and one stop bit before
            // opening, whatever BaudCombo, ParityCombo or StopCombo show.
            port_->setLineSettings(LineSettings{9600, 8, Parity::None, StopBits::One});
            if (!port_->open(com))
                error = port_->errorString();
        }
        if (!error.isEmpty()) {
            ShowBtMessage(QStringLiteral("COMError"), error, false, false);
        } else {
            result = true;
            // With armRead, the next activation runs FormActivate and reads the configuration
            // again.
            if (armRead)
                activationPending_ = true;
            BtDebugLog(QStringLiteral("OPEN:\t") + com);
            OpenButton->setText(QStringLiteral("Close ") + com);
            OpenButton2->setText(QStringLiteral("Close"));
            StatusText->setText(com + QStringLiteral(" Opened"));
            StatusBar->setText(com + QStringLiteral(" Opened"));
            // showMainPanel decides which of the status panel and the picker stays visible after
            // the open.
            openPanel->setVisible(showMainPanel);
            portChoicePanel->setVisible(!showMainPanel);
        }
    } else if (portText.startsWith(QLatin1String("UTIL_PORT_OPEN"))) {
        FillBtPortList();
        openPanel->hide();
        portChoicePanel->show();
        // -1 tells ConnectBtInterface there is no port to read, so it returns without touching the
        // controls.
        portNumber_ = -1;
        // Unlike the COM branch, this branch can also clear a pending activation.
        activationPending_ = armRead;
        result = true;
    } else {
        ShowBtMessage(QStringLiteral("COMError"), QStringLiteral("No port specified!"), false, false);
    }
    // The discoverability row stays hidden until a read shows it.
    fitPanelBelow(AGainCombo);
    return result;
}

void BluetoothWindow::CloseBtPort()
{
    // Updates the labels even when no port was open. Panel visibility and control states are left
    // alone; callers follow this with ConnectBtInterface.
    if (port_ && port_->isOpen())
        port_->close();
    const QString com = QStringLiteral("COM%1").arg(portNumber_);
    BtDebugLog(QStringLiteral("CLOSE:\t") + com);
    OpenButton->setText(QStringLiteral("Open ") + com);
    OpenButton2->setText(QStringLiteral("Open"));
    StatusText->setText(com + QStringLiteral(" Closed"));
    StatusBar->setText(QStringLiteral("No port opened"));
}

void BluetoothWindow::ConnectBtInterface()
{
    // No read happens without a serial service or while the picker has no chosen port.
    if (!port_ || portNumber_ == -1)
        return;
    if (port_->isOpen()) {
        // Lets queued events run before the settle delay and the read.
        QCoreApplication::processEvents();
        if (settleDelayMs > 0)
            QThread::msleep(ulong(settleDelayMs));
        // What ran above (a second click on "Close", the window closed, the
        // port lost) may have closed the port: then there is nothing to read.
        if (!port_->isOpen()) {
            DisableBtControls();
            return;
        }
        // Cleared so that a success left over from an earlier read cannot count; GetButtonClick
        // sets it again.
        readOk_ = false;
        GetButtonClick();
        if (readOk_) {
            EnableBtControls();
        } else {
            CloseBtPort();
            // CloseBtPort has just closed the port, so this call takes the else branch and
            // disables the controls; the recursion goes only one level deep.
            ConnectBtInterface();
        }
    } else {
        DisableBtControls();
    }
}

namespace {
// One list shared by EnableBtControls and DisableBtControls so both toggle the same set.
// PortsCombo and RefreshButton are left out and always set the opposite way.
QList<QWidget*> configControls(BluetoothWindow& w)
{
    return {w.ScanButton,  w.MGainCombo, w.AGainCombo,  w.MGainSCombo, w.AGainSCombo,
            w.BaudCombo,   w.ParityCombo, w.StopCombo,  w.SetButton,   w.GetButton,
            w.ResetButton, w.NameEdit,   w.FWLabel,     w.MasterLabel, w.SlaveLabel,
            w.PCDiscCombo, w.DeviceCombo, w.SetDevButton};
}
}  // namespace

void BluetoothWindow::EnableBtControls()
{
    for (QWidget* c : configControls(*this))
        setControlEnabled(c, true);
    // While a configuration read has succeeded, the port picker is locked.
    PortsCombo->setEnabled(false);
    RefreshButton->setEnabled(false);
    ready_ = true;
}

void BluetoothWindow::DisableBtControls()
{
    for (QWidget* c : configControls(*this))
        setControlEnabled(c, false);
    PortsCombo->setEnabled(true);
    RefreshButton->setEnabled(true);
    ready_ = false;
}

void BluetoothWindow::FillBtPortList()
{
    // PortsCombo is disabled only by EnableBtControls, so the list is never rebuilt while a
    // connection is ready.
    if (!PortsCombo->isEnabled())
        return;
    const QString current = PortsCombo->currentText();
    PortsCombo->clear();
    // Only the entries of the last scan: the slots past the count still hold
    // devices that an earlier, longer scan found and that may be gone.
    for (int i = 1; i <= std::min(DeviceCount, MaxDeviceTable); ++i) {
        // Slots are read from 1 to the count, capped at MaxDeviceTable; slot 0 is never read. For
        // example, a count of 3 reads slots 1, 2 and 3.
        const DeviceTableEntry& e = DeviceTable[size_t(i)];
        // The match on "COM" ignores case. Entries are shown as "Name (Port)".
        if (e.Port.toUpper().contains(QLatin1String("COM")))
            PortsCombo->addItem(e.Name + QStringLiteral(" (") + e.Port + QLatin1Char(')'));
    }
    const int again = PortsCombo->findText(current);
    // Keeps the earlier choice if it is still listed; otherwise selects the first entry, or
    // nothing if the list is empty.
    PortsCombo->setCurrentIndex(again >= 0 ? again : (PortsCombo->count() > 0 ? 0 : -1));
    widenDropDown(PortsCombo);
}

// ---- handlers --------------------------------------------------------------

void BluetoothWindow::FormActivate()
{
    if (!activationPending_)
        return;
    // The flag is cleared before the work, so when both showEvent and WindowActivate queue this
    // call, only the first one acts.
    activationPending_ = false;
    const Qt::KeyboardModifiers keys = KeyboardState ? KeyboardState() : Qt::NoModifier;
    // The firmware label appears only when Ctrl is held at activation.
    FWLabel->setVisible(keys.testFlag(Qt::ControlModifier));
    // Ctrl+Shift additionally opens the command window's blast view, if that window exists.
    if (keys.testFlag(Qt::ControlModifier) && keys.testFlag(Qt::ShiftModifier) && TheBtCommandWindow)
        TheBtCommandWindow->ShowBlastWindow();
    ConnectBtInterface();
}

void BluetoothWindow::FormHide()
{
    // Closes the port; ConnectBtInterface then finds it closed and disables the controls.
    CloseBtPort();
    ConnectBtInterface();
}

void BluetoothWindow::OpenCloseButtonClick()
{
    // The button's own text decides the action: "Open COMn" reopens the port in portNumber_ with
    // the status panel shown.
    if (OpenButton->text().startsWith(QLatin1String("Open")))
        OpenBtPort(QStringLiteral("COM%1").arg(portNumber_), false, true);
    else
        CloseBtPort();
    ConnectBtInterface();
}

void BluetoothWindow::OpenButton2Click()
{
    if (OpenButton2->text().startsWith(QLatin1String("Open"))) {
        // A missing value means no port could be picked; an empty one means no number was found.
        // Either way the method returns without opening anything.
        const std::optional<QString> number = BtPickedPortNumber(PortsCombo->currentText());
        if (!number) {
            ShowBtMessage(QStringLiteral("COMError"), QStringLiteral("No port specified!"), false, false);
            return;
        }
        if (number->isEmpty()) {
            ShowBtMessage(QStringLiteral("COMError"), QStringLiteral("No port number specified!"), false,
                          false);
            return;
        }
        OpenBtPort(QStringLiteral("COM") + *number, false, false);
        ConnectBtInterface();
    } else {
        CloseBtPort();
        ConnectBtInterface();
    }
}

void BluetoothWindow::RefreshButtonClick()
{
    // refreshDeviceList is an optional hook. The list is rebuilt from DeviceTable whether or not
    // the hook is set.
    if (refreshDeviceList)
        refreshDeviceList();
    FillBtPortList();
}

bool BluetoothWindow::busyFrame(const QString& message, bool bringToFront,
                           const std::function<bool()>& steps)
{
    // busy_ stays true for the whole frame, so closeEvent and reject refuse to close the window;
    // the guard restores the flag on every return path.
    BusyGuard guard(busy_);
    // The window's own controls are disabled; the windows it opened over
    // itself (raw commands, debug log) stay usable.
    setPanelsEnabled(false);
    if (TheWaitWindow) {
        // Centers the wait window over this window's frame. For example, a 292x525 frame at
        // (100,50) with a 200x100 wait window gives left 146 and top 262.
        const QRect own = frameGeometry();
        const int top = own.top() + (own.height() - TheWaitWindow->height()) / 2;
        const int left = own.left() + (own.width() - TheWaitWindow->width()) / 2;
        TheWaitWindow->move(left, top);
    }
    ShowWaitWindow(TheWaitWindow, message, true);
    bool ok = false;
    // A std::exception thrown by the step is shown as an error message and counts as a failure.
    try {
        ok = steps();
    } catch (const std::exception& e) {
        ShowBtMessage(QStringLiteral("Error!"), QString::fromUtf8(e.what()), false, false);
        ok = false;
    }
    if (TheWaitWindow)
        TheWaitWindow->hide();
    setPanelsEnabled(true);
    // Only the factory reset passes false here; its follow-up read calls busyFrame again with
    // true.
    if (bringToFront) {
        raise();
        activateWindow();
    }
    return ok;
}

void BluetoothWindow::GetButtonClick()
{
    // The result is stored in readOk_, which ConnectBtInterface checks after calling this method.
    const bool ok = busyFrame(QStringLiteral("Reading Configuration... <br>Please wait"), true, [this] {
        // remembered_ is shared with BtWriteConfiguration.
        return BtReadConfiguration(*channel_, *this, remembered_);
    });
    readOk_ = ok;
}

void BluetoothWindow::SetButtonClick()
{
    busyFrame(QStringLiteral("Writing Configuration... <br>Please wait"), true,
              [this] { return BtWriteConfiguration(*channel_, *this, remembered_); });
}

void BluetoothWindow::ScanButtonClick()
{
    // Device entries arrive through the inquiryStarted and deviceFound connections. Afterwards, if
    // any device was found, the first one is selected and the pairing controls are enabled. The
    // step always reports success.
    busyFrame(QStringLiteral("Scanning Devices.... <br>This may take some time"), true, [this] {
        channel_->SendBtCommand(btcmd::Inquiry, false, 0, QString());
        if (DeviceCombo->count() > 0) {
            DeviceCombo->setCurrentIndex(0);
            setControlEnabled(SetDevButton, true);
            setControlEnabled(DeviceCombo, true);
            widenDropDown(DeviceCombo);
        }
        return true;
    });
}

void BluetoothWindow::SetDevButtonClick()
{
    busyFrame(QStringLiteral("Setting Device... <br>Please wait"), true,
              [this] { return BtPairHeadset(*channel_, *this); });
}

void BluetoothWindow::ResetButtonClick()
{
    // Any answer other than OK cancels the reset.
    if (ShowBtMessage(QStringLiteral("Factory Reset"),
                      QStringLiteral("This will reset all settings to factory defaults. Continue?"), true,
                      true) != id::Ok)
        return;
    // The PIN is read from the ini file in the maker data folder before the busy frame starts.
    const QString pin = BtModulePin(GetMakerDataFolder() + QLatin1String(kExecutableIniName));
    const bool ok = busyFrame(QStringLiteral("Resetting Configuration... <br>This may take some time"),
                              false, [this, &pin] { return BtFactoryReset(*channel_, *this, pin); });
    // After a successful reset, the configuration is read again so the fields show the module's
    // new settings.
    if (ok)
        GetButtonClick();
}

// ---- window events ---------------------------------------------------------

bool BluetoothWindow::event(QEvent* e)
{
    // WindowActivate queues FormActivate with a zero-delay timer, so it runs after this event has
    // been handled. The title bar's help request is taken over here instead of entering What's
    // This mode.
    switch (e->type()) {
    case QEvent::WindowActivate:
        if (activationPending_)
            QTimer::singleShot(0, this, &BluetoothWindow::FormActivate);
        break;
    case QEvent::EnterWhatsThisMode:
        // The title bar's help button opens the window's help topic.
        QWhatsThis::leaveWhatsThisMode();
        if (showHelp)
            showHelp();
        return true;
    default:
        break;
    }
    return QDialog::event(e);
}

void BluetoothWindow::showEvent(QShowEvent* e)
{
    // The queued call is harmless if activation also queues one, because FormActivate clears
    // activationPending_ on its first run.
    QDialog::showEvent(e);
    // Activation may not come where no window manager gives focus.
    if (activationPending_)
        QTimer::singleShot(0, this, &BluetoothWindow::FormActivate);
}

void BluetoothWindow::hideEvent(QHideEvent* e)
{
    QDialog::hideEvent(e);
    // Only spontaneous hides keep the port open; hides the program requests run FormHide and close
    // it.
    if (!e->spontaneous())
        FormHide();
}

void BluetoothWindow::closeEvent(QCloseEvent* e)
{
    // The close is ignored while a frame is running or the channel reports busy.
    if (busy_ || channel_->busy()) {
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

void BluetoothWindow::reject()
{
    // Escape and other dialog rejects are ignored under the same busy conditions as closeEvent.
    if (busy_ || channel_->busy())
        return;
    QDialog::reject();
}

void BluetoothWindow::keyPressEvent(QKeyEvent* e)
{
    // F1 is consumed even when no help hook is set.
    if (e->key() == Qt::Key_F1) {
        if (showHelp)
            showHelp();
        return;
    }
    QDialog::keyPressEvent(e);
}

}  // namespace qvn::caldera
