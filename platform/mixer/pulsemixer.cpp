#include "platform/mixer/pulsemixer.h"

#include <QCoreApplication>
#include <atomic>
#include <functional>
#include <map>
#include <set>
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

QString deviceName(const PulseLine& l)
{
    return (l.description.isEmpty() ? l.name : l.description).left(kMixerDeviceNameMax);
}

const QString kNoAnswer = QStringLiteral("The sound server does not answer");
const QString kLost = QStringLiteral("The connection to the sound server was lost");
const QString kGone = QStringLiteral("The sound server has gone since its devices were listed");

}  // namespace

// One request to the server: operations started together once the
// connection is ready, maybe followed by more (then), and one answer.
// Everything in it is touched on the loop's thread or under its lock.
struct PulseMixer::Job {
    // Starts the request's operations (Session::track each).
    std::function<void(Job&, pa_context*)> start;
    // Run when the operations so far ended well; may start more.
    std::function<void(Job&, pa_context*)> then;
    // The answer, given once: done when every operation went through.
    std::function<void(bool done, const QString& error)> finish;
    quint64 connection = 0;  // the connection it must run on; 0: any
    Session* session = nullptr;
    int running = 0;
    bool failed = false;
    bool finished = false;
    QString error;
    pa_time_event* deadline = nullptr;
    // Results
    QList<PulseLine> sinks;
    QList<PulseLine> sources;
    QString defaultSink;
    QString defaultSource;
    bool success = true;
};

namespace {

using Job = PulseMixer::Job;

void takeSink(pa_context*, const pa_sink_info* i, int eol, void* data)
{
    auto* job = static_cast<Job*>(data);
    if (eol < 0)
        job->failed = true;
    else if (eol == 0 && i)
        job->sinks.append({i->index, QString::fromUtf8(i->name), QString::fromUtf8(i->description), i->volume, false});
}

void takeSource(pa_context*, const pa_source_info* i, int eol, void* data)
{
    auto* job = static_cast<Job*>(data);
    if (eol < 0)
        job->failed = true;
    else if (eol == 0 && i)
        job->sources.append({i->index, QString::fromUtf8(i->name), QString::fromUtf8(i->description), i->volume,
                             i->monitor_of_sink != PA_INVALID_INDEX});
}

void takeServerInfo(pa_context*, const pa_server_info* i, void* data)
{
    auto* job = static_cast<Job*>(data);
    if (i) {
        job->defaultSink = QString::fromUtf8(i->default_sink_name ? i->default_sink_name : "");
        job->defaultSource = QString::fromUtf8(i->default_source_name ? i->default_source_name : "");
    } else {
        job->failed = true;
    }
}

void takeSuccess(pa_context*, int success, void* data)
{
    auto* job = static_cast<Job*>(data);
    if (!success)
        job->success = false;
}

}  // namespace

// The connection: a threaded main loop and one context on it, made again
// when the server goes. libpulse's callbacks run on the loop's thread with
// its lock held; callers take the lock to start requests, and a call that
// waits sleeps on the loop's condition until its answer.
class PulseMixer::Session {
public:
    Session(QString server, PulseMixer& owner)
        : server_(std::move(server)), owner_(owner), app_(QCoreApplication::applicationName().toUtf8())
    {
        if (app_.isEmpty())
            app_ = "Quorvane";
    }
    ~Session()
    {
        if (!loop_)
            return;
        pa_threaded_mainloop_lock(loop_);
        closing_ = true;
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
        if (retry_)
            api->time_free(retry_);
        retry_ = nullptr;
        drop();
        for (const auto& job : jobs_) {
            if (job->deadline)
                api->time_free(job->deadline);
            job->deadline = nullptr;
        }
        pa_threaded_mainloop_unlock(loop_);
        pa_threaded_mainloop_stop(loop_);
        pa_threaded_mainloop_free(loop_);
    }

    int opened() const { return opened_; }

    // The number of the connection now ready; 0 when there is none.
    quint64 connection()
    {
        if (!loop_)
            return 0;
        pa_threaded_mainloop_lock(loop_);
        const quint64 c = ready() ? generation_ : 0;
        pa_threaded_mainloop_unlock(loop_);
        return c;
    }

