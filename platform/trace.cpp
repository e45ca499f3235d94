#include "platform/trace.h"

#include <QMutex>
#include <cstdio>

namespace qvn {

namespace {
QMutex sinkMutex;
TraceSink& sink()
{
    static TraceSink s;
    return s;
}
}  // namespace

void traceLine(const QString& text, int bufferSize)
{
    // The line goes through a fixed buffer of bufferSize characters including
    // its terminating zero: a longer text is cut, never overrun.
    QByteArray line = text.toLocal8Bit();
    const int room = bufferSize > 0 ? bufferSize - 1 : 0;
    if (line.size() > room)
        line.truncate(room);
    // A zero inside the text ends it, as it would end the C string.
    const int nul = line.indexOf('\0');
    if (nul >= 0)
        line.truncate(nul);

    QMutexLocker lock(&sinkMutex);
    if (sink()) {
        sink()(QString::fromLocal8Bit(line));
        return;
    }
    line.append('\n');
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

void setTraceSink(TraceSink s)
{
    QMutexLocker lock(&sinkMutex);
    sink() = std::move(s);
}

}  // namespace qvn
