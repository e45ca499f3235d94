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
// With --pulse the sound comes from the sound server instead: the main
// window's two captures (stereo and mono) run on the server's source (its
// default, or --source NAME), and the baseline is a bare C loop on libpulse's
// own main loop that reads the same two captures in 20 ms fragments and does
// the same work on them. Play a tone into the sink the source records for
// honest spectra (e.g. pactl load-module module-sine frequency=1000).
//
//   bench_sonprobe --pulse [--source NAME] [--seconds 20] [--scopes 1] [--waterfalls 1]
//
// With --pulse it also runs, after the first, the bare loop a C program
// writes with libpulse's simple API (blocking reads, a thread per stream),
// and prints the path's ratio to both. --mitshm keeps X's shared-memory
// images, which Sonprobe turns off for its windows.
//
// Runs offscreen unless QT_QPA_PLATFORM says otherwise (xcb on an Xvfb
// display paints and flushes as on a desktop).

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QTabWidget>
#include <QElapsedTimer>
#include <QTimer>
#include <fftw3.h>
#include <pulse/pulseaudio.h>
#include <pulse/simple.h>
#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <string>
#include <numbers>
#include <vector>

#include "platform/audio/fakeaudio.h"
#include "platform/audio/pulseaudio.h"
#include "platform/dialogs.h"
#include "platform/wait.h"
#include "tools/sonprobe/probewindow.h"
#include "tools/sonprobe/scopewindow.h"
#include "tools/sonprobe/timebase.h"
#include "tools/sonprobe/waterfallwindow.h"
#include "tools/sonprobe/widgets.h"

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

// Per thread name: voluntary context switches (a thread going to sleep, so
// about one per wake-up) and nanoseconds on a CPU, of the process's threads.
struct ThreadCount {
    long sleeps = 0;
    long long cpuNs = 0;
};
std::map<std::string, ThreadCount> threadCounts()
{
    std::map<std::string, ThreadCount> out;
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return out;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        const std::string base = std::string("/proc/self/task/") + e->d_name;
        std::ifstream comm(base + "/comm");
        std::string name;
        std::getline(comm, name);
        ThreadCount& count = out[name];
        std::ifstream status(base + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) count.sleeps += std::stol(line.substr(24));
        std::ifstream schedstat(base + "/schedstat");
        long long ns = 0;
        if (schedstat >> ns) count.cpuNs += ns;
    }
    closedir(dir);
    return out;
}

// Each thread's sleeps per second of wall time and CPU per second of audio
// between two counts.
std::string perThread(const std::map<std::string, ThreadCount>& before,
                      const std::map<std::string, ThreadCount>& after, double wall, double audio)
{
    std::string out;
    for (const auto& [name, n] : after) {
        const auto b = before.find(name);
        const ThreadCount was = b == before.end() ? ThreadCount{} : b->second;
        const double rate = double(n.sleeps - was.sleeps) / wall;
        const double cpu = double(n.cpuNs - was.cpuNs) / 1e6 / audio;
        if (rate < 0.5 && cpu < 0.05) continue;
        char text[128];
        std::snprintf(text, sizeof text, "\n      %-16s %6.1f sleeps/s %7.2f ms CPU/s", name.c_str(), rate, cpu);
        out += text;
    }
    return out;
}

double processCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// What the bare loop does with the frames of a capture: the peak of each
// channel (the level meter); on the stereo capture also each scope's channel
// and each waterfall's FFTW transforms with their levels (left channel).
class BareWork {
public:
    BareWork(int scopes, int waterfalls)
        : scopes_(scopes), waterfalls_(waterfalls), pending_(size_t(std::max(1, waterfalls)))
    {
        in_ = fftwf_alloc_real(kFft);
        out_ = fftwf_alloc_complex(kFft / 2 + 1);
        plan_ = fftwf_plan_dft_r2c_1d(kFft, in_, out_, FFTW_ESTIMATE);
        window_.resize(kFft);
        for (int i = 0; i < kFft; ++i)
            window_[size_t(i)] = float(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / (kFft - 1)));
        levels_.resize(kFft / 2);
    }
    ~BareWork()
    {
        fftwf_destroy_plan(plan_);
        fftwf_free(in_);
        fftwf_free(out_);
    }
    BareWork(const BareWork&) = delete;
    BareWork& operator=(const BareWork&) = delete;

    void take(const float* frames, int n, int channels, bool views)
    {
        for (int ch = 0; ch < channels; ++ch) {  // level meter
            float p = 0;
            for (int i = 0; i < n; ++i) p = std::max(p, std::fabs(frames[size_t(i) * size_t(channels) + size_t(ch)]));
            sink = sink + p;
        }
        if (!views)
            return;
        channel_.resize(size_t(n));
        for (int s = 0; s < scopes_; ++s) {  // a scope's channel
            for (int i = 0; i < n; ++i) channel_[size_t(i)] = frames[size_t(i) * size_t(channels)];
            sink = sink + channel_[0];
        }
        for (int w = 0; w < waterfalls_; ++w) {  // a waterfall's frames
            auto& p = pending_[size_t(w)];
            for (int i = 0; i < n; ++i) p.push_back(frames[size_t(i) * size_t(channels)]);
            while (p.size() >= size_t(kFft)) {
                for (int i = 0; i < kFft; ++i) in_[i] = p[size_t(i)] * window_[size_t(i)];
                p.erase(p.begin(), p.begin() + kFft);
                fftwf_execute(plan_);
                for (int k = 0; k < kFft / 2; ++k) {
                    const float mag = std::hypot(out_[k][0], out_[k][1]) * (4.0f / kFft);
                    levels_[size_t(k)] = mag > 0 ? std::max(-120.0f, 20.0f * std::log10(mag)) : -120.0f;
                }
                sink = sink + levels_[0];
            }
        }
    }

    volatile float sink = 0;

private:
    int scopes_, waterfalls_;
    float* in_;
    fftwf_complex* out_;
    fftwf_plan plan_;
    std::vector<float> window_, levels_, channel_;
    std::vector<std::vector<float>> pending_;
};

// The bare loop on a generated tone: returns CPU seconds for `seconds` of
// audio.
double bareLoop(int seconds, int scopes, int waterfalls)
{
    BareWork work(scopes, waterfalls);
    std::vector<float> frames;
    Tone tone;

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
        work.take(frames.data(), kBlock, 2, true);
    }
    return processCpuSeconds() - start;
}

// One capture of the bare loop on the sound server.
struct BareStream {
    pa_stream* stream = nullptr;
    int channels = 1;
    bool views = false;  // the stereo capture: scopes and waterfalls look at it
    BareWork* work = nullptr;
    std::vector<float> frames;
    long framesRead = 0;
};

void bareRead(pa_stream* s, size_t, void* data)
{
    auto* b = static_cast<BareStream*>(data);
    const void* bytes = nullptr;
    size_t n = 0;
    while (pa_stream_readable_size(s) > 0 && pa_stream_peek(s, &bytes, &n) == 0 && n > 0) {
        const int frames = int(n / (2 * size_t(b->channels)));
        b->frames.resize(size_t(frames) * size_t(b->channels));
        const auto* pcm = static_cast<const int16_t*>(bytes);
        for (size_t i = 0; i < b->frames.size(); ++i) b->frames[i] = pcm ? float(pcm[i] / 32768.0) : 0.0f;
        b->work->take(b->frames.data(), frames, b->channels, b->views);
        b->framesRead += frames;
        pa_stream_drop(s);
    }
}