    // Runs a request and waits for its answer (at most the deadline).
    bool wait(const std::shared_ptr<Job>& job, QString& error)
    {
        if (!startLoop(error))
            return false;
        struct Result {
            bool ended = false;
            bool done = false;
            QString error;
        };
        auto result = std::make_shared<Result>();
        pa_threaded_mainloop* loop = loop_;
        job->finish = [result, loop](bool done, const QString& e) {
            result->ended = true;
            result->done = done;
            result->error = e;
            pa_threaded_mainloop_signal(loop, 0);
        };
        pa_threaded_mainloop_lock(loop_);
        submit(job);
        while (!result->ended)
            pa_threaded_mainloop_wait(loop_);
        pa_threaded_mainloop_unlock(loop_);
        error = result->error;
        return result->done;
    }

    // Runs a request; its finish gives the answer later.
    void post(const std::shared_ptr<Job>& job)
    {
        QString error;
        if (!startLoop(error)) {
            job->finish(false, error);
            return;
        }
        pa_threaded_mainloop_lock(loop_);
        submit(job);
        pa_threaded_mainloop_unlock(loop_);
    }

    // Counts an operation of a job; a missing one fails the job.
    void track(Job& job, pa_operation* op)
    {
        if (!op) {
            job.failed = true;
            job.error = refusal();
            return;
        }
        ++job.running;
        pa_operation_set_state_callback(op, operationState, this);
        opJobs_[op] = &job;
    }

private:
    bool ready() const { return context_ && pa_context_get_state(context_) == PA_CONTEXT_READY; }

    QString refusal() const
    {
        return QStringLiteral("The sound server refused the request: %1")
            .arg(QString::fromUtf8(pa_strerror(context_ ? pa_context_errno(context_) : PA_ERR_UNKNOWN)));
    }

    bool startLoop(QString& error)
    {
        if (loop_)
            return true;
        loop_ = pa_threaded_mainloop_new();
        if (!loop_ || pa_threaded_mainloop_start(loop_) < 0) {
            if (loop_)
                pa_threaded_mainloop_free(loop_);
            loop_ = nullptr;
            error = QStringLiteral("The sound mixer cannot start its main loop");
            return false;
        }
        return true;
    }

    // With the lock held: starts the job now, when connected, or once the
    // connection is ready; its deadline runs from now.
    void submit(const std::shared_ptr<Job>& job)
    {
        jobs_.insert(job);
        job->session = this;
        if (stalled_) {
            // A request has gone unanswered: the server is frozen or busy,
            // and this one would wait as long.
            end(*job, false, kNoAnswer);
            return;
        }
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
        timeval when{};
        pa_gettimeofday(&when);
        pa_timeval_add(&when, pa_usec_t(kPulseDeadlineMs) * PA_USEC_PER_MSEC);
        job->deadline = api->time_new(api, &when, deadlinePassed, job.get());
        if (!context_)
            connect(firstConnect_ ? PA_CONTEXT_NOFLAGS : PA_CONTEXT_NOAUTOSPAWN);
        if (job->finished)
            return;
        if (ready())
            begin(*job);
        else if (context_)
            waiting_.push_back(job.get());
        else
            end(*job, false, linkError_);
    }

    void begin(Job& job)
    {
        if (job.connection && job.connection != generation_) {
            end(job, false, kGone);
            return;
        }
        job.connection = generation_;
        job.start(job, context_);
        settle(job);
    }

    // Ends a job whose operations have all ended: runs what follows, or
    // answers.
    void settle(Job& job)
    {
        if (job.running > 0)
            return;
        if (!job.failed && job.then && !job.finished && ready()) {
            auto then = std::move(job.then);
            job.then = nullptr;
            then(job, context_);
            if (job.running > 0)
                return;
        }
        end(job, !job.failed && job.success, job.error);
    }

    // Answers a job (once) and forgets it once no operation refers to it.
    void end(Job& job, bool done, QString error)
    {
        if (!job.finished) {
            job.finished = true;
            if (job.deadline) {
                pa_threaded_mainloop_get_api(loop_)->time_free(job.deadline);
                job.deadline = nullptr;
            }
            if (!done && error.isEmpty())
                error = job.failed ? refusal() : QStringLiteral("The sound server did not do it");
            if (!closing_ && job.finish)
                job.finish(done, error);
            job.finish = nullptr;
        }
        if (job.running == 0) {
            std::erase(waiting_, &job);
            for (auto it = jobs_.begin(); it != jobs_.end(); ++it)
                if (it->get() == &job) {
                    jobs_.erase(it);  // the job goes here
                    break;
                }
        }
    }

