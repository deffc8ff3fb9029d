/*
 * Keeps a current picture of the sound server and republishes it whenever it changes. Once a
 * context is ready, onState() subscribes to events and starts one read per facility; the reply
 * callbacks fill `work`, and finish() passes it to publish(), which copies it to `published` and
 * queues one `changed`. Later events run the same path for the facility they concern. When the
 * server fails, lost() publishes an empty picture and arms a timer, and onRetry() replaces the
 * context and connects again.
 */
#include "platform/linux/audio/PulseConnection.h"

#include <pulse/pulseaudio.h>

#include <QMetaObject>

#include <array>
#include <atomic>
#include <mutex>

namespace {

// What one subscription event makes us read again.
enum Facility { sources, server, recordings, playbacks, facilityCount };
// One bit per facility: four facilities give (1 << 4) - 1 = 15, the value `read` has once each was
// read.
constexpr unsigned everyFacility = (1u << facilityCount) - 1;

// A null list or a missing key gives an empty string, never an error.
QString property(pa_proplist* list, const char* key) {
    const char* value = list ? pa_proplist_gets(list, key) : nullptr;
    return value ? QString::fromUtf8(value) : QString();
}

// These two overloads hide the one field whose name differs between the info types, so that
// streamOf() can serve both.
quint32 deviceOf(const pa_source_output_info* info) {
    return info->source;
}

quint32 deviceOf(const pa_sink_input_info* info) {
    return info->sink;
}

template <typename Info>
PulseStream streamOf(const Info* info, PulseStream::Kind kind) {
    PulseStream stream;
    stream.kind = kind;
    stream.index = info->index;
    stream.binary = property(info->proplist, PA_PROP_APPLICATION_PROCESS_BINARY);
    stream.application = property(info->proplist, PA_PROP_APPLICATION_NAME);
    // A missing or non-numeric id becomes 0.
    stream.processID = property(info->proplist, PA_PROP_APPLICATION_PROCESS_ID).toLongLong();
    stream.applicationID = property(info->proplist, PA_PROP_APPLICATION_ID);
    // PipeWire names a sandboxed application from the portal; inside a sandbox the process id
    // is the sandbox's own and tells nothing.
    stream.flatpakID = property(info->proplist, "pipewire.access.portal.app_id");
    stream.corked = info->corked != 0;
    stream.device = deviceOf(info);
    stream.role = property(info->proplist, PA_PROP_MEDIA_ROLE);
    // PipeWire's clients may record an output itself rather than its monitor source.
    stream.recordsMonitor =
        property(info->proplist, "stream.capture.sink") == QLatin1String("true");
    return stream;
}

}  // namespace

// Everything but `published` (and `notifying`) belongs to libpulse's thread: its callbacks run
// there with the loop's lock held, and the owner's thread only touches it with that lock.
struct PulseConnection::Loop {
    PulseConnection* owner = nullptr;
    pa_threaded_mainloop* mainloop = nullptr;
    pa_mainloop_api* api = nullptr;
    pa_context* context = nullptr;
    pa_time_event* retryTimer = nullptr;
    std::chrono::milliseconds retry{};

    // The draft that the callbacks edit; readers see it only after publish() has copied it.
    PulseSnapshot work;
    // Lists being read; swapped into `work` when complete.
    QList<CaptureDevice> readingSources;
    // Indexes of monitor sources, which publish() compares with the device of each recording.
    QList<quint32> readingMonitors;
    // [0] collects recordings, [1] playbacks.
    QList<PulseStream> readingStreams[2];
    // A read of this facility is in flight.
    std::array<bool, facilityCount> running{};
    // An event arrived during that read, so its result may be stale and another read must follow.
    std::array<bool, facilityCount> again{};
    unsigned read = 0;  // facilities read at least once on this connection

    // Guards `published` alone, so readers never need the loop's lock.
    mutable std::mutex mutex;
    PulseSnapshot published;
    // True while a `changed` is queued on the owner's thread but not yet delivered.
    std::atomic<bool> notifying = false;

