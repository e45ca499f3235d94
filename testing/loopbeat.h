#pragma once
// How long the event loop gives no turn: a 10 ms beat notes the longest gap
// between its turns while the object lives.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>

namespace qvn::testing {

class LoopBeat {
public:
    LoopBeat()
    {
        clock_.start();
        beat_.setInterval(10);
        QObject::connect(&beat_, &QTimer::timeout, [this] {
            longest_ = std::max(longest_, clock_.elapsed() - last_);
            last_ = clock_.elapsed();
        });
        beat_.start();
    }

    qint64 elapsed() const { return clock_.elapsed(); }
    // The longest gap so far, the one running now included.
    qint64 longest() const { return std::max(longest_, clock_.elapsed() - last_); }

private:
    QElapsedTimer clock_;
    QTimer beat_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
};

}  // namespace qvn::testing
