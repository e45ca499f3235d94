/*
 * Scope windows that each show one channel of a capture, kept in the numbered slots of the global
 * ScopeWindows array. CreateScope takes the first free slot, places the window by its slot, feeds
 * the capture through the window's channel splitter and starts at 1 ms per division. The zoom
 * buttons read the ms per division back from the axis and set the next step, which also resizes
 * the capture's buffer. Closing frees the slot and detaches the splitter.
 */
#include "tools/sonprobe/scopeu.h"

#include <QCloseEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "tools/sonprobe/timebase.h"

namespace qvn::sonprobe {

// QPointer entries turn null by themselves once their window is deleted, so a null entry marks a
// free slot however the window went.
std::array<QPointer<TFscope>, 10> ScopeWindows;

TFscope::TFscope(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("Fscope"));
    setWindowTitle(QStringLiteral("Scope"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(419, 214);
    SLScope1 = new ScopeView(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(SLScope1);

    // The zoom buttons set the time base; the display never zooms itself.
    zoomInButton = new QToolButton(SLScope1);
    zoomOutButton = new QToolButton(SLScope1);
    zoomInButton->setText(QStringLiteral("+"));
    zoomOutButton->setText(QStringLiteral("-"));
    zoomInButton->setIcon(QIcon::fromTheme(QStringLiteral("zoom-in")));
    zoomOutButton->setIcon(QIcon::fromTheme(QStringLiteral("zoom-out")));
    zoomInButton->setToolTip(QStringLiteral("Zoom In"));
    zoomOutButton->setToolTip(QStringLiteral("Zoom Out"));
    connect(zoomInButton, &QToolButton::clicked, this, &TFscope::SLScope1XAxisToolBarButtonsZoomInClick);
    connect(zoomOutButton, &QToolButton::clicked, this, &TFscope::SLScope1XAxisToolBarButtonsZoomOutClick);

    // Blocks tagged with any channel other than the one CreateScope set are ignored.
    connect(&ALChannelSplitter1, &ChannelSplitter::blockReady, this, [this](int ch, const AudioBlock& block) {
        if (ch != channel) return;
        // Samples in 16-bit units shown in mV (1 mV = 10 units, as the generators count).
        SLScope1->setTrace(block.samples, kSampleFullScale / 10.0);
    });
}

TFscope::~TFscope()
{
    // Covers a window destroyed without a close event, such as along with its owner.
    for (auto& slot : ScopeWindows)
        if (slot == this) slot = nullptr;
}

void TFscope::closeEvent(QCloseEvent* event)
{
    // The slot is free at once; the window itself is freed once its close has
    // completed (delete on close).
    if (Tag >= 1 && Tag <= kWindowSlots && ScopeWindows[Tag - 1] == this) ScopeWindows[Tag - 1] = nullptr;
    // Detaching the splitter keeps further blocks from reaching the trace while deletion is still
    // pending.
    ALChannelSplitter1.setInput(nullptr);
    event->accept();
}

void TFscope::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The tool bar sits in the top right corner, clear of title and axis.
    zoomOutButton->setGeometry(width() - 24, 2, 22, 20);
    zoomInButton->setGeometry(width() - 48, 2, 22, 20);
}

void TFscope::SLScope1XAxisToolBarButtonsZoomInClick()
{
    SetScopeTimeBase(*this, ZoomInStep(GetScopeMsPerDiv(*this)));
}

void TFscope::SLScope1XAxisToolBarButtonsZoomOutClick()
{
    SetScopeTimeBase(*this, ZoomOutStep(GetScopeMsPerDiv(*this)));
}

TFscope* CreateScope(AudioCapture* source, int channel, const QString& title, QWidget* owner)
{
    int slot = 0;
    // Slots count from 1, so a slot still 0 after the loop means every slot is taken and no window
    // is made.
    for (int i = 1; i <= kWindowSlots && slot == 0; ++i)
        if (!ScopeWindows[i - 1]) slot = i;
    if (slot == 0) return nullptr;
    auto* w = new TFscope(owner);
    ScopeWindows[slot - 1] = w;
    w->Tag = slot;
    w->move(ScopeSlotPosition(slot));
    w->source = source;
    w->channel = channel;
    w->ALChannelSplitter1.setInput(source, channel);
    // Called only after source is assigned, because the time base reads its sample rate and sets
    // its buffer size.
    SetScopeTimeBase(*w, 1);
    w->SLScope1->title = title;
    w->show();
    return w;
}

int GetScopeMsPerDiv(const TFscope& scope)
{
    const double rate = scope.source ? scope.source->sampleRate() : 48000;
    return MsPerDivOfAxis(scope.SLScope1->xMin, scope.SLScope1->xMax, rate);
}

void SetScopeTimeBase(TFscope& scope, int ms)
{
    const double rate = scope.source ? scope.source->sampleRate() : 48000;
    const int n = SamplesForTimeBase(rate, ms);
    scope.SLScope1->xMax = n;
    if (scope.source) scope.source->setBufferSize(n + 1);
    UpdateScopeAxisLabel(scope, rate);
}

void UpdateScopeAxisLabel(TFscope& scope, double sampleRate)
{
    scope.SLScope1->xLabel = TimeBaseLabel(scope.SLScope1->xMax, sampleRate);
    // Ten ticks across the axis: an xMax of 480 gives a tick every 48 samples, and integer
    // division drops any remainder.
    scope.SLScope1->xTickStep = scope.SLScope1->xMax / 10;
    scope.SLScope1->update();
}

}  // namespace qvn::sonprobe
