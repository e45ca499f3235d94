#include "platform/audio/pulseaudio.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <QMetaObject>
#include <QTimer>
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cmath>
#include <functional>
#include <mutex>
#include <vector>

namespace qvn {

namespace {

constexpr int kDefaultRate = 48000;
// How long the calling thread waits on the server (connecting, listing the
// devices, opening a stream) before it counts as not answering.
constexpr int kServerWaitMs = 2000;
// How much sound an output keeps queued at the server, and how much a
// capture hands over at a time. A quarter second rides out a station PC
// that is busy for a moment (a message must reach the radio without a gap);
// a tone or message takes no longer to start, as its source is at hand.
constexpr int kOutputBufferMs = 250;
constexpr int kCaptureFragmentMs = 20;
// A capture's thread is woken for two fragments at the least: small blocks
// (a scope's 10 ms) come in pairs of fragments, 25 times a second, as often
// as a display paints, rather than with every fragment.
constexpr int kCaptureHandOverMs = 2 * kCaptureFragmentMs;
// How long the played position may stand still while the end of a source
// plays out before the device counts as stopped.
constexpr int kDrainStallMs = 1000;
// While the end of a source plays out: how often the played position is
// read.
constexpr int kDrainPollMs = 10;

using Device = PulseDevice;

void wakeLoop(void* loop)
{
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}

qint16 toPcm16(float v)
{
    const double s = std::round(double(v) * kSampleFullScale);
    return qint16(std::clamp(s, -32768.0, 32767.0));
}

}  // namespace

std::optional<QByteArray> PulseDeviceFor(const QList<PulseDevice>& devices, const QString& name)
{
    if (name.isEmpty())
        return QByteArray();
    for (const PulseDevice& d : devices)
        if (QString::fromUtf8(d.name) == name)
            return d.name;
    for (const PulseDevice& d : devices)
        if (d.description == name)
            return d.name;
    for (const PulseDevice& d : devices)
        if (d.description.startsWith(name))
            return d.name;
    return std::nullopt;
}

// One connection to the server: a threaded main loop and a context on it.
// The loop's thread runs libpulse's callbacks; the caller's thread starts
// operations under the loop's lock and sleeps on the loop's condition until
// they end or a deadline passes. A context that failed is replaced by a new
// one on the next call that needs it.
class PulseAudioConnection {
public:
    PulseAudioConnection()
    {
        loop_ = pa_threaded_mainloop_new();
        if (loop_ && pa_threaded_mainloop_start(loop_) < 0) {
            pa_threaded_mainloop_free(loop_);
            loop_ = nullptr;
        }
    }
    ~PulseAudioConnection()
    {
        if (!loop_)
            return;
        lock();
        dropContext();
        unlock();
        pa_threaded_mainloop_stop(loop_);
        pa_threaded_mainloop_free(loop_);
    }
    PulseAudioConnection(const PulseAudioConnection&) = delete;
    PulseAudioConnection& operator=(const PulseAudioConnection&) = delete;

    bool valid() const { return loop_ != nullptr; }
    void lock() { pa_threaded_mainloop_lock(loop_); }
    void unlock() { pa_threaded_mainloop_unlock(loop_); }
    pa_threaded_mainloop* loop() const { return loop_; }

    // With the loop locked: whether the context is connected.
    bool good() const { return context_ && pa_context_get_state(context_) == PA_CONTEXT_READY; }

