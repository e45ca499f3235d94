// The longest time the Volume window's event loop does not answer while the
// sound server is frozen (SIGSTOP) for a while, against a sound server of
// its own, beside its baseline measured in the same run: the window's
// former once-a-second level read, two calls on the window's thread that
// each waited up to kPulseDeadlineMs on a connection of its own (as the
// mixer opened a new one after every call that had not been answered).
//
//   build/benchmarks/mixerfreezebench [seconds frozen, 10]
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>

#include "diagnostics/sound/volumewindow.h"
#include "platform/mixer/pulsemixer.h"
#include "platform/mixer/tests/pulseserver.h"
#include "platform/wait.h"
#include "testing/loopbeat.h"

using namespace qvn;

namespace {

// Runs the event loop for ms and returns the longest time it gave a 10 ms
// beat no turn.
qint64 longestStill(int ms)
{
    qvn::testing::LoopBeat beat;
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return beat.longest();
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int frozenMs = (argc > 1 ? std::max(1, atoi(argv[1])) : 10) * 1000;
    testing::PulseServer server;
    QString why;
    if (!server.start({testing::PulseServer::nullSink(QStringLiteral("codec"), QStringLiteral("Speakers (USB Audio CODEC )")),
                       testing::PulseServer::nullSink(QStringLiteral("hda"), QStringLiteral("Speakers (High Definition Audio)"))},
                      &why)) {
        std::fprintf(stderr, "no sound server: %s\n", qPrintable(why));
        return 1;
    }

    // The window as it is: its own timer polls, the mixer answers later.
    PulseMixer mixer(server.address());
    caldera::VolumeWindow form(mixer);
    form.Prepare(QStringLiteral("Speakers (USB Audio CODEC )"));
    if (!waitFor(5000, [&] { return form.outcombo->count() == 2; })) {
        std::fprintf(stderr, "the window listed no lines: %s\n", qPrintable(mixer.lastError()));
        return 1;
    }
    const qint64 running = longestStill(2000);
    server.freeze();
    const qint64 window = longestStill(frozenMs);
    server.thaw();
    waitFor(5000, [&] { return form.model->polling(); });

    // The baseline: the former poll, once a second on the event loop.
    form.levelTimer->stop();
    QTimer poll;
    poll.setInterval(1000);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (int side = 0; side < 2; ++side) {
            PulseMixer fresh(server.address());
            const QList<MixerLineInfo> lines = fresh.lines();
            if (!lines.isEmpty())
                fresh.value(lines[0].mixer, lines[0].control);
        }
    });
    poll.start();
    const qint64 baselineRunning = longestStill(2000);
    server.freeze();
    const qint64 baseline = longestStill(frozenMs);
    server.thaw();
    poll.stop();

    std::printf("longest time the event loop did not answer, ms (server frozen %d s; answering 2 s)\n", frozenMs / 1000);
    std::printf("%-44s %8s %10s\n", "", "frozen", "answering");
    std::printf("%-44s %8lld %10lld\n", "Volume window (calls that do not wait)", qint64(window), qint64(running));
    std::printf("%-44s %8lld %10lld\n", "baseline: two waiting calls a second", qint64(baseline), qint64(baselineRunning));
    return 0;
}
