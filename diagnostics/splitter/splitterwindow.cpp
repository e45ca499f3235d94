/*
 * Builds the splitter dialog with two frames side by side, each inside a box. The constructor runs
 * the frames' FormCreate, first frame then second, and the destructor runs their FormDestroy in
 * the same order. The window's width decides whether the second frame is shown, and its height
 * follows the taller frame. Free functions let other code ask whether a name is one of a frame's
 * list texts, load the virtual port kit's library, and start Setwright through the launcher to
 * install or uninstall the drivers.
 */
#include "diagnostics/splitter/splitterwindow.h"

#include <QComboBox>
#include <QFileInfo>
#include <QFrame>
#include <QPushButton>
#include <QScreen>

#include "common/folders.h"
#include "diagnostics/splitter/splitterframe.h"
#include "diagnostics/splitter/splitlogic.h"
#include "platform/bundle.h"
#include "platform/vport/virtualportkit.h"

namespace qvn::caldera {

// Set by the constructor and cleared by the destructor only while it still points to this window;
// without it, UsedByPort1 and UsedByPort2 return false.
SplitterWindow* TheSplitterWindow = nullptr;
bool LauncherWaitFlag = false;

namespace {
// Outer width less the client width of the window.
constexpr int FrameBorder = 13;
// This is the client height with frames 170 px high; fitHeight adds whatever the taller frame has
// beyond that.
constexpr int ClientHeight = 211;
// Right of the last frame shown, as the 728 and 378 px windows have it with
// frames of their least width.
constexpr int RightMarginBoth = 22;
constexpr int RightMarginOne = 25;

void KitDebugPrint(const QString& text)
{
    DebugPrint(text);
}

// Returns false until the frame has its lists, so a frame that is not yet filled claims no names.
bool usedBy(const SplitterFrame* frame, const QString& name)
{
    return frame && frame->VirtualPortsReady && frame->SelectedNames().contains(name);
}

}  // namespace

bool UsedByPort1(const QString& name)
{
    return TheSplitterWindow && usedBy(TheSplitterWindow->firstFrame, name);
}

bool UsedByPort2(const QString& name)
{
    return TheSplitterWindow && usedBy(TheSplitterWindow->secondFrame, name);
}

bool LoadFtVspc(VirtualPortKit* kit)
{
    if (!kit) {
        KitDebugPrint(QStringLiteral("DLL failed to load"));
        return false;
    }
    const QString path = kit->libraryPath();
    KitDebugPrint(QStringLiteral("DLL file: ") + path);
    // A missing file is only traced; load() decides whether the kit is usable.
    if (!QFileInfo::exists(path))
        KitDebugPrint(QStringLiteral("DLL file not found."));
    if (!kit->load()) {
        KitDebugPrint(QStringLiteral("DLL failed to load"));
        return false;
    }
    return true;
}

SplitterWindow::SplitterWindow(Platform& platform, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fkvsplit"));
    setWindowTitle(QStringLiteral("COM port Splitter"));
    setModal(true);
    TheSplitterWindow = this;
    firstFrameBox = new QFrame(this);
    firstFrameBox->setObjectName(QStringLiteral("Shape1"));
    firstFrameBox->setFrameShape(QFrame::Box);
    secondFrameBox = new QFrame(this);
    secondFrameBox->setObjectName(QStringLiteral("Shape2"));
    secondFrameBox->setFrameShape(QFrame::Box);
    // Both frames must exist before FormCreate runs, because the second frame's FormCreate reads
    // the first frame's state.
    firstFrame = new SplitterFrame(*this, 1, platform, this);
    firstFrame->move(20, 20);
    secondFrame = new SplitterFrame(*this, 2, platform, this);
    // The frames keep 33 px between them, however wide their texts make them.
    secondFrame->move(firstFrame->geometry().right() + 1 + 33, 20);
    // The window starts wide; LoadPortSettings, run from FormCreate, may narrow it.
    resize(728 - FrameBorder, ClientHeight);
    setWindowWidth(728);
    fitHeight();
    FormCreate();
}

SplitterWindow::~SplitterWindow()
{
    FormDestroy();
    if (TheSplitterWindow == this)
        TheSplitterWindow = nullptr;
}

void SplitterWindow::FormCreate()
{
    firstFrame->FormCreate();
    secondFrame->FormCreate();
}

void SplitterWindow::FormDestroy()
{
    firstFrame->FormDestroy();
    secondFrame->FormDestroy();
}

void SplitterWindow::FormShow()
{
    raise();
    activateWindow();
}

void SplitterWindow::showEvent(QShowEvent* e)
{
    // Centred on the desktop.
    if (const QScreen* screen = this->screen()) {
        QRect r = frameGeometry();
        r.moveCenter(screen->availableGeometry().center());
        move(r.topLeft());
    }
    QDialog::showEvent(e);
    FormShow();
}

void SplitterWindow::setWindowWidth(int width)
{
    // The narrow window shows the first frame only: the second is hidden,
    // so neither the eye nor the Tab key meets it past the window's edge.
    // Frames wider than their least widths widen the window by as much.
    width_ = width;
    // For example, with width 728 and the second frame's right edge at 700, the window becomes
    // max(715, 723) = 723 wide.
    const bool both = width >= 728;
    secondFrame->setVisible(both);
    secondFrameBox->setVisible(both);
    const SplitterFrame* last = both ? secondFrame : firstFrame;
    const int margin = both ? RightMarginBoth : RightMarginOne;
    resize(std::max(width - FrameBorder, last->geometry().right() + 1 + margin), height());
}

void SplitterWindow::fitHeight()
{
    // Does nothing until both frames exist.
    if (!firstFrame || !secondFrame)
        return;
    const int tallest = std::max(firstFrame->height(), secondFrame->height());
    // Each box surrounds its frame with 4 px to spare on every side.
    firstFrameBox->setGeometry(firstFrame->x() - 4, firstFrame->y() - 4, firstFrame->width() + 8, firstFrame->height() + 8);
    secondFrameBox->setGeometry(secondFrame->x() - 4, secondFrame->y() - 4, secondFrame->width() + 8, secondFrame->height() + 8);
    // For example, a frame with the CW/FSK row at 198 px makes the window 211 + 28 = 239 high.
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
    // The launcher waits only if the flag says so, and the flag is left as it was found.
    const bool wait = LauncherWaitFlag;
    platform.launcher->startProgram(QStringLiteral("setwright.exe"),
                                    {QStringLiteral("UNINSTALL"), QStringLiteral("PORTSPLIT")}, wait);
    LauncherWaitFlag = wait;
}

}  // namespace qvn::caldera
