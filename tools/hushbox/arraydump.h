#pragma once
// The array dump's collection: arm a trigger byte in the module's memory,
// wait until the module changes it, then copy 264 bytes from the array
// address into a text file, one little-endian word per line in decimal.
// One step per timer tick; the step counter lives for the whole run.

#include <QByteArray>
#include <QString>
#include <functional>

namespace qvn {
class ModuleTransactor;
}

namespace qvn::hushbox {

constexpr int DumpFirstCopyStep = 3;
constexpr int DumpLastStep = 35;
constexpr int DumpBytesPerRead = 8;

class ArrayDump {
public:
    explicit ArrayDump(ModuleTransactor& link);
    ~ArrayDump();

    quint16 TriggerAddress = 0;
    quint8 ResetValue = 0;
    quint16 ArrayAddress = 0;
    QString FileName;
    int Step = 1;

    enum class Next { Continue, Stop, Finished };

    // Starts a collection ("Collect").
    void Start();
    // Drops a collection under way at once: a step waiting for the module
    // gives up, and nothing more is read or written (its file is left as it
    // was).
    void Abandon();
    // One step; Continue: run the timer again; Stop: the step failed (error
    // set) or its collection was dropped or started anew while the step
    // waited for the module (no error), and the timer stays off; Finished:
    // the file is written.
    Next Tick();
    QString errorString() const { return error_; }

private:
    ModuleTransactor& link_;
    // The lines copied so far; the file is written whole after the last copy.
    // Start, Abandon and the write empty it, so a run's first copy finds it
    // empty.
    QByteArray lines_;
    QString error_;
    // Counts Start and Abandon: a step that finds it changed after its
    // transaction belongs to a collection that no longer runs.
    int run_ = 0;
    int ticking_ = 0;  // steps running (they may wait for the module)
};

}  // namespace qvn::hushbox
