/*
 * ScopeWindow shows one channel of a capture and lives in a numbered slot of the global
 * ScopeWindows array. CreateScope fills the first free slot, moves the window to that slot's
 * place, routes the capture through the window's channel splitter and starts at 1 ms per division.
 * Each zoom click reads the current ms per division from the axis, steps it, and sets the new time
 * base, which also changes the capture's buffer size. Closing frees the slot at once and cuts the
 * splitter from its input.
 */
#include "tools/sonprobe/scopewindow.h"

#include <QCloseEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "tools/sonprobe/timebase.h"

namespace qvn::sonprobe {

// Each QPointer goes null by itself when its window is deleted, so an empty entry always means a
// usable slot.
std::array<QPointer<ScopeWindow>, 10> ScopeWindows;

ScopeWindow::ScopeWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("Fscope"));
    setWindowTitle(QStringLiteral("Scope"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(419, 214);
    view = new ScopeView(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);

    // The zoom buttons set the time base; the display never zooms itself.
    zoomInButton = new QToolButton(view);
    zoomOutButton = new QToolButton(view);
    zoomInButton->setText(QStringLiteral("+"));
    zoomOutButton->setText(QStringLiteral("-"));
    zoomInButton->setIcon(QIcon::fromTheme(QStringLiteral("zoom-in")));
    zoomOutButton->setIcon(QIcon::fromTheme(QStringLiteral("zoom-out")));
    zoomInButton->setToolTip(QStringLiteral("Zoom In"));
    zoomOutButton->setToolTip(QStringLiteral("Zoom Out"));
    connect(zoomInButton, &QToolButton::clicked, this, &ScopeWindow::SLScope1XAxisToolBarButtonsZoomInClick);
    connect(zoomOutButton, &QToolButton::clicked, this, &ScopeWindow::SLScope1XAxisToolBarButtonsZoomOutClick);

    // The splitter's blocks carry their channel number; only the channel chosen in CreateScope
    // reaches the view.
    connect(&channelSplitter, &ChannelSplitter::blockReady, this, [this](int ch, const AudioBlock& block) {
        if (ch != channel) return;
        // Samples in 16-bit units shown in mV (1 mV = 10 units, as the generators count).
        view->setTrace(block.samples, kSampleFullScale / 10.0);
    });
}

ScopeWindow::~ScopeWindow()
{
    // Clears the slot for a window destroyed without first getting a close event.
    for (auto& slot : ScopeWindows)
        if (slot == this) slot = nullptr;
}

void ScopeWindow::closeEvent(QCloseEvent* event)
{
    // The slot is free at once; the window itself is freed once its close has
    // completed (delete on close).
    if (Tag >= 1 && Tag <= kWindowSlots && ScopeWindows[Tag - 1] == this) ScopeWindows[Tag - 1] = nullptr;
    // With the input cut, no block reaches the view while deletion waits.
    channelSplitter.setInput(nullptr);
    event->accept();
}

void ScopeWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The tool bar sits in the top right corner, clear of title and axis.
    zoomOutButton->setGeometry(width() - 24, 2, 22, 20);
    // For a width of 419 the minus button covers x 395 to 416 and the plus button x 371 to 392.
    zoomInButton->setGeometry(width() - 48, 2, 22, 20);
}

void ScopeWindow::SLScope1XAxisToolBarButtonsZoomInClick()
{
    SetScopeTimeBase(*this, ZoomInStep(GetScopeMsPerDiv(*this)));
}

void ScopeWindow::SLScope1XAxisToolBarButtonsZoomOutClick()
{
    SetScopeTimeBase(*this, ZoomOutStep(GetScopeMsPerDiv(*this)));
}

ScopeWindow* CreateScope(AudioCapture* source, int channel, const QString& title, QWidget* owner)
{
    int slot = 0;
    // Slot numbers start at 1, so 0 after the loop means all slots are full and nullptr is
    // returned.
    for (int i = 1; i <= kWindowSlots && slot == 0; ++i)
        if (!ScopeWindows[i - 1]) slot = i;
    if (slot == 0) return nullptr;
    auto* w = new ScopeWindow(owner);
    ScopeWindows[slot - 1] = w;
    w->Tag = slot;
    w->move(ScopeSlotPosition(slot));
    w->source = source;
    w->channel = channel;
    w->channelSplitter.setInput(source, channel);
    // Must follow the assignment of source: the time base uses its sample rate and sets its buffer
    // to n + 1 samples.
    SetScopeTimeBase(*w, 1);
    w->view->title = title;
    w->show();
    return w;
}

int GetScopeMsPerDiv(const ScopeWindow& scope)
{
    const double rate = scope.source ? scope.source->sampleRate() : 48000;
    return MsPerDivOfAxis(scope.view->xMin, scope.view->xMax, rate);
}

void SetScopeTimeBase(ScopeWindow& scope, int ms)
{
    const double rate = scope.source ? scope.source->sampleRate() : 48000;
    const int n = SamplesForTimeBase(rate, ms);
    scope.view->xMax = n;
    if (scope.source) scope.source->setBufferSize(n + 1);
    UpdateScopeAxisLabel(scope, rate);
}

void UpdateScopeAxisLabel(ScopeWindow& scope, double sampleRate)
{
    scope.view->xLabel = TimeBaseLabel(scope.view->xMax, sampleRate);
    // Ten tick steps per axis; an xMax of 480 gives one every 48 samples, any remainder being
    // dropped.
    scope.view->xTickStep = scope.view->xMax / 10;
    scope.view->update();
}

}  // namespace qvn::sonprobe
