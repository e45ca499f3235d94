// CPU cost of Sonprobe's scope and waterfall path.
//
// Feeds a fixed 1 kHz tone in real time into the main window's stereo
// capture (a fake device) with scope and waterfall windows open on it, and
// measures the process's CPU time per second of audio. The baseline, measured
// first in the same run, is a bare loop over the same blocks, each taken
// when the device would deliver it: the peaks of both channels, the channel
// split and the FFTW transforms with their levels, without Qt. Prints both
// and their ratio. A run takes twice the given seconds.
//
//   bench_sonprobe [--seconds 20] [--scopes 1] [--waterfalls 1]
//
// Runs offscreen unless QT_QPA_PLATFORM says otherwise (xcb on an Xvfb
// display paints and flushes as on a desktop).

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QTabWidget>
#include <QElapsedTimer>
#include <QTimer>
#include <fftw3.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <numbers>
#include <vector>

#include "platform/audio/fakeaudio.h"
#include "platform/dialogs.h"
#include "platform/wait.h"
#include "tools/sonprobe/probewindow.h"
#include "tools/sonprobe/scopewindow.h"
#include "tools/sonprobe/timebase.h"
#include "tools/sonprobe/waterfallwindow.h"

using namespace qvn;
using namespace qvn::sonprobe;

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 481;   // the capture's block at 1 ms per division
constexpr int kFft = 2048;    // the waterfall's frame: 2 x 1024 bins

// Interleaved stereo frames of a 1 kHz tone, the phase running on.
class Tone {
public:
    void fill(std::vector<float>& out, int frames)
    {
        out.resize(size_t(frames) * 2);
        for (int i = 0; i < frames; ++i) {
            const float v = float(0.5 * std::sin(2.0 * std::numbers::pi * phase_));
            out[size_t(i) * 2] = v;
            out[size_t(i) * 2 + 1] = 0.5f * v;
            phase_ += 1000.0 / kRate;
            phase_ -= std::floor(phase_);
        }
    }

private:
    double phase_ = 0;
};

double processCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The bare loop: returns CPU seconds for `seconds` of audio.
double bareLoop(int seconds, int scopes, int waterfalls)
{
    float* in = fftwf_alloc_real(kFft);
    fftwf_complex* out = fftwf_alloc_complex(kFft / 2 + 1);
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(kFft, in, out, FFTW_ESTIMATE);
    std::vector<float> window(kFft);
    for (int i = 0; i < kFft; ++i) window[size_t(i)] = float(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / (kFft - 1)));
    std::vector<float> levels(kFft / 2), channel(kBlock);
    std::vector<std::vector<float>> pending(size_t(std::max(1, waterfalls)));
    std::vector<float> frames;
    Tone tone;
    volatile float sink = 0;

    const double start = processCpuSeconds();
    timespec t0{};
    clock_gettime(CLOCK_MONOTONIC, &t0);
    const long blocks = long(seconds) * kRate / kBlock;
    for (long b = 0; b < blocks; ++b) {
        // Each block when the device would have it, as the program gets it.
        const long dueNs = (b + 1) * kBlock * 1000000000L / kRate;
        timespec due{t0.tv_sec + (t0.tv_nsec + dueNs) / 1000000000L, (t0.tv_nsec + dueNs) % 1000000000L};
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
        tone.fill(frames, kBlock);
        for (int ch = 0; ch < 2; ++ch) {  // level meter
            float p = 0;
            for (int i = 0; i < kBlock; ++i) p = std::max(p, std::fabs(frames[size_t(i) * 2 + size_t(ch)]));
            sink = sink + p;
        }
        for (int s = 0; s < scopes; ++s) {  // a scope's channel
            for (int i = 0; i < kBlock; ++i) channel[size_t(i)] = frames[size_t(i) * 2];
            sink = sink + channel[0];
        }
        for (int w = 0; w < waterfalls; ++w) {  // a waterfall's frames
            auto& p = pending[size_t(w)];
            for (int i = 0; i < kBlock; ++i) p.push_back(frames[size_t(i) * 2]);
            while (p.size() >= size_t(kFft)) {
                for (int i = 0; i < kFft; ++i) in[i] = p[size_t(i)] * window[size_t(i)];
                p.erase(p.begin(), p.begin() + kFft);
                fftwf_execute(plan);
                for (int k = 0; k < kFft / 2; ++k) {
                    const float mag = std::hypot(out[k][0], out[k][1]) * (4.0f / kFft);
                    levels[size_t(k)] = mag > 0 ? std::max(-120.0f, 20.0f * std::log10(mag)) : -120.0f;
                }
                sink = sink + levels[0];
            }
        }
    }
    const double used = processCpuSeconds() - start;
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
    return used;
}