    void connect();
    void lost();
    void start(Facility facility);
    void finish(Facility facility);
    void publish();

    static void onState(pa_context* context, void* userdata);
    static void onEvent(pa_context* context, pa_subscription_event_type_t type, uint32_t,
                        void* userdata);
    static void onRetry(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata);
    static void onSource(pa_context* context, const pa_source_info* info, int eol, void* userdata);
    static void onServer(pa_context* context, const pa_server_info* info, void* userdata);
    static void onSink(pa_context* context, const pa_sink_info* info, int eol, void* userdata);
    static void onRecording(pa_context* context, const pa_source_output_info* info, int eol,
                            void* userdata);
    static void onPlayback(pa_context* context, const pa_sink_input_info* info, int eol,
                           void* userdata);
};

// Called with the loop's lock held. The flags are reset because reads belong to one context:
// neither a read in flight nor a finished one on the old context counts for the new one.
void PulseConnection::Loop::connect() {
    running = {};
    again = {};
    read = 0;
    context = pa_context_new(api, "Vornic Dededada");
    if (!context) {
        lost();
        return;
    }
    pa_context_set_state_callback(context, onState, this);
    pa_context_set_subscribe_callback(context, onEvent, this);
    // Without autospawn, trying to connect does not itself launch a sound server; an absent one is
    // handled by lost().
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        lost();
    }
}

// The server is gone or was never there: nothing to offer until a later try connects.
void PulseConnection::Loop::lost() {
    PulseSnapshot absent;
    absent.answered = true;
    // Replaces the whole draft, dropping devices and streams of the lost server. With `connected`
    // false, publish() skips its completeness check and shows this at once.
    work = absent;
    publish();
    struct timeval when;
    // Converts milliseconds to microseconds: a retry of 1000 ms becomes 1,000,000.
    pa_timeval_add(pa_gettimeofday(&when), pa_usec_t(retry.count()) * PA_USEC_PER_MSEC);
    // The context is let go in the timer, outside its own callbacks.
    if (retryTimer) {
        // The one timer event is reused, so a repeated lost() moves the pending retry instead of
        // adding a second.
        api->time_restart(retryTimer, &when);
    } else {
        retryTimer = api->time_new(api, &when, onRetry, this);
    }
}

void PulseConnection::Loop::onRetry(pa_mainloop_api*, pa_time_event*, const struct timeval*,
                                    void* userdata) {
    auto* loop = static_cast<Loop*>(userdata);
    if (loop->context) {
        // Callbacks are detached first, because disconnecting can itself report TERMINATED and
        // would lead back into lost().
        pa_context_set_state_callback(loop->context, nullptr, nullptr);
        pa_context_set_subscribe_callback(loop->context, nullptr, nullptr);
        pa_context_disconnect(loop->context);
        pa_context_unref(loop->context);
        loop->context = nullptr;
    }
    // A context cannot be connected a second time, so each try makes a new one.
    loop->connect();
}

void PulseConnection::Loop::onState(pa_context* context, void* userdata) {
    auto* loop = static_cast<Loop*>(userdata);
    if (context != loop->context) {
        return;
    }
    switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY: {
            const auto mask = pa_subscription_mask_t(
                PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SINK |
                PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT | PA_SUBSCRIPTION_MASK_SINK_INPUT |
                PA_SUBSCRIPTION_MASK_SERVER);
            // Subscribing before the first reads closes a gap: a change made while they run still
            // brings an event and a new read. Releasing the operation only drops our reference;
            // the request goes on.
            if (pa_operation* operation = pa_context_subscribe(context, mask, nullptr, nullptr)) {
                pa_operation_unref(operation);
            }
            // Set before any reply is in. publish() holds the draft back until the four first
            // reads have ended, and readers keep the previous snapshot meanwhile.
            loop->work.connected = true;
            for (int facility = 0; facility < facilityCount; ++facility) {
                loop->start(Facility(facility));
            }
            break;
        }
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            loop->lost();
            break;
        default:
            break;
    }
}

