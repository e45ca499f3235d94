#include "platform/mixer/pulsemixer.h"

#include <QCoreApplication>
#include <functional>
#include <initializer_list>
#include <vector>

#include <pulse/pulseaudio.h>

#include "platform/trace.h"

namespace qvn {

namespace {

// One sink or source as the server describes it.
struct PulseLine {
    quint32 index = PA_INVALID_INDEX;
    QString name;
    QString description;
    pa_cvolume volume{};
    bool monitor = false;  // a source that only listens to a sink
};

struct LineList {
    QList<PulseLine> lines;
    bool failed = false;
};

void takeSink(pa_context*, const pa_sink_info* i, int eol, void* data)
{
    auto* list = static_cast<LineList*>(data);
    if (eol < 0)
        list->failed = true;
    else if (eol == 0 && i)
        list->lines.append({i->index, QString::fromUtf8(i->name), QString::fromUtf8(i->description), i->volume, false});
}

void takeSource(pa_context*, const pa_source_info* i, int eol, void* data)
{
    auto* list = static_cast<LineList*>(data);
    if (eol < 0)
        list->failed = true;
    else if (eol == 0 && i)
        list->lines.append({i->index, QString::fromUtf8(i->name), QString::fromUtf8(i->description), i->volume,
                            i->monitor_of_sink != PA_INVALID_INDEX});
}

struct Defaults {
    QString sink;
    QString source;
};

void takeServerInfo(pa_context*, const pa_server_info* i, void* data)
{
    auto* d = static_cast<Defaults*>(data);
    if (i) {
        d->sink = QString::fromUtf8(i->default_sink_name ? i->default_sink_name : "");
        d->source = QString::fromUtf8(i->default_source_name ? i->default_source_name : "");
    }
}

void takeSuccess(pa_context*, int success, void* data)
{
    *static_cast<bool*>(data) = success != 0;
}

QString deviceName(const PulseLine& l)
{
    return (l.description.isEmpty() ? l.name : l.description).left(kMixerDeviceNameMax);
}

}  // namespace

// The connection: a threaded main loop and one context on it. The loop's
// thread runs libpulse's callbacks; the caller's thread starts operations
// under the loop's lock and sleeps on the loop's condition until they end,
// the connection fails or the deadline passes.
class PulseMixer::Session {
public:
    explicit Session(QString server) : server_(std::move(server)) {}
    ~Session() { close(); }

    int opened() const { return opened_; }

    // Runs operations started by starts on the connection, opening it first
    // when needed, and waits for all of them. False with error when the
    // server is missing, fails or does not answer in time; the connection is
    // then dropped and the next call opens a new one.
    bool exchange(std::initializer_list<std::function<pa_operation*(pa_context*)>> starts, QString& error)
    {
        if (!open(error))
            return false;
        pa_threaded_mainloop_lock(loop_);
        std::vector<pa_operation*> ops;
        bool started = true;
        for (const auto& start : starts) {
            pa_operation* op = start(context_);
            if (!op) {
                started = false;
                break;
            }
            pa_operation_set_state_callback(op, wake, loop_);
            ops.push_back(op);
        }
        const bool passed = !waitUntil([&] {
            if (!contextGood())
                return true;
            for (pa_operation* op : ops)
                if (pa_operation_get_state(op) == PA_OPERATION_RUNNING)
                    return false;
            return true;
        });
        bool done = started && !passed && contextGood();
        for (pa_operation* op : ops) {
            if (pa_operation_get_state(op) != PA_OPERATION_DONE) {
                // Cancelled operations call nothing more, so the results
                // they would have written may go out of scope.
                pa_operation_cancel(op);
                done = false;
            }
            pa_operation_unref(op);
        }
        if (!done)
            error = passed ? QStringLiteral("The sound server does not answer")
                           : QStringLiteral("The sound server refused the request: %1")
                                 .arg(QString::fromUtf8(pa_strerror(pa_context_errno(context_))));
        const bool broken = passed || !contextGood();
        pa_threaded_mainloop_unlock(loop_);
        if (broken)
            close();
        return done;
    }

