#pragma once
// The scope's time base and the screen grid of the scope and waterfall
// windows, as plain arithmetic.

#include <QPoint>
#include <QString>

#include "platform/rounding.h"

namespace qvn::sonprobe {

constexpr int kWindowSlots = 10;

// Snaps a time base to the steps 1, 2, 5, 10, 20, 50, 100 ms per division.
int SnapMsPerDiv(int v);
// The time base shown by an X axis running from xMin to xMax samples.
int MsPerDivOfAxis(double xMin, double xMax, double sampleRate);
// Samples in ten divisions of ms milliseconds.
int SamplesForTimeBase(double sampleRate, int ms);
// The axis label: xMax / (rate / 100) without decimals, then " ms/div".
QString TimeBaseLabel(double xMax, double sampleRate);
int ZoomInStep(int ms);
int ZoomOutStep(int ms);

// Top-left screen positions of the window in slot 1..10.
QPoint ScopeSlotPosition(int slot);
QPoint WaterfallSlotPosition(int slot);

}  // namespace qvn::sonprobe
