/*
 * Runs a live level check of the microphone and the computer's sound as a chain of coroutines.
 * setPreview starts a run; listen prepares the sources, watches them and cleans up, and finish may
 * start the next run. Levels leave the capture queue through the meter and are posted to the main
 * thread, where receive turns them into levels, words and times. A generation number, raised at
 * each change of preview, tells a suspended run that it is outdated. After a wait a coroutine must
 * look at its weak pointers again, because the window or the model may be gone.
 */
#include "app/SoundCheck.h"

#include <QElapsedTimer>
#include <QTimer>
#include <limits>

#include <QCoro/QCoroSignal>

#include "app/Meter.h"
#include "core/Dededada.h"
#include "core/MacPrivacy.h"
#include "core/Phase.h"
#include "platform/base/CancellationError.h"
#include "platform/base/OffThread.h"
#include "platform/base/SerialQueue.h"
#include "platform/null/NullObjects.h"
#include "service/RecorderError.h"

namespace {

const QString dash = QStringLiteral("—");
const QString waiting = QStringLiteral("Ожидание");
const QString switchedOff = QStringLiteral("Выключен");
const QString sound = QStringLiteral("Есть звук");
const QString silence = QStringLiteral("Тишина");
const QString noData = QStringLiteral("Нет данных");
const QString noAccess = QStringLiteral("Нет доступа");
const QString unavailable = QStringLiteral("Недоступен");

// Above this level a source counts as sounding.
constexpr float silenceLimit = 0.02f;
// A running source that sent nothing for longer than this has stopped delivering.
constexpr qint64 staleAfterMs = 2000;
constexpr int watchIntervalMs = 200;
// Long before any check: a source that never delivered is stale at once.
constexpr qint64 distantPast = std::numeric_limits<qint64>::min() / 2;

// The microphone the model would record: the chosen one while it is connected, otherwise the
// sound server's default input; nothing when the chosen one is gone or there is no input at all.
std::optional<CaptureDevice> chosenMicrophone(const Dededada& model, const Platform& platform) {
    if (!model.microphoneID().isEmpty()) {
        for (const CaptureDevice& device : model.microphones()) {
            if (device.uniqueID == model.microphoneID()) {
                return device;
            }
        }
        return std::nullopt;
    }
    AudioDevices& audio = *platform.audioDevices;
    // An empty list counts as "no input" only once the audio server is ready; before that the
    // default input is tried.
    if (audio.ready() && audio.inputDevices().isEmpty()) {
        return std::nullopt;
    }
    const QString input = audio.defaultInput();
    return CaptureDevice{input, input};
}

void deactivatePicker(const Platform& platform) {
    platform.displayPicker->setActive(false);
}

// Both domain and code must match; openComputerSound then calls screenDenied, while other failures
// only go into the note.
bool refusedByUser(const std::exception_ptr& error) {
    const std::optional<PlatformError> platform = errorAs<PlatformError>(error);
    return platform && platform->domain() == CaptureErrors::domain &&
           platform->code() == CaptureErrors::userDeclined;
}

}  // namespace

// What one check holds, owned by its coroutine so that its clean-up can finish after the window
// is gone. Members are destroyed bottom-up: the sources first, then the queue (which lets the
// buffers already posted finish), then the meter, then the inbox that carries levels across.
struct SoundCheck::Run {
    quint64 id = 0;
    QPointer<SoundCheck> check;
    QPointer<Dededada> model;
    Platform platform;
    Clock clock;
    // Receives the levels posted from the capture queue. Its destruction drops those still
    // pending, so no posted lambda can run on a dead Run.
    QObject inbox;
    QTimer waker;
    std::unique_ptr<Meter> meter;
    std::unique_ptr<SerialQueue> queue;
    std::unique_ptr<MicrophoneSession> session;
    // Set from isRunning after the start; cleanUp stops the session only when this is true.
    bool micRunning = false;
    std::unique_ptr<CaptureStream> stream;
    QStringList problems;
    // The model's "preview" while the check runs.
    PhaseLease preview;

    // `preview` changed since this check began, or the window (or the model) is gone.
    bool cancelled() const { return !check || !model || check->generation_ != id; }
};

SoundCheck::Clock SoundCheck::Clock::monotonic() {
    // Each reading starts a fresh timer and takes its start time against the system's reference
    // point, so no timer has to be kept between calls.
    return Clock{[] {
                     QElapsedTimer reading;
                     reading.start();
                     return reading.msecsSinceReference();
                 },
                 [](QTimer& timer, int milliseconds) { timer.start(milliseconds); }};
}

