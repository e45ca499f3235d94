/*
 * Turns the scope's X axis, counted in samples, into a time base in milliseconds per division over
 * ten divisions and back. It snaps time bases to 1-2-5 steps, steps them in and out, and places
 * scope and waterfall windows on a screen grid.
 */
#include "tools/sonprobe/timebase.h"

#include <cmath>

namespace qvn::sonprobe {

int SnapMsPerDiv(int v)
{
    // Thresholds fall between the steps: 7 gives 5, 8 gives 10, and 35 gives 20.
    if (v <= 1) return 1;
    if (v < 3) return 2;
    if (v < 8) return 5;
    if (v < 16) return 10;
    if (v < 36) return 20;
    if (v < 76) return 50;
    return 100;
}

int MsPerDivOfAxis(double xMin, double xMax, double sampleRate)
{
    if (sampleRate <= 0) return 1;
    // The +1 counts both end samples: an axis from 0 to 4799 at 48000 Hz gives 4800 / 10 * 1000 /
    // 48000 = 10 ms/div.
    return SnapMsPerDiv(RoundHalfEven((xMax + 1 - xMin) / 10 * 1000 / sampleRate));
}

int SamplesForTimeBase(double sampleRate, int ms)
{
    // At 48000 Hz and 10 ms this gives 48 * 10 * 10 = 4800 samples.
    return RoundHalfEven(sampleRate / 1000 * ms * 10);
}

QString TimeBaseLabel(double xMax, double sampleRate)
{
    const double v = sampleRate > 0 ? xMax / (sampleRate / 100) : 0;
    return QString::number(std::round(v), 'f', 0) + QStringLiteral(" ms/div");
}

int ZoomInStep(int ms)
{
    switch (ms) {
    case 1: case 2: return 1;
    case 5: return 2;
    case 10: return 5;
    case 20: return 10;
    case 50: return 20;
    // Zooming in from 100, or from any value not on the steps, gives 50.
    default: return 50;
    }
}

int ZoomOutStep(int ms)
{
    switch (ms) {
    case 1: return 2;
    case 2: return 5;
    case 5: return 10;
    case 10: return 20;
    case 20: return 50;
    // 100 and values not on the steps stay at 100, so zooming out stops there.
    default: return 100;
    }
}

QPoint ScopeSlotPosition(int slot)
{
    // Slots fill columns of three, 440 pixels apart across and 260 down: slot 4 sits at (440, 0)
    // and slot 5 at (440, 260).
    return {(slot - 1) / 3 * 440, (slot - 1) % 3 * 260};
}

QPoint WaterfallSlotPosition(int slot)
{
    // A waterfall sits one column to the right of the scope in the same slot.
    return ScopeSlotPosition(slot) + QPoint(440, 0);
}

}  // namespace qvn::sonprobe