    // With the loop locked: the connected context, made anew when there is
    // none or it failed; nullptr when the server cannot be reached.
    pa_context* context()
    {
        if (!loop_)
            return nullptr;
        if (good())
            return context_;
        dropContext();
        pa_proplist* props = pa_proplist_new();
        const QByteArray app = QCoreApplication::applicationName().toUtf8();
        pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, app.isEmpty() ? "Quorvane" : app.constData());
        context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), nullptr, props);
        pa_proplist_free(props);
        if (!context_)
            return nullptr;
        pa_context_set_state_callback(context_, [](pa_context*, void* l) { wakeLoop(l); }, loop_);
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOFLAGS, nullptr) >= 0)
            waitUntil([this] {
                const pa_context_state_t s = pa_context_get_state(context_);
                return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
            });
        if (!good()) {
            dropContext();
            return nullptr;
        }
        return context_;
    }

    // With the loop locked: sleeps on the loop until done() holds or the
    // deadline passes. True when done() held.
    bool waitUntil(const std::function<bool()>& done, int ms = kServerWaitMs)
    {
        struct Deadline {
            pa_threaded_mainloop* loop;
            bool passed = false;
        } deadline{loop_};
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
        timeval when{};
        pa_gettimeofday(&when);
        pa_timeval_add(&when, pa_usec_t(ms) * PA_USEC_PER_MSEC);
        pa_time_event* timer = api->time_new(
            api, &when,
            [](pa_mainloop_api*, pa_time_event*, const timeval*, void* data) {
                auto* d = static_cast<Deadline*>(data);
                d->passed = true;
                wakeLoop(d->loop);
            },
            &deadline);
        bool ok = done();
        while (!ok && !deadline.passed) {
            pa_threaded_mainloop_wait(loop_);
            ok = done();
        }
        api->time_free(timer);
        return ok;
    }

    // With the loop locked: runs an operation to its end. False when it
    // could not start, failed, or did not end in time (then it is
    // cancelled, so that it writes nothing more).
    bool run(pa_operation* op)
    {
        if (!op)
            return false;
        pa_operation_set_state_callback(op, [](pa_operation*, void* l) { wakeLoop(l); }, loop_);
        waitUntil([&] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING || !good(); });
        const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
        if (pa_operation_get_state(op) == PA_OPERATION_RUNNING)
            pa_operation_cancel(op);
        pa_operation_unref(op);
        return done;
    }

    // The sinks (outputs) or sources (inputs, monitors left out), in the
    // server's order; false when the server cannot be asked.
    bool devices(bool outputs, QList<Device>& list)
    {
        if (!loop_)
            return false;
        lock();
        bool ok = false;
        if (pa_context* c = context()) {
            ok = outputs ? run(pa_context_get_sink_info_list(
                               c,
                               [](pa_context*, const pa_sink_info* i, int eol, void* data) {
                                   if (eol == 0 && i)
                                       static_cast<QList<Device>*>(data)->append(
                                           {QByteArray(i->name), QString::fromUtf8(i->description)});
                               },
                               &list))
                         : run(pa_context_get_source_info_list(
                               c,
                               [](pa_context*, const pa_source_info* i, int eol, void* data) {
                                   if (eol == 0 && i && i->monitor_of_sink == PA_INVALID_INDEX)
                                       static_cast<QList<Device>*>(data)->append(
                                           {QByteArray(i->name), QString::fromUtf8(i->description)});
                               },
                               &list));
        }
        unlock();
        return ok;
    }

private:
    void dropContext()
    {
        if (!context_)
            return;
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
};

namespace {

// The part that a capture and an output share: a stream on the connection
// whose events (from the loop's thread) are served on the object's own
// thread, one service call for any number of events that came meanwhile.
// A capture takes its data on the loop's thread as it comes (readOnLoop,
// with the loop locked), and is served only when that says so: its own
// thread then neither takes the loop's lock nor wakes for each fragment.
class StreamLink {
public:
    StreamLink(std::shared_ptr<PulseAudioConnection> connection, QObject* owner, std::function<void()> serve,
               std::function<bool(pa_stream*)> readOnLoop = {})
        : connection_(std::move(connection)), owner_(owner), serve_(std::move(serve)),
          readOnLoop_(std::move(readOnLoop))
    {
    }
    ~StreamLink() { close(); }

    PulseAudioConnection& connection() { return *connection_; }
    pa_stream* stream() const { return stream_; }

    // Opens a stream on the device (empty: the default) and waits until the
    // server has taken it. False when it cannot be opened.
    bool open(const QByteArray& device, const pa_sample_spec& spec, const pa_buffer_attr& attr, bool playback)
    {
        close();
        PulseAudioConnection& c = *connection_;
        if (!c.valid())
            return false;
        c.lock();
        pa_context* context = c.context();
        if (context) {
            stream_ = pa_stream_new(context, playback ? "Playback" : "Capture", &spec, nullptr);
        }
        if (stream_) {
            pa_stream_set_state_callback(stream_, &StreamLink::stateEvent, this);
            if (playback)
                pa_stream_set_write_callback(stream_, [](pa_stream* s, size_t, void* self) { event(s, self); }, this);
            else
                pa_stream_set_read_callback(stream_, &StreamLink::readEvent, this);
            // A stream stays on its device: one whose device goes is ended
            // rather than moved to another (a radio would send the sound of
            // another device, or a level would show another input).
            const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
            const char* dev = device.isEmpty() ? nullptr : device.constData();
            const int r = playback ? pa_stream_connect_playback(stream_, dev, &attr, flags, nullptr, nullptr)
                                   : pa_stream_connect_record(stream_, dev, &attr, flags);
            if (r >= 0)
                c.waitUntil([this] {
                    const pa_stream_state_t s = pa_stream_get_state(stream_);
                    return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s);
                });
        }
        const bool ready = stream_ && pa_stream_get_state(stream_) == PA_STREAM_READY;
        c.unlock();
        if (!ready)
            close();
        return ready;
    }