void PulseConnection::Loop::onEvent(pa_context* context, pa_subscription_event_type_t type,
                                    uint32_t, void* userdata) {
    auto* loop = static_cast<Loop*>(userdata);
    if (context != loop->context) {
        return;
    }
    // The mask strips whether the object was new, changed or removed, since each case leads to the
    // same full read.
    switch (type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) {
        case PA_SUBSCRIPTION_EVENT_SOURCE:
            loop->start(sources);
            break;
        // A sink's change may be the default output's new description or monitor.
        case PA_SUBSCRIPTION_EVENT_SINK:
        case PA_SUBSCRIPTION_EVENT_SERVER:
            loop->start(server);
            break;
        case PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT:
            loop->start(recordings);
            break;
        case PA_SUBSCRIPTION_EVENT_SINK_INPUT:
            loop->start(playbacks);
            break;
        default:
            break;
    }
}

// Reads a whole list again rather than patching it by index: a burst of events costs one read
// in flight and one after it.
void PulseConnection::Loop::start(Facility facility) {
    // Three events during one read set the same flag three times, and finish() then starts a
    // single further read.
    if (running[facility]) {
        again[facility] = true;
        return;
    }
    pa_operation* operation = nullptr;
    switch (facility) {
        case sources:
            readingSources.clear();
            readingMonitors.clear();
            operation = pa_context_get_source_info_list(context, onSource, this);
            break;
        case server:
            operation = pa_context_get_server_info(context, onServer, this);
            break;
        case recordings:
            readingStreams[0].clear();
            operation = pa_context_get_source_output_info_list(context, onRecording, this);
            break;
        case playbacks:
            readingStreams[1].clear();
            operation = pa_context_get_sink_input_info_list(context, onPlayback, this);
            break;
        case facilityCount:
            break;
    }
    // Without an operation no reply will come, so the facility must not be marked as running, or
    // later events would only set `again`.
    if (operation) {
        running[facility] = true;
        pa_operation_unref(operation);
    }
}

void PulseConnection::Loop::finish(Facility facility) {
    // Must be cleared before the start() below, which would otherwise just set `again` once more.
    running[facility] = false;
    // Also set after a failed read, so that one failing facility does not keep the others from
    // being published.
    read |= 1u << facility;
    if (again[facility]) {
        again[facility] = false;
        start(facility);
    }
    // Publishes even if another read has just begun: start() clears only the reading lists, not
    // `work`.
    publish();
}

void PulseConnection::Loop::publish() {
    if (work.connected) {
        // With only sources and server read, `read` is 1 | 2 = 3, not 15, so nothing is shown yet.
        if (read != everyFacility) {
            return;  // half a picture would look like devices that come and go
        }
        work.answered = true;
    }
    // Sources and streams are read apart; which stream records a monitor is known only now.
    for (PulseStream& stream : work.streams) {
        // The kind is checked because `device` is a source index for recordings but a sink index
        // for playbacks: a playback to sink 3 must not match monitor source 3.
        stream.recordsMonitor = stream.kind == PulseStream::Kind::recording &&
                                (stream.recordsMonitor || work.monitors.contains(stream.device));
    }
    {
        std::lock_guard lock(mutex);
        // Many events change nothing that the snapshot holds; these end here without a signal.
        if (published == work) {
            return;
        }
        published = work;
    }
    // Further publishes while a signal is queued add none, as its receivers will read the newest
    // snapshot anyway.
    if (!notifying.exchange(true)) {
        PulseConnection* target = owner;
        QMetaObject::invokeMethod(
            owner,
            [target] {
                // Cleared before emitting, so that a publish during the slots queues another
                // signal instead of being missed.
                target->loop_->notifying = false;
                emit target->changed();
            },
            Qt::QueuedConnection);
    }
}

