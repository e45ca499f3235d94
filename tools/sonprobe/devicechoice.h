#pragma once
// Which sound devices Sonprobe takes for a Linkvaro interface: the rules of
// the device choice, on plain lists of device names.

#include <QString>
#include <QStringList>

namespace qvn::sonprobe {

// Index of the first name whose upper-cased text contains every one of
// parts (given in upper case); -1 when none does.
int FirstContainingAll(const QStringList& names, const QStringList& parts);

struct DeviceChoice {
    bool vantorMode = false;
    // Entries to select and apply, in this order; -1 selects nothing.
    int vantorOutput = -1;    // first output with "VANTOR"
    int linkvaroOutput = -1;  // first output with "LINKVARO" (applied after)
    int stereoInput = -1;
    int monoInput = -1;       // Vantor mode only

    // The output device that is left in use (-1: the previous one).
    int output() const { return linkvaroOutput >= 0 ? linkvaroOutput : vantorOutput; }
};

// Vantor mode when an output contains "VANTOR": the stereo capture is the
// first input with "VANTOR" and "MAIN/SUB", the mono one the first with
// "VANTOR" and "MIC/SUB". Otherwise the stereo capture is the first input
// with "LINKVARO" or "VANTOR".
DeviceChoice ChooseDevices(const QStringList& outputs, const QStringList& inputs);

}  // namespace qvn::sonprobe