    static void deadlinePassed(pa_mainloop_api*, pa_time_event*, const timeval*, void* data)
    {
        auto* job = static_cast<Job*>(data);
        job->session->timedOut(*job);  // frees the time event as it ends the job
    }

    void timedOut(Job& job)
    {
        if (!stalled_) {
            stalled_ = true;
            tell();
        }
        std::erase(waiting_, &job);
        end(job, false, kNoAnswer);
    }

    static void operationState(pa_operation* op, void* data)
    {
        auto* s = static_cast<Session*>(data);
        const pa_operation_state_t state = pa_operation_get_state(op);
        if (state == PA_OPERATION_RUNNING)
            return;
        const auto it = s->opJobs_.find(op);
        if (it == s->opJobs_.end())
            return;
        Job& job = *it->second;
        s->opJobs_.erase(it);
        pa_operation_set_state_callback(op, nullptr, nullptr);
        pa_operation_unref(op);
        --job.running;
        if (state == PA_OPERATION_CANCELLED) {
            job.failed = true;
            if (job.error.isEmpty())
                job.error = s->linkError_.isEmpty() ? kLost : s->linkError_;
        } else {
            s->answered();
        }
        s->settle(job);
    }

    // The server answered: it is not frozen (any more).
    void answered()
    {
        if (stalled_) {
            stalled_ = false;
            tell();
        }
    }

