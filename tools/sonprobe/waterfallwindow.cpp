/*
 * Keeps up to ten waterfall windows in slots of a table, each shown at that slot's grid position.
 * A window routes one channel of a capture through its channel splitter into a 1024-bin spectrum,
 * whose lines reach the view. CreateWaterfall fills the first free slot, and close or destruction
 * frees it again.
 */
#include "tools/sonprobe/waterfallwindow.h"

#include <QCloseEvent>
#include <QVBoxLayout>

#include "tools/sonprobe/timebase.h"

namespace qvn::sonprobe {

// An entry goes back to null when its window is destroyed, so an empty entry marks a free slot.
std::array<QPointer<WaterfallWindow>, 10> WaterfallWindows;

WaterfallWindow::WaterfallWindow(QWidget* parent) : QWidget(parent, Qt::Window), spectrum(1024)
{
    setObjectName(QStringLiteral("Fwaterfall"));
    setWindowTitle(QStringLiteral("Waterfall"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(419, 214);
    view = new WaterfallView(1024, 500, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    // Every spectrum line becomes a new row of the 1024-by-500 view.
    connect(&spectrum, &Spectrum::lineReady, view, &WaterfallView::addLine);
}

WaterfallWindow::~WaterfallWindow()
{
    for (auto& slot : WaterfallWindows)
        if (slot == this) slot = nullptr;
}

void WaterfallWindow::closeEvent(QCloseEvent* event)
{
    // A window clears only a slot that it still holds, and only when its Tag is a valid slot
    // number.
    if (Tag >= 1 && Tag <= kWindowSlots && WaterfallWindows[Tag - 1] == this) WaterfallWindows[Tag - 1] = nullptr;
    // Detaches the splitter from the capture; WA_DeleteOnClose deletes the window afterwards.
    channelSplitter.setInput(nullptr);
    event->accept();
}

WaterfallWindow* CreateWaterfall(AudioCapture* source, int channel, const QString& title, QWidget* owner)
{
    int slot = 0;
    for (int i = 1; i <= kWindowSlots && slot == 0; ++i)
        if (!WaterfallWindows[i - 1]) slot = i;
    // If no slot is free, the function returns null without building a window.
    if (slot == 0) return nullptr;
    auto* w = new WaterfallWindow(owner);
    WaterfallWindows[slot - 1] = w;
    w->Tag = slot;
    w->move(WaterfallSlotPosition(slot));
    w->channelSplitter.setInput(source, channel);
    // The spectrum reads the splitter, so the splitter's input is set first.
    w->spectrum.setInput(&w->channelSplitter, channel);
    w->view->title = title;
    w->show();
    return w;
}

}  // namespace qvn::sonprobe