// The bare loop on the sound server: libpulse's own main loop reads the
// stereo and the mono capture of `source` (null: the default) in 20 ms
// fragments. Returns CPU seconds for `seconds` of audio, or -1 when the
// server or the source cannot be had.
double bareLoopPulse(const char* source, int seconds, int scopes, int waterfalls)
{
    BareWork work(scopes, waterfalls);
    pa_mainloop* loop = pa_mainloop_new();
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "bench_sonprobe");
    double used = -1;
    BareStream streams[2];
    streams[0].channels = 2;
    streams[0].views = true;
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) >= 0) {
        while (PA_CONTEXT_IS_GOOD(pa_context_get_state(context)) && pa_context_get_state(context) != PA_CONTEXT_READY)
            pa_mainloop_iterate(loop, 1, nullptr);
    }
    bool ready = pa_context_get_state(context) == PA_CONTEXT_READY;
    for (BareStream& b : streams) {
        if (!ready) break;
        b.work = &work;
        const pa_sample_spec spec{PA_SAMPLE_S16LE, uint32_t(kRate), uint8_t(b.channels)};
        pa_buffer_attr attr{};
        attr.maxlength = attr.tlength = attr.prebuf = attr.minreq = uint32_t(-1);
        attr.fragsize = uint32_t(pa_usec_to_bytes(20 * PA_USEC_PER_MSEC, &spec));
        b.stream = pa_stream_new(context, "bare capture", &spec, nullptr);
        pa_stream_set_read_callback(b.stream, bareRead, &b);
        pa_stream_connect_record(b.stream, source, &attr, pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE));
        while (pa_stream_get_state(b.stream) == PA_STREAM_CREATING) pa_mainloop_iterate(loop, 1, nullptr);
        ready = pa_stream_get_state(b.stream) == PA_STREAM_READY;
    }
    if (ready) {
        streams[0].framesRead = 0;
        const double start = processCpuSeconds();
        while (streams[0].framesRead < long(seconds) * kRate && pa_mainloop_iterate(loop, 1, nullptr) >= 0) {}
        used = processCpuSeconds() - start;
    }
    for (BareStream& b : streams)
        if (b.stream) {
            pa_stream_disconnect(b.stream);
            pa_stream_unref(b.stream);
        }
    pa_context_disconnect(context);
    pa_context_unref(context);
    pa_mainloop_free(loop);
    return used;
}