    // Reads one line by its control id; nothing when there is no such line
    // (a monitor is none) or the server cannot be asked.
    std::optional<PulseLine> line(quint8 mixer, quint32 control, QString& error)
    {
        if (mixer != kPlaybackMixer && mixer != kRecordingMixer)
            return std::nullopt;
        LineList found;
        const bool ok = exchange(
            {[&](pa_context* c) {
                return mixer == kRecordingMixer ? pa_context_get_source_info_by_index(c, control, takeSource, &found)
                                                : pa_context_get_sink_info_by_index(c, control, takeSink, &found);
            }},
            error);
        if (!ok || found.lines.isEmpty() || found.lines[0].monitor)
            return std::nullopt;
        return found.lines[0];
    }

private:
    static void wake(pa_operation*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); }
    static void wakeOnState(pa_context*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); }

    bool contextGood() const { return context_ && pa_context_get_state(context_) == PA_CONTEXT_READY; }

    // With the loop locked: sleeps on the loop until done() holds or the
    // deadline passes. True when done() held.
    bool waitUntil(const std::function<bool()>& done)
    {
        struct Deadline {
            pa_threaded_mainloop* loop;
            bool passed = false;
        } deadline{loop_};
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
        timeval when{};
        pa_gettimeofday(&when);
        pa_timeval_add(&when, pa_usec_t(kPulseDeadlineMs) * PA_USEC_PER_MSEC);
        pa_time_event* timer = api->time_new(
            api, &when,
            [](pa_mainloop_api*, pa_time_event*, const timeval*, void* data) {
                auto* d = static_cast<Deadline*>(data);
                d->passed = true;
                pa_threaded_mainloop_signal(d->loop, 0);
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

    bool open(QString& error)
    {
        if (loop_) {
            pa_threaded_mainloop_lock(loop_);
            const bool good = contextGood();
            pa_threaded_mainloop_unlock(loop_);
            if (good)
                return true;
            close();
        }
        loop_ = pa_threaded_mainloop_new();
        if (!loop_ || pa_threaded_mainloop_start(loop_) < 0) {
            error = QStringLiteral("The sound mixer cannot start its main loop");
            close();
            return false;
        }
        pa_threaded_mainloop_lock(loop_);
        pa_proplist* props = pa_proplist_new();
        const QByteArray app = QCoreApplication::applicationName().toUtf8();
        pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, app.isEmpty() ? "Quorvane" : app.constData());
        context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), nullptr, props);
        pa_proplist_free(props);
        bool ready = false;
        if (context_) {
            pa_context_set_state_callback(context_, wakeOnState, loop_);
            const QByteArray server = server_.toUtf8();
            if (pa_context_connect(context_, server.isEmpty() ? nullptr : server.constData(), PA_CONTEXT_NOFLAGS,
                                   nullptr) >= 0) {
                const bool settled = waitUntil([this] {
                    const pa_context_state_t s = pa_context_get_state(context_);
                    return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
                });
                ready = contextGood();
                if (!settled)
                    error = QStringLiteral("The sound server does not answer");
            }
            if (!ready && error.isEmpty())
                error = QStringLiteral("No sound server: %1")
                            .arg(QString::fromUtf8(pa_strerror(pa_context_errno(context_))));
        } else {
            error = QStringLiteral("The sound mixer cannot make a connection");
        }
        pa_threaded_mainloop_unlock(loop_);
        if (!ready) {
            close();
            return false;
        }
        ++opened_;
        return true;
    }

    void close()
    {
        if (!loop_)
            return;
        pa_threaded_mainloop_lock(loop_);
        if (context_) {
            pa_context_set_state_callback(context_, nullptr, nullptr);
            pa_context_disconnect(context_);
            pa_context_unref(context_);
            context_ = nullptr;
        }
        pa_threaded_mainloop_unlock(loop_);
        pa_threaded_mainloop_stop(loop_);
        pa_threaded_mainloop_free(loop_);
        loop_ = nullptr;
    }

    QString server_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    int opened_ = 0;
};

PulseMixer::PulseMixer(QString server) : session_(std::make_unique<Session>(std::move(server))) {}

PulseMixer::~PulseMixer() = default;

int PulseMixer::connectionsOpened() const
{
    return session_->opened();
}

// A failure is traced when it is new, not again on every call that meets it.
void PulseMixer::fail(const QString& text)
{
    if (error_ != text)
        traceLine(QStringLiteral("Sound mixer: ") + text);
    error_ = text;
}