    void close()
    {
        if (!stream_)
            return;
        PulseAudioConnection& c = *connection_;
        c.lock();
        if (timing_) {
            pa_operation_cancel(timing_);
            pa_operation_unref(timing_);
            timing_ = nullptr;
        }
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)))
            pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
        c.unlock();
    }

    // With the loop locked: whether the stream failed, and then whether the
    // server is still there (the device went) or not (the server went).
    bool failed(bool* serverThere) const
    {
        const pa_stream_state_t s = pa_stream_get_state(stream_);
        if (PA_STREAM_IS_GOOD(s))
            return false;
        *serverThere = connection_->good();
        return true;
    }

    // With the loop locked: how far the server has read the stream (bytes)
    // and how long its device takes to play what it has read, as last told
    // (false before it told anything); a fresh account is asked for unless
    // one is on its way.
    bool position(qint64* readBytes, qint64* deviceDelayUs)
    {
        if (timing_ && pa_operation_get_state(timing_) != PA_OPERATION_RUNNING) {
            pa_operation_unref(timing_);
            timing_ = nullptr;
        }
        if (!timing_)
            timing_ = pa_stream_update_timing_info(stream_, nullptr, nullptr);
        const pa_timing_info* t = pa_stream_get_timing_info(stream_);
        if (!t || t->read_index_corrupt)
            return false;
        *readBytes = t->read_index;
        *deviceDelayUs = qint64(t->sink_usec);
        return true;
    }

    // With the loop locked: starts playing what the server holds even where
    // less than its start-up amount was given.
    void trigger()
    {
        if (pa_operation* op = pa_stream_trigger(stream_, nullptr, nullptr))
            pa_operation_unref(op);
    }

    // Whether the stream's state changed since the last call (its end or
    // failure among them): only then need its state be read.
    bool takeStateChange() { return stateChanged_.exchange(false); }

    // From any thread: the owner is served on its own thread, once for any
    // number of calls before it is.
    void post()
    {
        if (pending_.exchange(true))
            return;
        QMetaObject::invokeMethod(owner_, [this] {
            pending_ = false;
            serve_();
        }, Qt::QueuedConnection);
    }

private:
    // From the loop's thread: a thread waiting on the loop (for the stream
    // to open) wakes, and the owner is served on its own thread.
    static void event(pa_stream*, void* self)
    {
        auto* link = static_cast<StreamLink*>(self);
        wakeLoop(link->connection_->loop());
        link->post();
    }
    static void stateEvent(pa_stream* s, void* self)
    {
        static_cast<StreamLink*>(self)->stateChanged_ = true;
        event(s, self);
    }
    static void readEvent(pa_stream* s, size_t, void* self)
    {
        auto* link = static_cast<StreamLink*>(self);
        if (!link->readOnLoop_)
            event(s, self);
        else if (link->readOnLoop_(s))
            link->post();
    }

    std::shared_ptr<PulseAudioConnection> connection_;
    QObject* owner_;
    std::function<void()> serve_;
    std::function<bool(pa_stream*)> readOnLoop_;
    pa_stream* stream_ = nullptr;
    pa_operation* timing_ = nullptr;
    std::atomic<bool> pending_{false};
    std::atomic<bool> stateChanged_{false};
};

// A capture reads its stream on the loop's thread as the server hands the
// fragments over, converts them to float samples there, and hands them to
// its own thread only once they complete a block and two fragments: a
// scope's small blocks are served every second fragment, a capture with
// large blocks (a level bar's) a few times a second.
class PulseAudioCapture final : public AudioCapture {
public:
    PulseAudioCapture(int channels, std::shared_ptr<PulseAudioConnection> connection)
        : AudioCapture(channels),
          link_(std::move(connection), this, [this] { serve(); }, [this](pa_stream* s) { return readOnLoop(s); })
    {
    }
    ~PulseAudioCapture() override { stop(); }