// The bare loop a C program writes with libpulse's simple API: blocking
// reads of 20 ms from the stereo and then the mono capture, in turn, with
// the same work on them. Each stream has a threaded main loop of its own
// that wakes the reading thread. Returns CPU seconds for `seconds` of audio,
// or -1 when the server or the source cannot be had.
double bareLoopSimple(const char* source, int seconds, int scopes, int waterfalls)
{
    BareWork work(scopes, waterfalls);
    pa_simple* streams[2] = {nullptr, nullptr};
    const int channels[2] = {2, 1};
    const int fragment = kRate / 50;
    for (int i = 0; i < 2; ++i) {
        const pa_sample_spec spec{PA_SAMPLE_S16LE, uint32_t(kRate), uint8_t(channels[i])};
        pa_buffer_attr attr{};
        attr.maxlength = attr.tlength = attr.prebuf = attr.minreq = uint32_t(-1);
        attr.fragsize = uint32_t(pa_usec_to_bytes(20 * PA_USEC_PER_MSEC, &spec));
        streams[i] = pa_simple_new(nullptr, "bench_sonprobe", PA_STREAM_RECORD, source, "bare capture", &spec,
                                   nullptr, &attr, nullptr);
    }
    double used = -1;
    if (streams[0] && streams[1]) {
        std::vector<int16_t> pcm;
        std::vector<float> frames;
        bool ok = true;
        const double start = processCpuSeconds();
        for (long read = 0; ok && read < long(seconds) * kRate; read += fragment) {
            for (int i = 0; i < 2 && ok; ++i) {
                pcm.resize(size_t(fragment) * size_t(channels[i]));
                ok = pa_simple_read(streams[i], pcm.data(), pcm.size() * 2, nullptr) == 0;
                frames.resize(pcm.size());
                for (size_t k = 0; k < pcm.size(); ++k) frames[k] = float(pcm[k] / 32768.0);
                work.take(frames.data(), fragment, channels[i], i == 0);
            }
        }
        if (ok) used = processCpuSeconds() - start;
    }
    for (pa_simple* s : streams)
        if (s) pa_simple_free(s);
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
    // As Sonprobe starts, unless told to keep X's shared-memory images.
    bool mitShm = false;
    for (int i = 1; i < argc; ++i) mitShm = mitShm || std::string(argv[i]) == "--mitshm";
    if (!mitShm) sendImagesThroughTheConnection();
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int seconds = std::max(1, argValue(args, QStringLiteral("--seconds"), 20));
    const int scopes = std::clamp(argValue(args, QStringLiteral("--scopes"), 1), 0, kWindowSlots);
    const int waterfalls = std::clamp(argValue(args, QStringLiteral("--waterfalls"), 1), 0, kWindowSlots);

    const bool pulse = args.contains(QStringLiteral("--pulse"));
    const qsizetype sourceAt = args.indexOf(QStringLiteral("--source"));
    const QString source = sourceAt >= 0 && sourceAt + 1 < args.size() ? args[sourceAt + 1] : QString();
    const QByteArray sourceName = source.toUtf8();

    const auto bareCountsBefore = threadCounts();
    QElapsedTimer bareClock;
    bareClock.start();
    const double bare = pulse ? bareLoopPulse(source.isEmpty() ? nullptr : sourceName.constData(), seconds, scopes,
                                              waterfalls)
                              : bareLoop(seconds, scopes, waterfalls);
    const std::string bareThreads =
        perThread(bareCountsBefore, threadCounts(), bareClock.nsecsElapsed() / 1e9, double(seconds));
    double bareSimple = -1;
    std::string bareSimpleThreads;
    if (pulse && bare >= 0) {
        const auto before = threadCounts();
        bareClock.restart();
        bareSimple = bareLoopSimple(source.isEmpty() ? nullptr : sourceName.constData(), seconds, scopes, waterfalls);
        bareSimpleThreads = perThread(before, threadCounts(), bareClock.nsecsElapsed() / 1e9, double(seconds));
    }
    if (bare < 0) {
        std::fprintf(stderr, "bench_sonprobe: no sound server, or no source %s there\n",
                     source.isEmpty() ? "(default)" : sourceName.constData());
        return 1;
    }

    QtDialogs dialogs;
    FakeAudioSystem fakeAudio;
    fakeAudio.outputs = {QStringLiteral("Vantor Linkvaro")};
    fakeAudio.inputs = {QStringLiteral("Vantor Main/Sub"), QStringLiteral("Vantor Mic/Sub")};
    std::unique_ptr<PulseAudioSystem> pulseAudio;
    if (pulse) pulseAudio = std::make_unique<PulseAudioSystem>();
    AudioSystem& audio = pulse ? static_cast<AudioSystem&>(*pulseAudio) : fakeAudio;
    ProbeWindow main(dialogs, audio);
    main.pages->setCurrentIndex(0);  // the level bars in view
    if (pulse) {
        main.stereoCapture->setDevice(source);
        main.txCapture->setDevice(source);
    }
    main.show();
    if (pulse) {
        // Lists the devices (none of them a Linkvaro interface's, so the
        // devices set stay) and starts both captures.
        main.FormCreate();
        for (AudioCapture* c : {main.stereoCapture.get(), main.txCapture.get()}) {
            if (!c->isRunning()) {
                std::fprintf(stderr, "bench_sonprobe: a capture did not start\n");
                return 1;
            }
        }
    }
    for (int i = 0; i < scopes; ++i) main.AdvGlassButton1Click();
    for (int i = 0; i < waterfalls; ++i) main.AdvGlassButton4Click();
    AudioCapture& capture = *main.stereoCapture;
    if (pulse) {
        // A source recorded from a null sink's monitor may take a second or
        // two to hand over its first fragment: the clock starts once the
        // sound flows, so that no idle time counts as a second of audio.
        bool flowing = false;
        const QMetaObject::Connection first =
            QObject::connect(&capture, &AudioCapture::blockReady, [&] { flowing = true; });
        if (!waitFor(10000, [&] { return flowing; })) {
            std::fprintf(stderr, "bench_sonprobe: no sound came from the source\n");
            return 1;
        }
        QObject::disconnect(first);
    }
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
    long sleeps = 0, blocks = 0, captured = 0, deliveries = 0;
    qint64 firstBlockNs = -1, lastBlockNs = -1, longestGapNs = 0;
    QElapsedTimer clock;
    const long total = long(seconds) * kRate;
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, [&] { ++sleeps; });
    QObject::connect(&capture, &AudioCapture::blockReady, [&](const AudioBlock& block) {
        ++blocks;
        captured += block.frames();
        const qint64 now = clock.isValid() ? clock.nsecsElapsed() : 0;
        if (firstBlockNs < 0) firstBlockNs = now;
        // Blocks handed out together come within a millisecond of each other.
        if (lastBlockNs < 0 || now - lastBlockNs > 1000000) {
            ++deliveries;
            if (lastBlockNs >= 0) longestGapNs = std::max(longestGapNs, now - lastBlockNs);
        }
        lastBlockNs = now;
        // From the server: the run ends with its seconds of audio.
        if (pulse && captured >= total) app.quit();
    });

    Tone tone;
    std::vector<float> frames;
    QList<float> chunk;
    long fed = 0;
    const auto countsBefore = threadCounts();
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
            static_cast<FakeAudioCapture&>(capture).feed(chunk);
            fed += n;
        }
        if (fed >= total) app.quit();
    });
    if (!pulse) feeder.start(10);
    app.exec();
    const double path = processCpuSeconds() - cpuStart;
    const double wall = clock.nsecsElapsed() / 1e9;
    const std::string pathThreads = perThread(countsBefore, threadCounts(), wall, double(seconds));

    const auto perSecond = [&](double cpu) { return cpu / seconds * 1000.0; };
    std::printf("Sonprobe scope/waterfall path, %d s of %s at %d/s, %d scope(s) at 1 ms/div, "
                "%d waterfall(s), platform %s\n",
                seconds, pulse ? "the sound server's captures" : "a 1 kHz tone", kRate, scopes, waterfalls,
                qPrintable(QGuiApplication::platformName()));
    std::printf("  bare loop (%-8s, peaks, FFTW): %8.2f ms CPU per s of audio (%5.2f %% of a core)\n",
                pulse ? "libpulse" : "blocks", perSecond(bare), perSecond(bare) / 10.0);
    if (bareSimple >= 0)
        std::printf("  bare loop (simple API, blocking reads): %6.2f ms CPU per s of audio (%5.2f %% of a core)\n",
                    perSecond(bareSimple), perSecond(bareSimple) / 10.0);
    std::printf("  program path:                         %8.2f ms CPU per s of audio (%5.2f %% of a core)\n",
                perSecond(path), perSecond(path) / 10.0);
    std::printf("  ratio path / bare loop:               %8.2f   (wall time of the path run %.1f s)\n",
                bare > 0 ? path / bare : 0.0, wall);
    if (bareSimple > 0)
        std::printf("  ratio path / simple-API bare loop:    %8.2f\n", path / bareSimple);
    std::printf("  per second: blocks %.1f, event-loop wake-ups %.1f; paints of scope views %.1f, "
                "waterfall views %.1f, main window widgets %.1f\n",
                blocks / wall, sleeps / wall, scopePaints.count / wall, waterfallPaints.count / wall,
                mainPaints.count / wall);
    std::printf("  stereo capture: first block after %.0f ms, %.1f deliveries a second of %.1f frames, "
                "longest gap %.0f ms\n",
                firstBlockNs / 1e6, deliveries / wall, deliveries > 0 ? double(captured) / deliveries : 0.0,
                longestGapNs / 1e6);
    std::printf("  threads, bare loop:%s\n", bareThreads.c_str());
    if (bareSimple >= 0) std::printf("  threads, simple-API bare loop:%s\n", bareSimpleThreads.c_str());
    std::printf("  threads, path:%s\n", pathThreads.c_str());
    return 0;
}
