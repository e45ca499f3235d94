#pragma once
// Waterfall window: the spectrum of one channel of a capture over time. Up
// to ten are open at once, each in a slot of a screen grid.

#include <QPointer>
#include <QWidget>
#include <array>

#include "platform/audio/components.h"
#include "platform/audio/spectrum.h"
#include "tools/sonprobe/widgets.h"

namespace qvn::sonprobe {

class WaterfallWindow : public QWidget {
    Q_OBJECT
public:
    explicit WaterfallWindow(QWidget* parent = nullptr);
    ~WaterfallWindow() override;

    int Tag = 0;  // slot number 1..10
    WaterfallView* view;
    ChannelSplitter channelSplitter;
    Spectrum spectrum;

protected:
    void closeEvent(QCloseEvent* event) override;  // FormClose
};

extern std::array<QPointer<WaterfallWindow>, 10> WaterfallWindows;

// Opens a waterfall window on a channel of the capture in the first free
// slot; does nothing when all are taken. Returns the window.
WaterfallWindow* CreateWaterfall(AudioCapture* source, int channel, const QString& title, QWidget* owner);

}  // namespace qvn::sonprobe