    // Opens a connection; its state callback does the rest.
    void connect(pa_context_flags_t flags)
    {
        firstConnect_ = false;
        pa_proplist* props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, app_.constData());
        context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), nullptr, props);
        pa_proplist_free(props);
        if (!context_) {
            lose(QStringLiteral("The sound mixer cannot make a connection"));
            return;
        }
        pa_context_set_state_callback(context_, contextState, this);
        pa_context_set_subscribe_callback(context_, serverEvent, this);
        const QByteArray server = server_.toUtf8();
        if (pa_context_connect(context_, server.isEmpty() ? nullptr : server.constData(), flags, nullptr) < 0 &&
            context_)
            lose(QStringLiteral("No sound server: %1").arg(QString::fromUtf8(pa_strerror(pa_context_errno(context_)))));
    }

    static void contextState(pa_context* c, void* data)
    {
        auto* s = static_cast<Session*>(data);
        if (c != s->context_)
            return;
        const pa_context_state_t state = pa_context_get_state(c);
        if (state == PA_CONTEXT_READY)
            s->becameReady();
        else if (!PA_CONTEXT_IS_GOOD(state))
            s->lose(s->wasReady_ ? kLost
                                 : QStringLiteral("No sound server: %1")
                                       .arg(QString::fromUtf8(pa_strerror(pa_context_errno(c)))));
    }

    void becameReady()
    {
        ++generation_;
        ++opened_;
        wasReady_ = true;
        stalled_ = false;
        linkError_.clear();
        if (pa_operation* op = pa_context_subscribe(
                context_, pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE), nullptr,
                nullptr))
            pa_operation_unref(op);
        tell();
        if (opened_ > 1)
            tellLines();
        const std::vector<Job*> waiting = std::exchange(waiting_, {});
        for (Job* job : waiting)
            if (!job->finished)
                begin(*job);
    }

    // The connection failed or went: waiting requests fail, running ones are
    // cancelled by libpulse, and the server is tried again in a while.
    void lose(const QString& text)
    {
        wasReady_ = false;
        stalled_ = false;
        linkError_ = text;
        drop();
        const std::vector<Job*> waiting = std::exchange(waiting_, {});
        for (Job* job : waiting)
            end(*job, false, text);
        tell();
        if (!retry_ && !closing_) {
            pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
            timeval when{};
            pa_gettimeofday(&when);
            pa_timeval_add(&when, pa_usec_t(kPulseReconnectMs) * PA_USEC_PER_MSEC);
            retry_ = api->time_new(api, &when, retryNow, this);
        }
    }

    static void retryNow(pa_mainloop_api* api, pa_time_event* e, const timeval*, void* data)
    {
        auto* s = static_cast<Session*>(data);
        api->time_free(e);
        s->retry_ = nullptr;
        if (!s->context_ && !s->closing_)
            s->connect(PA_CONTEXT_NOAUTOSPAWN);  // notice a server that returns, never start one
    }

    void drop()
    {
        if (!context_)
            return;
        pa_context* c = context_;
        context_ = nullptr;
        pa_context_set_state_callback(c, nullptr, nullptr);
        pa_context_set_subscribe_callback(c, nullptr, nullptr);
        pa_context_disconnect(c);  // cancels its operations: their jobs fail
        pa_context_unref(c);
    }

    static void serverEvent(pa_context*, pa_subscription_event_type_t t, uint32_t, void* data)
    {
        const int facility = t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const int type = t & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        if ((facility == PA_SUBSCRIPTION_EVENT_SINK || facility == PA_SUBSCRIPTION_EVENT_SOURCE) &&
            type != PA_SUBSCRIPTION_EVENT_CHANGE)
            static_cast<Session*>(data)->tellLines();
    }

    // Tells the owner's users, on the owner's thread: whether the server can
    // be used (and why not), and that lines came or went (once for a burst).
    void tell()
    {
        if (closing_)
            return;
        const QString text = linkError_.isEmpty() && stalled_ ? kNoAnswer : linkError_;
        PulseMixer* owner = &owner_;
        QMetaObject::invokeMethod(
            owner,
            [owner, text] {
                if (owner->error_ != text)
                    traceLine(QStringLiteral("Sound mixer: ") +
                              (text.isEmpty() ? QStringLiteral("the sound server answers") : text));
                owner->error_ = text;
                owner->tellServerChanged();
            },
            Qt::QueuedConnection);
    }
    void tellLines()
    {
        if (closing_ || linesTold_.exchange(true))
            return;
        PulseMixer* owner = &owner_;
        std::atomic<bool>* told = &linesTold_;
        QMetaObject::invokeMethod(
            owner,
            [owner, told] {
                told->store(false);
                owner->tellLinesChanged();
            },
            Qt::QueuedConnection);
    }

    QString server_;
    PulseMixer& owner_;
    QByteArray app_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_time_event* retry_ = nullptr;
    quint64 generation_ = 0;  // connections made ready
    std::atomic<int> opened_{0};
    bool firstConnect_ = true;
    bool wasReady_ = false;
    bool stalled_ = false;    // a request went unanswered; nothing answered since
    bool closing_ = false;
    QString linkError_;       // why there is no connection; empty while there is one
    std::set<std::shared_ptr<Job>> jobs_;
    std::vector<Job*> waiting_;  // for the connection to be ready
    std::map<pa_operation*, Job*> opJobs_;
    std::atomic<bool> linesTold_{false};
};