SoundCheck::SoundCheck(Dededada& model, Platform platform, Clock clock, QObject* parent)
    : QObject(parent),
      model_(model),
      platform_(withNullObjects(std::move(platform))),
      clock_(std::move(clock)),
      micState_(dash),
      sysState_(dash),
      micSample_(distantPast),
      sysSample_(distantPast) {}

SoundCheck::~SoundCheck() {
    // A suspended run sees itself as cancelled, and wake cuts its pause short, so that clean-up
    // begins without waiting for the next tick.
    ++generation_;
    preview_ = false;
    model_.cancelPreviewPicker();
    wake();
}

void SoundCheck::setPreview(bool value) {
    // Without this return, setting the same value again would raise the generation and end a
    // healthy check.
    if (preview_ == value) {
        return;
    }
    preview_ = value;
    ++generation_;
    wake();
    emit previewChanged();
    // Both flags are read after the signal, since a slot may have changed them. While an older run
    // is still cleaning up nothing starts here; finish does it later.
    if (preview_ && !running_) {
        startRun();
    }
}

void SoundCheck::startRun() {
    auto run = std::make_shared<Run>();
    run->id = generation_;
    run->check = this;
    run->model = &model_;
    run->platform = platform_;
    run->clock = clock_;
    run->waker.setSingleShot(true);
    // A guarded pointer: it turns null when the run is destroyed, and wake then does nothing.
    waker_ = &run->waker;
    // Must come before listen, which runs at once up to its first real wait and can reach finish,
    // where the flag is cleared, before it returns.
    running_ = true;
    // The returned task is dropped; the coroutine goes on by itself, and its shared run keeps the
    // state alive.
    listen(std::move(run));
}

void SoundCheck::setNote(const QString& value) {
    if (note_ != value) {
        note_ = value;
        emit noteChanged();
    }
}

void SoundCheck::toggle() {
    if (preview_) {
        model_.cancelPreviewPicker();
    }
    setPreview(!preview_);
}

bool SoundCheck::canToggle() const {
    return preview_ || model_.phase() == Phase::idle;
}

void SoundCheck::end() {
    model_.cancelPreviewPicker();
    setPreview(false);
}

void SoundCheck::receive(StreamOutputType kind, float level) {
    // Levels already posted can still arrive after the check was turned off, and would overwrite
    // the final words.
    if (!preview_) {
        return;
    }
    // The limit itself is still silence. Silent levels renew the sample time below as well, so a
    // quiet source is not taken by markStale for one that stopped delivering.
    const QString& word = level > silenceLimit ? sound : silence;
    setLevel(kind, level);
    if (kind == StreamOutputType::microphone) {
        setMicState(word);
        setMicSample(clock_.now());
    } else {
        setSysState(word);
        setSysSample(clock_.now());
    }
}

// Every step reports its own failures and none of them throws.
QCoro::Task<void> SoundCheck::listen(std::shared_ptr<Run> run) {
    // False means that no source was opened, so watch and cleanUp are skipped; finish runs either
    // way to clear running_.
    const bool going = co_await prepare(run);
    if (going) {
        if (!run->cancelled() && run->model->systemAudio()) {
            co_await openComputerSound(run);
        }
        // Comes before watch: when neither source runs, preview is turned off here and the watch
        // loop ends without a single pause.
        if (run->check) {
            run->check->reportProblems(*run);
        }
        co_await watch(run);
        co_await cleanUp(run);
    }
    finish(run);
}

QCoro::Task<bool> SoundCheck::prepare(std::shared_ptr<Run> run) {
    Dededada& model = *run->model;
    run->preview = model.enter(Phase::preview);
    // Without the lease nothing is opened, and since begin has not run, the words and the note
    // stay as they were.
    if (!run->preview) {
        co_return false;
    }
    run->queue = std::make_unique<SerialQueue>(QStringLiteral("report.vornic.audio-preview"));
    // A raw pointer on purpose: the run owns the meter, so a shared pointer inside the meter's
    // callback would form a cycle and neither would be freed.
    Run* raw = run.get();
    run->meter = std::make_unique<Meter>([raw](StreamOutputType kind, float level) {
        // On the capture queue: the rest happens on the main thread, if the check is still there.
        QMetaObject::invokeMethod(
            &raw->inbox,
            [raw, kind, level] {
                if (raw->check) {
                    raw->check->receive(kind, level);
                }
            },
            Qt::QueuedConnection);
    });
    run->check->begin();
    using MacPrivacy::MicrophoneChoice;
    MicrophoneChoice choice = MicrophoneChoice::skip;
    if (model.microphone()) {
        choice = co_await MacPrivacy::microphone(run->platform, true);
    }
    // The wait for the permission answer can outlast the model, which the lines below read.
    if (!run->model) {
        co_return false;
    }
    if (choice == MicrophoneChoice::cancel) {
        refuse(*run);
        co_return false;
    }
    // The microphone is wanted but may not be used; the check goes on without it.
    if (run->check && run->model->microphone() && choice == MicrophoneChoice::skip) {
        run->check->setMicState(noAccess);
    }
    if (choice == MicrophoneChoice::enabled && !run->cancelled()) {
        co_await openMicrophone(run);
    }
    // True even if the microphone failed or the check was ended meanwhile, because cleanUp still
    // has to release the lease.
    co_return true;
}