    QString device() const override { return device_; }
    void setDevice(const QString& description) override { device_ = description; }
    bool isRunning() const override { return link_.stream() != nullptr; }

    bool start() override
    {
        stop();
        QList<Device> sources;
        if (!link_.connection().devices(false, sources) || sources.isEmpty()) {
            Q_EMIT errorOccurred(QStringLiteral("No capture device"));
            return false;
        }
        pa_sample_spec spec{PA_SAMPLE_S16LE, uint32_t(kDefaultRate), uint8_t(channels())};
        pa_buffer_attr attr{};
        attr.maxlength = uint32_t(-1);
        attr.tlength = attr.prebuf = attr.minreq = uint32_t(-1);
        attr.fragsize = uint32_t(pa_usec_to_bytes(pa_usec_t(kCaptureFragmentMs) * PA_USEC_PER_MSEC, &spec));
        // Nothing of a former stream is left to hand over (it is closed:
        // the loop's thread no longer reads it).
        resetPending();
        {
            std::lock_guard<std::mutex> hold(incomingLock_);
            incoming_.clear();
            partial_.clear();
            wanted_ = bufferSize();
        }
        const std::optional<QByteArray> device = PulseDeviceFor(sources, device_);
        if (!device || !link_.open(*device, spec, attr, false)) {
            Q_EMIT errorOccurred(QStringLiteral("The capture device cannot be opened"));
            return false;
        }
        setSampleRate(kDefaultRate);
        return true;
    }

    void stop() override { link_.close(); }

protected:
    void bufferSizeChanged() override { rearm(); }

private:
    // On the loop's thread, with the loop locked: takes what the stream has
    // read; true when the owner is to be served (handOverDue).
    bool readOnLoop(pa_stream* s)
    {
        std::lock_guard<std::mutex> hold(incomingLock_);
        while (pa_stream_readable_size(s) > 0) {
            const void* data = nullptr;
            size_t n = 0;
            if (pa_stream_peek(s, &data, &n) < 0 || n == 0)
                break;
            append(static_cast<const char*>(data), n);  // no data: a hole in the stream
            pa_stream_drop(s);
        }
        return handOverDue();
    }

    // With incomingLock_ held: whether what came completes the next block
    // and the least hand-over.
    bool handOverDue() const
    {
        const qsizetype handOver = qsizetype(kDefaultRate) * kCaptureHandOverMs / 1000;
        return !incoming_.empty() &&
               qsizetype(incoming_.size()) >= std::max(qsizetype(wanted_), handOver) * channels();
    }

    // With incomingLock_ held: appends 16-bit samples (null data: silence).
    // A read may end inside a frame: its bytes wait for the next read.
    void append(const char* data, size_t n)
    {
        const size_t frameBytes = 2 * size_t(channels());
        size_t used = 0;
        if (!partial_.isEmpty()) {
            used = std::min(n, frameBytes - size_t(partial_.size()));
            if (data)
                partial_.append(data, qsizetype(used));
            else
                partial_.append(qsizetype(used), '\0');
            if (size_t(partial_.size()) < frameBytes)
                return;
            convert(partial_.constData(), frameBytes);
            partial_.clear();
        }
        const size_t whole = (n - used) / frameBytes * frameBytes;
        convert(data ? data + used : nullptr, whole);
        used += whole;
        if (used < n) {
            if (data)
                partial_.append(data + used, qsizetype(n - used));
            else
                partial_.append(qsizetype(n - used), '\0');
        }
    }

    void convert(const char* data, size_t bytes)
    {
        const size_t at = incoming_.size();
        incoming_.resize(at + bytes / 2);
        float* out = incoming_.data() + at;
        for (size_t i = 0; i < bytes / 2; ++i) {
            qint16 v = 0;
            if (data)
                std::memcpy(&v, data + 2 * i, 2);
            out[i] = float(v / kSampleFullScale);
        }
    }