// Called once per source with eol 0, then once more with eol positive at the end of the list or
// negative on failure. The other list callbacks follow the same pattern.
void PulseConnection::Loop::onSource(pa_context* context, const pa_source_info* info, int eol,
                                     void* userdata) {
    auto* loop = static_cast<Loop*>(userdata);
    if (context != loop->context) {
        return;
    }
    if (eol != 0) {
        // After a failure the lists in `work` stay as the last complete read left them.
        if (eol > 0) {
            loop->work.inputs = loop->readingSources;
            loop->work.monitors = loop->readingMonitors;
        }
        loop->finish(sources);
        return;
    }
    // A monitor replays what an output plays; it is not a microphone.
    if (info && info->monitor_of_sink == PA_INVALID_INDEX) {
        loop->readingSources.append(
            {QString::fromUtf8(info->name), QString::fromUtf8(info->description)});
    } else if (info) {
        loop->readingMonitors.append(info->index);
    }
}

// First of two steps: the server names its default sink, and onSink() then fetches that sink's
// description and monitor. The facility counts as running until the second step ends, so an event
// in between causes a new read afterwards.
void PulseConnection::Loop::onServer(pa_context* context, const pa_server_info* info,
                                     void* userdata) {
    auto* loop = static_cast<Loop*>(userdata);
    if (context != loop->context) {
        return;
    }
    // A failed request gives a null info, which leaves the names empty.
    loop->work.defaultInput =
        info && info->default_source_name ? QString::fromUtf8(info->default_source_name) : "";
    const QString sink =
        info && info->default_sink_name ? QString::fromUtf8(info->default_sink_name) : "";
    loop->work.defaultOutput = sink;
    pa_operation* operation =
        sink.isEmpty()
            ? nullptr
            : pa_context_get_sink_info_by_name(context, sink.toUtf8().constData(), onSink, loop);
    if (operation) {
        pa_operation_unref(operation);  // onSink finishes the read
    } else {
        // With no default sink, or no request sent, onSink() will not be called, so the read has
        // to be ended here.
        loop->work.defaultOutputName.clear();
        loop->work.defaultOutputMonitor.clear();
        loop->finish(server);
    }
}

void PulseConnection::Loop::onSink(pa_context* context, const pa_sink_info* info, int eol,
                                   void* userdata) {
    auto* loop = static_cast<Loop*>(userdata);
    if (context != loop->context) {
        return;
    }
    // The sink's entry comes first and only fills the draft; the call that ends the list finishes
    // the read.
    if (eol == 0 && info) {
        loop->work.defaultOutputName = QString::fromUtf8(info->description);
        loop->work.defaultOutputMonitor = info->monitor_source_name;
        return;
    }
    if (eol < 0) {
        // The default output went away between the two questions; the server's next event
        // names the new one.
        loop->work.defaultOutputName.clear();
        loop->work.defaultOutputMonitor.clear();
    }
    loop->finish(server);
}

namespace {

// Replaces the streams of one kind, keeping the other kind's.
void replaceStreams(QList<PulseStream>& all, PulseStream::Kind kind,
                    const QList<PulseStream>& fresh) {
    // The fresh streams go to the end, so the order of the two kinds depends on which was read
    // last.
    all.removeIf([kind](const PulseStream& stream) { return stream.kind == kind; });
    all.append(fresh);
}

}  // namespace

void PulseConnection::Loop::onRecording(pa_context* context, const pa_source_output_info* info,
                                        int eol, void* userdata) {
    auto* loop = static_cast<Loop*>(userdata);
    if (context != loop->context) {
        return;
    }
    if (eol != 0) {
        if (eol > 0) {
            replaceStreams(loop->work.streams, PulseStream::Kind::recording,
                           loop->readingStreams[0]);
        }
        loop->finish(recordings);
    } else if (info) {
        // libpulse owns `info` only for the length of the callback, so streamOf() copies what is
        // kept.
        loop->readingStreams[0].append(streamOf(info, PulseStream::Kind::recording));
    }
}

