#pragma once
// Trace output: one line on standard error, the substitute of the debugger
// output. The sink can be captured by tests.

#include <QString>
#include <functional>

namespace qvn {

// Writes one line, cut to bufferSize-1 characters (the buffer's zero).
void traceLine(const QString& text, int bufferSize = 260);

// Tests capture trace lines; pass {} to restore standard error.
using TraceSink = std::function<void(const QString&)>;
void setTraceSink(TraceSink sink);

}  // namespace qvn
