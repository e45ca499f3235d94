// How long the unit's reply text takes to cut when a peer sends a flood of
// bytes without a line end, in serial-sized chunks: the shared line splitter
// beside the former one-line-per-call buffer (kept here as the baseline),
// which searched its whole, unbounded buffer on every chunk.
#include <QByteArray>
#include <QElapsedTimer>
#include <cstdio>
#include <optional>

#include "tools/vantor/unitprotocol.h"

namespace {

class FormerLineBuffer {
public:
    std::optional<QByteArray> receive(const QByteArray& text)
    {
        buffer_ += text;
        const qsizetype dollar = buffer_.indexOf('$', 1);
        if (dollar > 0)
            buffer_.remove(0, dollar);
        const qsizetype cr = buffer_.indexOf('\r');
        if (cr < 0)
            return std::nullopt;
        QByteArray line = buffer_.left(cr);
        buffer_.remove(0, cr + 1);
        return line;
    }
    qsizetype size() const { return buffer_.size(); }

private:
    QByteArray buffer_;
};

constexpr qsizetype Chunk = 1024;

template <typename Feed>
double elapsedSeconds(qsizetype total, Feed feed)
{
    const QByteArray chunk(Chunk, 'A');
    QElapsedTimer t;
    t.start();
    feed(QByteArray("$IN"));
    for (qsizetype sent = 0; sent < total; sent += Chunk)
        feed(chunk);
    return double(t.nsecsElapsed()) / 1e9;
}

}  // namespace

int main()
{
    std::printf("bytes without a line end, fed in %lld-byte chunks\n", static_cast<long long>(Chunk));
    std::printf("%10s %14s %14s %16s\n", "MiB", "former (s)", "splitter (s)", "splitter buffer");
    for (const qsizetype mib : {1, 2, 4, 16}) {
        const qsizetype total = mib << 20;
        double former = -1;
        // The former buffer grows quadratically in time: measured up to 4 MiB.
        if (mib <= 4) {
            FormerLineBuffer f;
            former = elapsedSeconds(total, [&f](const QByteArray& c) { f.receive(c); });
        }
        qvn::vantor::LineSplitter s;
        const double now = elapsedSeconds(total, [&s](const QByteArray& c) { s.receive(c); });
        if (former >= 0)
            std::printf("%10lld %14.3f %14.4f %16lld\n", static_cast<long long>(mib), former, now,
                        static_cast<long long>(s.pending().size()));
        else
            std::printf("%10lld %14s %14.4f %16lld\n", static_cast<long long>(mib), "-", now,
                        static_cast<long long>(s.pending().size()));
    }
    return 0;
}