void PulseConnection::Loop::onPlayback(pa_context* context, const pa_sink_input_info* info, int eol,
                                       void* userdata) {
    auto* loop = static_cast<Loop*>(userdata);
    if (context != loop->context) {
        return;
    }
    if (eol != 0) {
        if (eol > 0) {
            replaceStreams(loop->work.streams, PulseStream::Kind::playing, loop->readingStreams[1]);
        }
        loop->finish(playbacks);
    } else if (info) {
        loop->readingStreams[1].append(streamOf(info, PulseStream::Kind::playing));
    }
}

PulseConnection::PulseConnection(std::chrono::milliseconds retry, QObject* parent)
    : QObject(parent), loop_(std::make_unique<Loop>()) {
    loop_->owner = this;
    loop_->retry = retry;
    loop_->mainloop = pa_threaded_mainloop_new();
    if (!loop_->mainloop) {
        // Without a loop there will never be a server to ask. Marking the snapshot as answered,
        // with no connection, keeps callers from waiting for it.
        loop_->work.answered = true;
        loop_->published = loop_->work;
        return;
    }
    loop_->api = pa_threaded_mainloop_get_api(loop_->mainloop);
    pa_threaded_mainloop_set_name(loop_->mainloop, "sound server");
    // The first connect happens on libpulse's thread like every later one.
    if (pa_threaded_mainloop_start(loop_->mainloop) < 0) {
        // The thread did not start, so the loop is freed without being stopped. The null pointer
        // tells the destructor that nothing is left to release.
        pa_threaded_mainloop_free(loop_->mainloop);
        loop_->mainloop = nullptr;
        loop_->work.answered = true;
        loop_->published = loop_->work;
        return;
    }
    // libpulse's thread is already running, so connect(), which runs here on the constructing
    // thread, needs the lock.
    pa_threaded_mainloop_lock(loop_->mainloop);
    loop_->connect();
    pa_threaded_mainloop_unlock(loop_->mainloop);
}

PulseConnection::~PulseConnection() {
    if (!loop_->mainloop) {
        return;
    }
    pa_threaded_mainloop_lock(loop_->mainloop);
    if (loop_->retryTimer) {
        loop_->api->time_free(loop_->retryTimer);
    }
    if (loop_->context) {
        // Detached so that disconnecting does not run lost(), which would arm a new timer on a
        // loop about to be freed.
        pa_context_set_state_callback(loop_->context, nullptr, nullptr);
        pa_context_set_subscribe_callback(loop_->context, nullptr, nullptr);
        pa_context_disconnect(loop_->context);
    }
    // The lock must be released before the stop, which waits for the thread to end; that thread
    // needs the lock to leave its loop.
    pa_threaded_mainloop_unlock(loop_->mainloop);
    pa_threaded_mainloop_stop(loop_->mainloop);
    if (loop_->context) {
        // Needs no lock now that the thread has ended, but must come before the loop is freed, as
        // the context uses its API.
        pa_context_unref(loop_->context);
    }
    pa_threaded_mainloop_free(loop_->mainloop);
}

// Only a weak pointer is kept, so the connection closes with its last holder and a later call
// makes a new one. The object belongs to the thread of the call that made it, and `changed` is
// emitted there, which needs a running event loop.
std::shared_ptr<PulseConnection> PulseConnection::shared() {
    static std::mutex mutex;
    static std::weak_ptr<PulseConnection> current;
    // Makes simultaneous first callers share one connection instead of each making their own.
    std::lock_guard lock(mutex);
    std::shared_ptr<PulseConnection> connection = current.lock();
    if (!connection) {
        connection = std::make_shared<PulseConnection>();
        current = connection;
    }
    return connection;
}

// Returns a copy, so the caller's picture stays consistent while libpulse's thread publishes newer
// ones.
PulseSnapshot PulseConnection::snapshot() const {
    std::lock_guard lock(loop_->mutex);
    return loop_->published;
}