namespace {

std::shared_ptr<Job> listJob()
{
    auto job = std::make_shared<Job>();
    job->start = [](Job& j, pa_context* c) {
        j.session->track(j, pa_context_get_sink_info_list(c, takeSink, &j));
        j.session->track(j, pa_context_get_source_info_list(c, takeSource, &j));
    };
    return job;
}

QList<MixerLineInfo> linesOf(const Job& j)
{
    QList<MixerLineInfo> out;
    const MixerRange range{0, kPulseVolumeNorm};  // every line's
    for (const PulseLine& l : j.sinks)
        out.append({deviceName(l), false, kPlaybackMixer, l.index, l.name, range});
    for (const PulseLine& l : j.sources)
        if (!l.monitor)
            out.append({deviceName(l), true, kRecordingMixer, l.index, l.name, range});
    return out;
}

// A job that reads one line, by its name or its index.
std::shared_ptr<Job> lineJob(bool input, const QByteArray& name, quint32 index = PA_INVALID_INDEX)
{
    auto job = std::make_shared<Job>();
    job->start = [input, name, index](Job& j, pa_context* c) {
        pa_operation* op = nullptr;
        if (index != PA_INVALID_INDEX)
            op = input ? pa_context_get_source_info_by_index(c, index, takeSource, &j)
                       : pa_context_get_sink_info_by_index(c, index, takeSink, &j);
        else
            op = input ? pa_context_get_source_info_by_name(c, name.constData(), takeSource, &j)
                       : pa_context_get_sink_info_by_name(c, name.constData(), takeSink, &j);
        j.session->track(j, op);
    };
    return job;
}

// The line a lineJob found; nothing (and the job failed) for none or a monitor.
const PulseLine* foundLine(Job& j, bool input, const QString& what)
{
    const QList<PulseLine>& found = input ? j.sources : j.sinks;
    if (found.isEmpty() || found[0].monitor) {
        j.failed = true;
        if (j.error.isEmpty())
            j.error = QStringLiteral("No such sound device: ") + what;
        return nullptr;
    }
    return &found[0];
}

// After a lineJob: sets every channel of the line it found to one value.
void thenSetVolume(Job& job, bool input, const QString& what, qint64 value)
{
    job.then = [input, what, value](Job& j, pa_context* c) {
        const PulseLine* l = foundLine(j, input, what);
        if (!l)
            return;
        if (l->volume.channels == 0) {
            j.failed = true;
            j.error = QStringLiteral("The sound device has no volume: ") + what;
            return;
        }
        pa_cvolume volume;
        pa_cvolume_set(&volume, l->volume.channels, pa_volume_t(qBound<qint64>(0, value, PA_VOLUME_MAX)));
        const QByteArray name = l->name.toUtf8();
        j.session->track(j, input ? pa_context_set_source_volume_by_name(c, name.constData(), &volume, takeSuccess, &j)
                                  : pa_context_set_sink_volume_by_name(c, name.constData(), &volume, takeSuccess, &j));
    };
}

std::shared_ptr<Job> defaultsJob()
{
    auto job = std::make_shared<Job>();
    job->start = [](Job& j, pa_context* c) { j.session->track(j, pa_context_get_server_info(c, takeServerInfo, &j)); };
    return job;
}

// Only a line of the mixer becomes a default: the server would take any
// name, even one no device has, and a monitor is no recording line.
std::shared_ptr<Job> setDefaultJob(bool input, const QString& id)
{
    const QByteArray name = id.toUtf8();
    auto job = lineJob(input, name);
    job->then = [input, id, name](Job& j, pa_context* c) {
        if (!foundLine(j, input, id))
            return;
        j.session->track(j, input ? pa_context_set_default_source(c, name.constData(), takeSuccess, &j)
                                  : pa_context_set_default_sink(c, name.constData(), takeSuccess, &j));
    };
    return job;
}

std::optional<qint64> firstChannel(const PulseLine& l)
{
    // The first channel stands for the line, as one uniform value does.
    return l.volume.channels ? std::optional<qint64>(qint64(l.volume.values[0])) : std::nullopt;
}

}  // namespace

PulseMixer::PulseMixer(QString server) : session_(std::make_unique<Session>(std::move(server), *this)) {}

PulseMixer::~PulseMixer()
{
    session_.reset();  // the loop ends before the object its answers go to
}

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
    auto job = listJob();
    QString error;
    const bool ok = session_->wait(job, error);
    listed_.clear();
    listedOn_ = 0;
    if (!ok) {
        fail(error.isEmpty() ? QStringLiteral("The sound server gave no device list") : error);
        return {};
    }
    error_.clear();
    listed_ = linesOf(*job);
    listedOn_ = job->connection;
    return listed_;
}

std::optional<MixerLineInfo> PulseMixer::listedLine(quint8 mixer, quint32 control)
{
    for (const MixerLineInfo& l : std::as_const(listed_))
        if (l.mixer == mixer && l.control == control) {
            if (listedOn_ != session_->connection()) {
                // Another connection, another server: that index may now
                // be another device.
                fail(kGone);
                return std::nullopt;
            }
            return l;
        }
    return std::nullopt;
}

std::optional<MixerRange> PulseMixer::range(quint8 mixer, quint32 control)
{
    // The range of every line is the same: a line of the listing needs no
    // question to the server.
    const auto l = listedLine(mixer, control);
    return l ? l->range : std::nullopt;
}