// Counts the paint events of the widgets it watches.
class PaintCounter : public QObject {
public:
    void watch(QWidget* w) { w->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) ++count;
        return false;
    }
    long count = 0;
};

int argValue(const QStringList& args, const QString& name, int fallback)
{
    const qsizetype i = args.indexOf(name);
    return i >= 0 && i + 1 < args.size() ? args[i + 1].toInt() : fallback;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int seconds = std::max(1, argValue(args, QStringLiteral("--seconds"), 20));
    const int scopes = std::clamp(argValue(args, QStringLiteral("--scopes"), 1), 0, kWindowSlots);
    const int waterfalls = std::clamp(argValue(args, QStringLiteral("--waterfalls"), 1), 0, kWindowSlots);

    const double bare = bareLoop(seconds, scopes, waterfalls);

    QtDialogs dialogs;
    FakeAudioSystem audio;
    audio.outputs = {QStringLiteral("Vantor Linkvaro")};
    audio.inputs = {QStringLiteral("Vantor Main/Sub"), QStringLiteral("Vantor Mic/Sub")};
    ProbeWindow main(dialogs, audio);
    main.pages->setCurrentIndex(0);  // the level bars in view
    main.show();
    for (int i = 0; i < scopes; ++i) main.AdvGlassButton1Click();
    for (int i = 0; i < waterfalls; ++i) main.AdvGlassButton4Click();
    auto& capture = static_cast<FakeAudioCapture&>(*main.stereoCapture);
    // Let the windows come up before the clock starts.
    waitFor(500);

    // Paints while the tone plays: what each kind of display costs a second.
    PaintCounter scopePaints, waterfallPaints, mainPaints;
    for (const auto& w : ScopeWindows)
        if (w) scopePaints.watch(w->view);
    for (const auto& w : WaterfallWindows)
        if (w) waterfallPaints.watch(w->view);
    // The main window's own paints and those of its widgets on the levels page.
    mainPaints.watch(&main);
    for (QWidget* w : main.findChildren<QWidget*>())
        if (w->window() == &main) mainPaints.watch(w);

    // How often the event loop goes to sleep: once per wake-up.
    long sleeps = 0, blocks = 0;
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, [&] { ++sleeps; });
    QObject::connect(&capture, &AudioCapture::blockReady, [&] { ++blocks; });

    Tone tone;
    std::vector<float> frames;
    QList<float> chunk;
    const long total = long(seconds) * kRate;
    long fed = 0;
    QElapsedTimer clock;
    const double cpuStart = processCpuSeconds();
    clock.start();
    QTimer feeder;
    feeder.setTimerType(Qt::PreciseTimer);
    QObject::connect(&feeder, &QTimer::timeout, [&] {
        // What the device would have captured by now, in the chunks of
        // about 10 ms that a sound server hands over.
        const long due = std::min(total, long(clock.nsecsElapsed() * kRate / 1000000000));
        while (fed < due) {
            const int n = int(std::min<long>(due - fed, kRate / 100));
            tone.fill(frames, n);
            chunk = QList<float>(frames.begin(), frames.end());
            capture.feed(chunk);
            fed += n;
        }
        if (fed >= total) app.quit();
    });
    feeder.start(10);
    app.exec();
    const double path = processCpuSeconds() - cpuStart;
    const double wall = clock.nsecsElapsed() / 1e9;

    const auto perSecond = [&](double cpu) { return cpu / seconds * 1000.0; };
    std::printf("Sonprobe scope/waterfall path, %d s of a 1 kHz tone at %d/s, %d scope(s) at 1 ms/div, "
                "%d waterfall(s), platform %s\n",
                seconds, kRate, scopes, waterfalls, qPrintable(QGuiApplication::platformName()));
    std::printf("  bare loop (blocks, peaks, FFTW): %8.2f ms CPU per s of audio (%5.2f %% of a core)\n",
                perSecond(bare), perSecond(bare) / 10.0);
    std::printf("  program path:                    %8.2f ms CPU per s of audio (%5.2f %% of a core)\n",
                perSecond(path), perSecond(path) / 10.0);
    std::printf("  ratio path / bare loop:          %8.2f   (wall time of the path run %.1f s)\n",
                bare > 0 ? path / bare : 0.0, wall);
    std::printf("  per second: blocks %.1f, event-loop wake-ups %.1f; paints of scope views %.1f, "
                "waterfall views %.1f, main window widgets %.1f\n",
                blocks / wall, sleeps / wall, scopePaints.count / wall, waterfallPaints.count / wall,
                mainPaints.count / wall);
    return 0;
}