void SoundCheck::begin() {
    // Counting from now gives each source 2 seconds to deliver its first level before markStale
    // reports it.
    const qint64 now = clock_.now();
    setMicSample(now);
    setSysSample(now);
    setMicState(model_.microphone() ? waiting : switchedOff);
    setSysState(model_.systemAudio() ? waiting : switchedOff);
    setNote(QString());
}

// The permission dialog was cancelled: the check ends at once, without the clean-up.
void SoundCheck::refuse(Run& run) {
    if (run.check) {
        run.check->setMicState(noAccess);
        run.check->setSysState(dash);
        // An outdated run leaves preview alone, since the value may already belong to a newer
        // request.
        if (!run.cancelled()) {
            run.check->setPreview(false);
        }
    }
    run.preview.release();
    deactivatePicker(run.platform);
}

QCoro::Task<void> SoundCheck::openMicrophone(std::shared_ptr<Run> run) {
    std::exception_ptr failure;
    try {
        const std::optional<CaptureDevice> device = chosenMicrophone(*run->model, run->platform);
        if (!device) {
            throw RecorderError(QStringLiteral("Выбранный микрофон недоступен."));
        }
        run->session = run->platform.microphoneSession();
        run->meter->attachMicrophone(*device, *run->session, run->queue.get());
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        // Opening the device blocks: off the window's thread.
        MicrophoneSession* session = run->session.get();
        // The worker gets the bare session pointer; the coroutine's share of the run keeps the
        // session alive until the wait is over.
        run->micRunning = co_await offThread([session] {
            session->startRunning();
            return session->isRunning();
        });
        // A start that did not take hold is treated like an exception above: a state word and an
        // entry in the problems.
        if (!run->micRunning) {
            failure = std::make_exception_ptr(RecorderError(
                QStringLiteral("Не удалось запустить микрофон. Проверьте выбранное устройство.")));
        }
    }
    if (failure) {
        if (run->check) {
            run->check->setMicState(unavailable);
        }
        run->problems << describe(failure);
    }
}

QCoro::Task<void> SoundCheck::openComputerSound(std::shared_ptr<Run> run) {
    std::exception_ptr failure;
    try {
        const ContentFilter filter = co_await run->model->recordingFilter();
        // Waiting for the filter can outlast the check. The exception skips the capture, and the
        // cancelled() tests below keep it out of the problems.
        if (run->cancelled()) {
            throw CancellationError();
        }
        CaptureConfiguration configuration;
        configuration.width = 16;
        configuration.height = 16;
        configuration.capturesAudio = true;
        configuration.excludesCurrentProcessAudio = true;
        std::unique_ptr<CaptureStream> stream = run->platform.screenCapture->createAudioMonitor(
            filter, configuration, run->meter.get(), run->queue.get());
        co_await stream->startCapture();
        // Stored only after the start succeeded, so a set stream means a running one in
        // reportProblems, markStale and cleanUp.
        run->stream = std::move(stream);
    } catch (...) {
        // Kept for later because C++ allows no co_await inside a catch block, and screenDenied has
        // to be awaited.
        failure = std::current_exception();
    }
    if (!failure) {
        co_return;
    }
    // If the check was ended and no problem is recorded, cleanUp sets this word back to the dash.
    if (run->check) {
        run->check->setSysState(unavailable);
    }
    if (!run->cancelled() && refusedByUser(failure)) {
        co_await MacPrivacy::screenDenied(run->platform);
    }
    // Tested again, since the check may have ended during the wait for screenDenied.
    if (!run->cancelled()) {
        run->problems << QStringLiteral("Звук компьютера: ") + describe(failure);
    }
}