std::optional<qint64> PulseMixer::value(quint8 mixer, quint32 control)
{
    const auto l = listedLine(mixer, control);
    if (!l)
        return std::nullopt;
    auto job = lineJob(l->input, {}, control);
    job->connection = listedOn_;
    job->then = [input = l->input, id = l->id](Job& j, pa_context*) { foundLine(j, input, id); };
    QString error;
    if (!session_->wait(job, error)) {
        fail(error);
        return std::nullopt;
    }
    error_.clear();
    return firstChannel((l->input ? job->sources : job->sinks)[0]);
}

bool PulseMixer::setValue(quint8 mixer, quint32 control, qint64 value)
{
    const auto l = listedLine(mixer, control);
    if (!l) {
        if (error_ != kGone)
            fail(QStringLiteral("No such mixer line"));
        return false;
    }
    auto job = lineJob(l->input, {}, control);
    job->connection = listedOn_;
    thenSetVolume(*job, l->input, l->id, value);
    QString error;
    if (!session_->wait(job, error)) {
        fail(error);
        return false;
    }
    error_.clear();
    return true;
}

QString PulseMixer::defaultDevice(bool input)
{
    auto job = defaultsJob();
    QString error;
    if (!session_->wait(job, error)) {
        fail(error);
        return {};
    }
    error_.clear();
    return input ? job->defaultSource : job->defaultSink;
}

bool PulseMixer::setDefaultDevice(bool input, const QString& id)
{
    if (id.isEmpty()) {
        fail(QStringLiteral("No such sound device: "));
        return false;
    }
    auto job = setDefaultJob(input, id);
    QString error;
    if (!session_->wait(job, error)) {
        fail(error);
        return false;
    }
    error_.clear();
    return true;
}

void PulseMixer::readLines(QObject* receiver, LinesAnswer answer)
{
    auto job = listJob();
    Job* j = job.get();
    const QPointer<QObject> to(receiver);
    job->finish = [this, j, to, answer](bool done, const QString& error) {
        const QList<MixerLineInfo> lines = done ? linesOf(*j) : QList<MixerLineInfo>();
        post(to, [answer, lines, error] { answer(lines, error); });
    };
    session_->post(job);
}

void PulseMixer::readValue(bool input, const QString& id, QObject* receiver, ValueAnswer answer)
{
    auto job = lineJob(input, id.toUtf8());
    job->then = [input, id](Job& j, pa_context*) { foundLine(j, input, id); };
    Job* j = job.get();
    const QPointer<QObject> to(receiver);
    job->finish = [this, j, input, to, answer](bool done, const QString& error) {
        const std::optional<qint64> v = done ? firstChannel((input ? j->sources : j->sinks)[0]) : std::nullopt;
        post(to, [answer, v, error] { answer(v, error); });
    };
    session_->post(job);
}

void PulseMixer::writeValue(bool input, const QString& id, qint64 value, QObject* receiver, DoneAnswer answer)
{
    auto job = lineJob(input, id.toUtf8());
    thenSetVolume(*job, input, id, value);
    const QPointer<QObject> to(receiver);
    job->finish = [this, to, answer](bool done, const QString& error) {
        post(to, [answer, done, error] { answer(done, error); });
    };
    session_->post(job);
}

void PulseMixer::readDefaultDevice(bool input, QObject* receiver, DeviceAnswer answer)
{
    auto job = defaultsJob();
    Job* j = job.get();
    const QPointer<QObject> to(receiver);
    job->finish = [this, j, input, to, answer](bool done, const QString& error) {
        const QString id = done ? (input ? j->defaultSource : j->defaultSink) : QString();
        post(to, [answer, id, error] { answer(id, error); });
    };
    session_->post(job);
}

void PulseMixer::writeDefaultDevice(bool input, const QString& id, QObject* receiver, DoneAnswer answer)
{
    const QPointer<QObject> to(receiver);
    if (id.isEmpty()) {
        post(to, [answer, id] { answer(false, QStringLiteral("No such sound device: ") + id); });
        return;
    }
    auto job = setDefaultJob(input, id);
    job->finish = [this, to, answer](bool done, const QString& error) {
        post(to, [answer, done, error] { answer(done, error); });
    };
    session_->post(job);
}

std::unique_ptr<SoundMixer> makePulseMixer()
{
    return std::make_unique<PulseMixer>();
}

}  // namespace qvn
