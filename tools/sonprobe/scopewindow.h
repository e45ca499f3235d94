#pragma once
// Scope window: one channel of a capture over a time base in ms per
// division. Up to ten are open at once, each in a slot of a screen grid.

#include <QPointer>
#include <QWidget>
#include <array>

#include "platform/audio/components.h"
#include "tools/sonprobe/widgets.h"

class QToolButton;

namespace qvn::sonprobe {

class ScopeWindow : public QWidget {
    Q_OBJECT
public:
    explicit ScopeWindow(QWidget* parent = nullptr);
    ~ScopeWindow() override;

    int Tag = 0;  // slot number 1..10
    ScopeView* view;
    QToolButton* zoomInButton;
    QToolButton* zoomOutButton;
    ChannelSplitter channelSplitter;
    // The capture whose format this window reads and sets (not owned).
    QPointer<AudioCapture> source;
    int channel = 0;

    void SLScope1XAxisToolBarButtonsZoomInClick();
    void SLScope1XAxisToolBarButtonsZoomOutClick();

protected:
    void closeEvent(QCloseEvent* event) override;  // FormClose
    void resizeEvent(QResizeEvent* event) override;
};

// The windows in slots 1 to 10 (index 0 is slot 1).
extern std::array<QPointer<ScopeWindow>, 10> ScopeWindows;

// Opens a scope window on a channel of the capture at 1 ms per division in
// the first free slot; does nothing when all are taken. Returns the window.
ScopeWindow* CreateScope(AudioCapture* source, int channel, const QString& title, QWidget* owner);
int GetScopeMsPerDiv(const ScopeWindow& scope);
void SetScopeTimeBase(ScopeWindow& scope, int ms);
void UpdateScopeAxisLabel(ScopeWindow& scope, double sampleRate);

}  // namespace qvn::sonprobe