void SoundCheck::reportProblems(Run& run) {
    setNote(run.problems.join(QLatin1Char(' ')));
    if (!run.micRunning && !run.stream) {
        // Nothing runs and nothing failed, as when both sources are switched off in the model: a
        // hint replaces the empty note.
        if (note_.isEmpty()) {
            setNote(QStringLiteral("Включите источник звука."));
        }
        if (!run.cancelled()) {
            setPreview(false);
        }
    }
}

QCoro::Task<void> SoundCheck::watch(std::shared_ptr<Run> run) {
    // cancelled() has to come first: it establishes that run->check is not null.
    while (!run->cancelled() && run->check->preview_) {
        run->check->markStale(*run);
        co_await pause(run);
    }
}

void SoundCheck::markStale(const Run& run) {
    const qint64 now = clock_.now();
    // Only running sources are judged, so words such as "switched off" or "no access" survive. A
    // gap of 2000 ms is still fresh, 2001 is stale; the next level puts the word right again
    // through receive.
    if (run.micRunning && now - micSample_ > staleAfterMs) {
        setMicState(noData);
        setLevel(StreamOutputType::microphone, 0);
    }
    if (run.stream && now - sysSample_ > staleAfterMs) {
        setSysState(noData);
        setLevel(StreamOutputType::audio, 0);
    }
}

// A change of `preview` ends the pause early (`wake`).
QCoro::Task<void> SoundCheck::pause(std::shared_ptr<Run> run) {
    QTimer* timer = &run->waker;
    // Arming first is fine: the timer fires from the event loop, which does not run between these
    // two lines.
    run->clock.arm(*timer, watchIntervalMs);
    co_await qCoro(timer, &QTimer::timeout);
}

void SoundCheck::wake() {
    if (waker_) {
        // Replaces the rest of the pause with 0 ms. The coroutine resumes from the event loop, not
        // inside this call, so setPreview and the destructor finish first.
        waker_->start(0);
    }
}

QCoro::Task<void> SoundCheck::cleanUp(std::shared_ptr<Run> run) {
    if (run->stream) {
        try {
            co_await run->stream->stopCapture();
        } catch (...) {
            // The levels end either way.
        }
    }
    if (run->micRunning) {
        MicrophoneSession* session = run->session.get();
        // Stopped off the window's thread, as it was started; awaiting it keeps the session alive
        // until the stop is done.
        co_await offThread([session] {
            session->stopRunning();
            return true;
        });
    }
    // The window may be gone by now; the sources above are stopped and the lease below is released
    // regardless.
    if (SoundCheck* check = run->check) {
        check->setLevel(StreamOutputType::microphone, 0);
        check->setLevel(StreamOutputType::audio, 0);
        // After problems the words stay, so that the user can read what failed.
        if (run->problems.isEmpty()) {
            check->setMicState(dash);
            check->setSysState(dash);
        }
    }
    // Released only after both stops, so that the preview phase is not given up while a source is
    // still being closed.
    run->preview.release();
    deactivatePicker(run->platform);
}

// The check is over; one wanted meanwhile (`preview` turned off and on again) starts now.
void SoundCheck::finish(const std::shared_ptr<Run>& run) {
    SoundCheck* check = run->check;
    if (!check) {
        return;
    }
    check->running_ = false;
    // Example: run 1 is cleaning up while preview goes off (generation 2) and on (3); 3 differs
    // from 1, so a new run starts. With equal numbers there is no restart, so a run that could not
    // enter the phase is not repeated endlessly.
    if (check->preview_ && check->generation_ != run->id) {
        check->startRun();
    }
}

void SoundCheck::setLevel(StreamOutputType kind, float value) {
    if (kind == StreamOutputType::microphone) {
        // Compared exactly, and stored before the signal, so that a slot reads the new value; the
        // setters below work the same way.
        if (micLevel_ != value) {
            micLevel_ = value;
            emit micLevelChanged();
        }
    } else if (sysLevel_ != value) {
        sysLevel_ = value;
        emit sysLevelChanged();
    }
}

void SoundCheck::setMicState(const QString& value) {
    if (micState_ != value) {
        micState_ = value;
        emit micStateChanged();
    }
}

void SoundCheck::setSysState(const QString& value) {
    if (sysState_ != value) {
        sysState_ = value;
        emit sysStateChanged();
    }
}

void SoundCheck::setMicSample(qint64 value) {
    if (micSample_ != value) {
        micSample_ = value;
        emit micSampleChanged();
    }
}

void SoundCheck::setSysSample(qint64 value) {
    if (sysSample_ != value) {
        sysSample_ = value;
        emit sysSampleChanged();
    }
}
