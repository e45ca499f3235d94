/*
 * Keeps up to ten waterfall windows in a table of slots. CreateWaterfall takes the first empty
 * slot and places the window on the grid. It feeds one channel of a capture through a channel
 * splitter into a 1024-bin spectrum, whose lines the view draws. Closing or destroying a window
 * empties its slot for reuse.
 */
#include "tools/sonprobe/waterfallu.h"

#include <QCloseEvent>
#include <QVBoxLayout>

#include "tools/sonprobe/timebase.h"

namespace qvn::sonprobe {

// QPointer entries turn null by themselves once their window is deleted.
std::array<QPointer<TFwaterfall>, 10> WaterfallWindows;

TFwaterfall::TFwaterfall(QWidget* parent) : QWidget(parent, Qt::Window), ALSpectrum1(1024)
{
    setObjectName(QStringLiteral("Fwaterfall"));
    setWindowTitle(QStringLiteral("Waterfall"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(419, 214);
    SLWaterfall1 = new WaterfallView(1024, 500, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(SLWaterfall1);
    // The view holds 1024 bins by 500 lines and gets each line the spectrum makes.
    connect(&ALSpectrum1, &Spectrum::lineReady, SLWaterfall1, &WaterfallView::addLine);
}

TFwaterfall::~TFwaterfall()
{
    for (auto& slot : WaterfallWindows)
        if (slot == this) slot = nullptr;
}

void TFwaterfall::closeEvent(QCloseEvent* event)
{
    // The range and owner checks keep a window from clearing a slot that it does not hold.
    if (Tag >= 1 && Tag <= kWindowSlots && WaterfallWindows[Tag - 1] == this) WaterfallWindows[Tag - 1] = nullptr;
    // The splitter leaves its capture before the window, which is deleted on close, goes away.
    ALChannelSplitter1.setInput(nullptr);
    event->accept();
}

TFwaterfall* CreateWaterfall(AudioCapture* source, int channel, const QString& title, QWidget* owner)
{
    int slot = 0;
    for (int i = 1; i <= kWindowSlots && slot == 0; ++i)
        if (!WaterfallWindows[i - 1]) slot = i;
    // When all ten slots are taken, no window is made.
    if (slot == 0) return nullptr;
    auto* w = new TFwaterfall(owner);
    WaterfallWindows[slot - 1] = w;
    w->Tag = slot;
    w->move(WaterfallSlotPosition(slot));
    w->ALChannelSplitter1.setInput(source, channel);
    // The splitter gets its source first, and the spectrum then reads from the splitter.
    w->ALSpectrum1.setInput(&w->ALChannelSplitter1, channel);
    w->SLWaterfall1->title = title;
    w->show();
    return w;
}

}  // namespace qvn::sonprobe
