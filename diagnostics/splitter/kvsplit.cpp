/*
 * Builds the modal "COM port Splitter" dialog, which holds two splitter frames side by side, with
 * tags 1 and 2, each framed by a box sized to it. The global fkvsplit points at the live dialog,
 * so UsedByPort1 and UsedByPort2 can ask either frame whether a port name is among its selections.
 * Construction lays out the frames, fits the height and then calls each frame's FormCreate.
 * Destruction calls their FormDestroy first. Free helpers load the virtual port kit and run
 * setwright.exe to install or remove the splitter drivers.
 */
#include "diagnostics/splitter/kvsplit.h"

#include <QComboBox>
#include <QFileInfo>
#include <QFrame>
#include <QPushButton>
#include <QScreen>

#include "common/zrfiles.h"
#include "diagnostics/splitter/lvsplit.h"
#include "diagnostics/splitter/splitlogic.h"
#include "platform/bundle.h"
#include "platform/vport/virtualportkit.h"

namespace qvn::caldera {

// Set by the constructor and cleared by the destructor only while it still points at that dialog;
// null while no dialog exists.
Tfkvsplit* fkvsplit = nullptr;
// UninstallSplitterDrivers waits for setwright.exe only while this is true, and
// InstallSplitterDrivers sets it.
bool LauncherWaitFlag = false;

namespace {
// Outer width less the client width of the window.
constexpr int FrameBorder = 13;
// Client height when the taller frame is 170 pixels high; fitHeight adds the excess, e.g. a
// 200-pixel frame gives 211 + 30 = 241.
constexpr int ClientHeight = 211;

void KitDebugPrint(const QString& text)
{
    DebugPrint(text);
}

// False for a null frame or one whose virtual ports are not ready, whatever it has selected.
bool usedBy(const TfLVSplit* frame, const QString& name)
{
    return frame && frame->VirtualPortsReady && frame->SelectedNames().contains(name);
}

}  // namespace

bool UsedByPort1(const QString& name)
{
    return fkvsplit && usedBy(fkvsplit->port1, name);
}

bool UsedByPort2(const QString& name)
{
    return fkvsplit && usedBy(fkvsplit->port2, name);
}

// A missing library file is only logged; the load is still tried, and its result alone decides the
// return value.
bool LoadFtVspc(VirtualPortKit* kit)
{
    if (!kit) {
        KitDebugPrint(QStringLiteral("DLL failed to load"));
        return false;
    }
    const QString path = kit->libraryPath();
    KitDebugPrint(QStringLiteral("DLL file: ") + path);
    if (!QFileInfo::exists(path))
        KitDebugPrint(QStringLiteral("DLL file not found."));
    if (!kit->load()) {
        KitDebugPrint(QStringLiteral("DLL failed to load"));
        return false;
    }
    return true;
}

Tfkvsplit::Tfkvsplit(Platform& platform, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fkvsplit"));
    setWindowTitle(QStringLiteral("COM port Splitter"));
    setModal(true);
    fkvsplit = this;
    Shape1 = new QFrame(this);
    Shape1->setObjectName(QStringLiteral("Shape1"));
    Shape1->setFrameShape(QFrame::Box);
    Shape2 = new QFrame(this);
    Shape2->setObjectName(QStringLiteral("Shape2"));
    Shape2->setFrameShape(QFrame::Box);
    // Both frames must exist before fitHeight, which returns early without them.
    port1 = new TfLVSplit(*this, 1, platform, this);
    port1->move(20, 20);
    port2 = new TfLVSplit(*this, 2, platform, this);
    port2->move(373, 20);
    // 728 is the outer width, so the client area is 728 - 13 = 715 pixels.
    resize(728 - FrameBorder, ClientHeight);
    fitHeight();
    FormCreate();
}

// The frames are told to tear down here, while they still exist as child widgets.
Tfkvsplit::~Tfkvsplit()
{
    FormDestroy();
    if (fkvsplit == this)
        fkvsplit = nullptr;
}

void Tfkvsplit::FormCreate()
{
    port1->FormCreate();
    port2->FormCreate();
}

void Tfkvsplit::FormDestroy()
{
    port1->FormDestroy();
    port2->FormDestroy();
}

void Tfkvsplit::FormShow()
{
    raise();
    activateWindow();
}

void Tfkvsplit::showEvent(QShowEvent* e)
{
    // Centred on the desktop.
    if (const QScreen* screen = this->screen()) {
        // Centring happens before the base show event, so the dialog appears already in place.
        QRect r = frameGeometry();
        r.moveCenter(screen->availableGeometry().center());
        move(r.topLeft());
    }
    QDialog::showEvent(e);
    FormShow();
}

// width is the outer width; it is stored as given and the client gets 13 pixels less.
void Tfkvsplit::setWindowWidth(int width)
{
    width_ = width;
    resize(width - FrameBorder, height());
}

void Tfkvsplit::fitHeight()
{
    if (!port1 || !port2)
        return;
    const int tallest = std::max(port1->height(), port2->height());
    // Each box reaches 4 pixels beyond its frame on every side.
    Shape1->setGeometry(port1->x() - 4, port1->y() - 4, port1->width() + 8, port1->height() + 8);
    Shape2->setGeometry(port2->x() - 4, port2->y() - 4, port2->width() + 8, port2->height() + 8);
    resize(width(), ClientHeight + (tallest - 170));
}

void InstallSplitterDrivers(Platform& platform)
{
    LauncherWaitFlag = true;
    // Blocks until Setwright ends.
    platform.launcher->startProgram(QStringLiteral("setwright.exe"),
                                    {QStringLiteral("INSTALL"), QStringLiteral("PORTSPLIT")}, true);
    LauncherWaitFlag = true;
}

void UninstallSplitterDrivers(Platform& platform)
{
    const bool wait = LauncherWaitFlag;
    platform.launcher->startProgram(QStringLiteral("setwright.exe"),
                                    {QStringLiteral("UNINSTALL"), QStringLiteral("PORTSPLIT")}, wait);
    LauncherWaitFlag = wait;
}

}  // namespace qvn::caldera
