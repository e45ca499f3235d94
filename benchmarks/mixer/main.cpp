// What a device list refresh pays for its playback line list, against a
// sound server of its own with 1 to 20 sinks: the list through the mixer
// service (one libpulse connection), beside one `pactl list sinks` and the
// pactl runs the mixer made before (list sinks, list sources, then one list
// of sinks per playback line), measured in the same run.
//
//   build/bin/mixerbench [rounds]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "common/devicemanager.h"
#include "platform/mixer/pulsemixer.h"
#include "platform/mixer/tests/pulseserver.h"

using namespace qvn;

namespace {

bool pactl(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("pactl"), args);
    return p.waitForFinished(10000) && p.exitCode() == 0;
}

// The median of rounds runs of f, in milliseconds.
double medianMs(int rounds, const std::function<void()>& f)
{
    std::vector<double> ms;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 15;
    std::printf("sinks  service ms  first call ms  pactl list sinks ms  old pactl mixer ms (runs)  pactl/service\n");
    for (const int sinks : {1, 5, 10, 20}) {
        QStringList modules;
        for (int i = 0; i < sinks; ++i)
            modules << testing::PulseServer::nullSink(QStringLiteral("bench%1").arg(i),
                                                      QStringLiteral("Bench Output %1 Digital Stereo").arg(i));
        testing::PulseServer server;
        QString why;
        if (!server.start(modules, &why)) {
            std::fprintf(stderr, "no sound server: %s\n", qPrintable(why));
            return 1;
        }
        // pactl finds the server the way the old mixer's runs did: from the
        // environment.
        qputenv("PULSE_SERVER", server.address().toUtf8());

        PulseMixer mixer(server.address());
        QElapsedTimer first;
        first.start();
        const int listed = int(MixerLineNames(mixer, QLatin1Char('O')).size());
        const double firstMs = double(first.nsecsElapsed()) / 1e6;
        if (listed != sinks) {
            std::fprintf(stderr, "listed %d of %d sinks: %s\n", listed, sinks, qPrintable(mixer.lastError()));
            return 1;
        }
        const double service = medianMs(rounds, [&] { MixerLineNames(mixer, QLatin1Char('O')); });
        const QStringList listSinks{QStringLiteral("-f"), QStringLiteral("json"), QStringLiteral("list"),
                                    QStringLiteral("sinks")};
        const QStringList listSources{QStringLiteral("-f"), QStringLiteral("json"), QStringLiteral("list"),
                                      QStringLiteral("sources")};
        const double one = medianMs(rounds, [&] { pactl(listSinks); });
        const double old = medianMs(rounds, [&] {
            pactl(listSinks);
            pactl(listSources);
            for (int i = 0; i < sinks; ++i)
                pactl(listSinks);
        });
        std::printf("%5d  %10.2f  %13.2f  %19.2f  %18.2f (%2d)  %13.1f\n", sinks, service, firstMs, one, old,
                    2 + sinks, one / service);
        std::fflush(stdout);
    }
    return 0;
}