    void serve()
    {
        if (!link_.stream())
            return;
        if (link_.takeStateChange()) {
            PulseAudioConnection& c = link_.connection();
            c.lock();
            bool serverThere = false;
            const bool failed = link_.failed(&serverThere);
            c.unlock();
            if (failed) {
                // A device that fails while it runs (unplugged, sound server
                // gone): the stream is let go, so the capture no longer
                // counts as running and a start opens it anew; then it is
                // said.
                stop();
                Q_EMIT errorOccurred(QStringLiteral("The capture device stopped working"));
                return;
            }
        }
        // The samples are taken out before they are handed on: a handler of
        // blockReady may run events in which this is served again.
        std::vector<float> samples;
        samples.swap(spare_);
        {
            std::lock_guard<std::mutex> hold(incomingLock_);
            samples.swap(incoming_);
            // What completes the next block once these are delivered.
            const int frames = int(samples.size() / size_t(channels()));
            wanted_ = bufferSize() - (pendingFrames() + frames) % bufferSize();
        }
        if (!samples.empty())
            deliver(samples.data(), int(samples.size() / size_t(channels())));
        samples.clear();
        spare_.swap(samples);  // its room serves the next fragments
        rearm();
    }

    // The frames that complete the next block, as they stand now (a handler
    // may have changed the block's size); served at once when they are in.
    void rearm()
    {
        bool ready = false;
        {
            std::lock_guard<std::mutex> hold(incomingLock_);
            wanted_ = std::max(0, bufferSize() - pendingFrames());
            ready = handOverDue();
        }
        if (ready && link_.stream())
            link_.post();
    }

    QString device_;
    StreamLink link_;
    // Filled on the loop's thread, taken on the capture's own.
    std::mutex incomingLock_;
    std::vector<float> incoming_;
    QByteArray partial_;
    int wanted_ = 1;
    std::vector<float> spare_;
};

class PulseAudioOutput final : public AudioOutput {
public:
    explicit PulseAudioOutput(std::shared_ptr<PulseAudioConnection> connection)
        : link_(std::move(connection), this, [this] { serve(); })
    {
        drainPoll_.setInterval(kDrainPollMs);
        drainPoll_.callOnTimeout(this, [this] { checkPlayedOut(); });
    }
    ~PulseAudioOutput() override { close(); }

    QString device() const override { return device_; }
    void setDevice(const QString& description) override
    {
        device_ = description;
        if (enabled_)
            reopen();
    }
    void setSource(PullSource* source) override
    {
        if (source == source_)
            return;
        source_ = source;
        if (enabled_)
            reopen();
    }
    PullSource* source() const override { return source_; }
    void setEnabled(bool on) override
    {
        if (on == enabled_)
            return;
        enabled_ = on;
        if (on)
            reopen();
        else
            close();
    }
    bool isEnabled() const override { return enabled_; }

    bool open() override
    {
        if (enabled_ && link_.stream())
            return true;
        // The server answers and has the device named (or, for no name, a
        // default device) to play on.
        QList<Device> sinks;
        return link_.connection().devices(true, sinks) && !sinks.isEmpty() && PulseDeviceFor(sinks, device_);
    }

private:
    void close()
    {
        drainPoll_.stop();
        link_.close();
        ending_ = false;
        writtenBytes_ = 0;
    }

    // A device that failed is let go and the output ends (no longer
    // enabled), so the next start opens it anew; then it is said.
    void fail(const QString& text)
    {
        close();
        enabled_ = false;
        Q_EMIT errorOccurred(text);
    }

    void reopen()
    {
        close();
        if (!source_)
            return;
        QList<Device> sinks;
        if (!link_.connection().devices(true, sinks)) {
            fail(QStringLiteral("The output device cannot be opened"));
            return;
        }
        if (sinks.isEmpty()) {
            fail(QStringLiteral("No output device"));
            return;
        }
        spec_ = pa_sample_spec{PA_SAMPLE_S16LE, uint32_t(std::max(1, source_->sampleRate())),
                               uint8_t(std::clamp(source_->channels(), 1, int(PA_CHANNELS_MAX)))};
        pa_buffer_attr attr{};
        attr.maxlength = uint32_t(-1);
        attr.tlength = uint32_t(pa_usec_to_bytes(pa_usec_t(kOutputBufferMs) * PA_USEC_PER_MSEC, &spec_));
        attr.prebuf = attr.minreq = attr.fragsize = uint32_t(-1);
        const std::optional<QByteArray> device = PulseDeviceFor(sinks, device_);
        if (!device || !link_.open(*device, spec_, attr, true)) {
            fail(QStringLiteral("The output device cannot be opened"));
            return;
        }
        serve();
    }