QList<MixerLineInfo> PulseMixer::lines()
{
    LineList sinks;
    LineList sources;
    QString error;
    const bool ok = session_->exchange(
        {[&](pa_context* c) { return pa_context_get_sink_info_list(c, takeSink, &sinks); },
         [&](pa_context* c) { return pa_context_get_source_info_list(c, takeSource, &sources); }},
        error);
    listed_.clear();
    if (!ok || sinks.failed || sources.failed) {
        fail(error.isEmpty() ? QStringLiteral("The sound server gave no device list") : error);
        return {};
    }
    error_.clear();
    for (const PulseLine& l : std::as_const(sinks.lines))
        listed_.append({deviceName(l), false, kPlaybackMixer, l.index, l.name});
    for (const PulseLine& l : std::as_const(sources.lines))
        if (!l.monitor)
            listed_.append({deviceName(l), true, kRecordingMixer, l.index, l.name});
    return listed_;
}

std::optional<MixerRange> PulseMixer::range(quint8 mixer, quint32 control)
{
    // The range of every line is the same: a line of the last listing needs
    // no question to the server.
    for (const MixerLineInfo& l : std::as_const(listed_))
        if (l.mixer == mixer && l.control == control)
            return MixerRange{0, kPulseVolumeNorm};
    QString error;
    if (!session_->line(mixer, control, error)) {
        if (!error.isEmpty())
            fail(error);
        return std::nullopt;
    }
    error_.clear();
    return MixerRange{0, kPulseVolumeNorm};
}

std::optional<qint64> PulseMixer::value(quint8 mixer, quint32 control)
{
    QString error;
    const auto l = session_->line(mixer, control, error);
    if (!l) {
        if (!error.isEmpty())
            fail(error);
        return std::nullopt;
    }
    error_.clear();
    if (l->volume.channels == 0)
        return std::nullopt;
    // The first channel stands for the line, as one uniform value does.
    return qint64(l->volume.values[0]);
}

bool PulseMixer::setValue(quint8 mixer, quint32 control, qint64 value)
{
    QString error;
    const auto l = session_->line(mixer, control, error);
    if (!l || l->volume.channels == 0) {
        fail(error.isEmpty() ? QStringLiteral("No such mixer line") : error);
        return false;
    }
    pa_cvolume volume;
    pa_cvolume_set(&volume, l->volume.channels, pa_volume_t(qBound<qint64>(0, value, PA_VOLUME_MAX)));
    bool success = false;
    const bool ok = session_->exchange(
        {[&](pa_context* c) {
            return mixer == kRecordingMixer
                       ? pa_context_set_source_volume_by_index(c, control, &volume, takeSuccess, &success)
                       : pa_context_set_sink_volume_by_index(c, control, &volume, takeSuccess, &success);
        }},
        error);
    if (!ok || !success) {
        fail(error.isEmpty() ? QStringLiteral("The sound server did not set the volume") : error);
        return false;
    }
    error_.clear();
    return true;
}

QString PulseMixer::defaultDevice(bool input)
{
    Defaults d;
    QString error;
    if (!session_->exchange({[&](pa_context* c) { return pa_context_get_server_info(c, takeServerInfo, &d); }},
                            error)) {
        fail(error);
        return {};
    }
    error_.clear();
    return input ? d.source : d.sink;
}

bool PulseMixer::setDefaultDevice(bool input, const QString& id)
{
    // Only a line of the mixer becomes a default: the server would take any
    // name, even one no device has, and a monitor is no recording line.
    const QByteArray name = id.toUtf8();
    LineList found;
    QString error;
    const bool listed = !name.isEmpty() &&
                        session_->exchange({[&](pa_context* c) {
                                               return input ? pa_context_get_source_info_by_name(c, name.constData(),
                                                                                                 takeSource, &found)
                                                            : pa_context_get_sink_info_by_name(c, name.constData(),
                                                                                               takeSink, &found);
                                           }},
                                           error);
    if (!listed || found.lines.isEmpty() || found.lines[0].monitor) {
        fail(error.isEmpty() ? QStringLiteral("No such sound device: ") + id : error);
        return false;
    }
    bool success = false;
    const bool ok = session_->exchange(
        {[&](pa_context* c) {
            return input ? pa_context_set_default_source(c, name.constData(), takeSuccess, &success)
                         : pa_context_set_default_sink(c, name.constData(), takeSuccess, &success);
        }},
        error);
    if (!ok || !success) {
        fail(error.isEmpty() ? QStringLiteral("The sound server did not change the default device")
                                         : error);
        return false;
    }
    error_.clear();
    return true;
}

std::unique_ptr<SoundMixer> makePulseMixer()
{
    return std::make_unique<PulseMixer>();
}

}  // namespace qvn