    // Fills what the server asks for from the source; once the source has
    // ended, waits until the server has played everything, then tells it.
    void serve()
    {
        if (!link_.stream())
            return;
        PulseAudioConnection& c = link_.connection();
        c.lock();
        bool serverThere = false;
        if (link_.failed(&serverThere)) {
            c.unlock();
            // A device that goes away while it plays (unplugged, its sink
            // unloaded) or a server that goes.
            fail(serverThere ? QStringLiteral("The output device was removed")
                             : QStringLiteral("The output device stopped working"));
            return;
        }
        if (ending_) {
            c.unlock();
            return;
        }
        const size_t writable = pa_stream_writable_size(link_.stream());
        c.unlock();
        if (!source_ || writable == size_t(-1))
            return;
        const int ch = spec_.channels;
        const int frames = int(std::min<size_t>(writable / (2 * size_t(ch)), 1 << 16));
        if (frames <= 0)
            return;
        floats_.resize(qsizetype(frames) * ch);
        const int got = source_->read(floats_.data(), frames);
        const bool ended = got < frames && source_->atEnd();
        pcm_.resize(qsizetype(got) * ch);
        for (qsizetype i = 0; i < pcm_.size(); ++i)
            pcm_[i] = toPcm16(floats_[i]);
        c.lock();
        if (link_.stream()) {
            if (!pcm_.isEmpty() && pa_stream_write(link_.stream(), pcm_.constData(), size_t(pcm_.size()) * 2,
                                                   nullptr, 0, PA_SEEK_RELATIVE) == 0)
                writtenBytes_ += qint64(pcm_.size()) * 2;
            if (ended) {
                ending_ = true;
                link_.trigger();
            }
        }
        c.unlock();
        if (ended) {
            drainLastRead_ = -1;
            drainTail_.invalidate();
            drainStill_.start();
            drainPoll_.start();
        }
    }

    // Once the source has ended: waits until the server has read everything
    // the source gave and its device has had the time to play it, then
    // tells the source; a read position that stands still meanwhile is a
    // device that stopped.
    void checkPlayedOut()
    {
        if (!link_.stream()) {
            drainPoll_.stop();
            return;
        }
        PulseAudioConnection& c = link_.connection();
        c.lock();
        qint64 read = -1, delayUs = 0;
        const bool known = link_.position(&read, &delayUs);
        c.unlock();
        if (known && read >= writtenBytes_) {
            if (!drainTail_.isValid()) {
                drainTail_.start();
                drainTailMs_ = delayUs / 1000 + 1;
            }
            if (drainTail_.elapsed() < drainTailMs_)
                return;
            drainPoll_.stop();
            ending_ = false;
            // Told last: the source's owner may close this output.
            if (PullSource* playing = source_)
                playing->playedOut();
            return;
        }
        if (read != drainLastRead_) {
            drainLastRead_ = read;
            drainStill_.restart();
        } else if (drainStill_.elapsed() > kDrainStallMs) {
            fail(QStringLiteral("The output device stopped playing"));
        }
    }

    QString device_;
    PullSource* source_ = nullptr;
    bool enabled_ = false;
    bool ending_ = false;
    pa_sample_spec spec_{};
    StreamLink link_;
    qint64 writtenBytes_ = 0;
    QTimer drainPoll_;
    QElapsedTimer drainStill_;
    QElapsedTimer drainTail_;
    qint64 drainTailMs_ = 0;
    qint64 drainLastRead_ = -1;
    QList<float> floats_;
    QList<qint16> pcm_;
};

QStringList descriptions(const QList<Device>& devices)
{
    QStringList out;
    for (const Device& d : devices)
        out << d.description;
    return out;
}

}  // namespace

PulseAudioSystem::PulseAudioSystem() : connection_(std::make_shared<PulseAudioConnection>()) {}

PulseAudioSystem::~PulseAudioSystem() = default;

QStringList PulseAudioSystem::outputDevices()
{
    QList<Device> list;
    connection_->devices(true, list);
    return descriptions(list);
}

QStringList PulseAudioSystem::inputDevices()
{
    QList<Device> list;
    connection_->devices(false, list);
    return descriptions(list);
}

std::unique_ptr<AudioCapture> PulseAudioSystem::makeCapture(int channels)
{
    return std::make_unique<PulseAudioCapture>(channels, connection_);
}

std::unique_ptr<AudioOutput> PulseAudioSystem::makeOutput()
{
    return std::make_unique<PulseAudioOutput>(connection_);
}

}  // namespace qvn
