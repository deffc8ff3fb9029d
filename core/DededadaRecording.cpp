// Recording one meeting: the display to record, the capture with the computer's sound and the
// microphone into an MP4, and the queue entry once the file is complete.
#include <QJsonObject>
#include <QTimer>

#include "core/CaptureGeometry.h"
#include "core/Dededada.h"
#include "core/DisplayConsent.h"
#include "core/MacPrivacy.h"
#include "core/Phase.h"
#include "platform/base/CancellationError.h"
#include "platform/base/Settings.h"
#include "platform/base/SettingsKeys.h"
#include "service/RecorderError.h"
#include "service/ServiceClient.h"

namespace {

// The portal's token for the display chosen last, or nothing while the user asked to choose
// every time.
QString restoreToken(const Settings& settings, bool alwaysChoose) {
    return alwaysChoose ? QString()
                        : settings.string(SettingsKeys::displayRestoreToken).value_or(QString());
}

// Every start spends the token it passed and hands out the one for the next start.
void keepRestoreToken(Settings& settings, bool alwaysChoose, const QString& token) {
    // An empty token clears the stored one too, as that one was spent by the choice just made.
    if (alwaysChoose || token.isEmpty()) {
        settings.remove(SettingsKeys::displayRestoreToken);
    } else {
        settings.set(SettingsKeys::displayRestoreToken, token);
    }
}

// The domain is compared along with the code, since a code has a meaning only within its own
// domain.
bool isUserDeclined(const std::exception_ptr& error) {
    const auto failure = errorAs<PlatformError>(error);
    return failure && failure->domain() == CaptureErrors::domain &&
           failure->code() == CaptureErrors::userDeclined;
}

}  // namespace

// Refreshes the displays and repairs the selection. Without the capture permission the list is
// emptied but selected_ stays, so the user's choice is still there once displays can be listed
// again.
QCoro::Task<void> Dededada::screens() {
    const auto capture = platform_.screenCapture;
    if (!capture->preflight()) {
        setDisplays({});
        co_return;
    }
    setDisplays(co_await capture->shareableDisplays());
    const auto has = [this](quint32 id) {
        return std::any_of(
            displays_.begin(), displays_.end(),
            [id](const ShareableDisplay& display) { return display.displayID == id; });
    };
    if (has(selected_)) {
        co_return;
    }
    // The selection is gone from the list, so the main display takes its place, then the first
    // listed, then 0 for none. With displays 3 and 5 and a selection of 7, a main display of 5
    // selects 5, and an unlisted main display of 9 selects 3.
    const quint32 main = capture->mainDisplayID();
    setSelected(has(main) ? main : displays_.isEmpty() ? 0 : displays_.first().displayID);
}

// Takes the selected display directly when permission is there and neither the setting nor an
// earlier refusal calls for the picker. In every other case, an empty list included, the user
// chooses through consent_.
QCoro::Task<ContentFilter> Dededada::recordingFilter() {
    const auto capture = platform_.screenCapture;
    if (!alwaysChooseDisplay_ && !usePicker_ && capture->preflight()) {
        bool listed = true;
        try {
            co_await screens();
        } catch (const PlatformError& error) {
            // A capture error only means the displays can't be listed, so the picker takes over.
            // Errors of other domains end the start.
            if (error.domain() != CaptureErrors::domain) {
                throw;
            }
            listed = false;
        }
        if (listed) {
            for (const ShareableDisplay& display : displays_) {
                if (display.displayID == selected_) {
                    co_return capture->filter(display);
                }
            }
        }
    }
    // Copied before the wait: a setting changed while the picker is open must not decide what
    // happens to the token of this choice.
    const bool alwaysChoose = alwaysChooseDisplay_;
    platform_.displayPicker->setRemembered(!alwaysChoose, restoreToken(settings_, alwaysChoose));
    const ContentFilter chosen = co_await consent_->choose();
    keepRestoreToken(settings_, alwaysChoose, chosen.restoreToken);
    co_return chosen;
}

QCoro::Task<void> Dededada::start() {
    if (phase_ != Phase::idle || owner_.isEmpty() || requiredUpdate_) {
        co_return;
    }
    // A flag left by an earlier recording would make saySaved() blame a full disk for this one.
    stoppedForRoom_ = false;
    if (!roomToStart()) {
        co_return;
    }
    // Set before the first wait, so a second start() returns at the phase check above.
    setPhase(Phase::starting);
    setMessage(QString());
    // Carries the error out of the handler, because a co_await is not allowed inside a catch
    // block.
    std::exception_ptr failure;
    try {
        ApiRequest preflight{.path = QStringLiteral("/api/auth/me"), .recordingPreflight = true};
        const QJsonObject profile = co_await api_->call(std::move(preflight));
        // The entry is filed under owner_, so the service has to name the same account before
        // anything is recorded.
        if (ServiceClient::profileId(profile) != owner_) {
            throw RecorderError(QStringLiteral("Войдите снова перед записью."));
        }

        bool mic = microphone_;
        if (microphone_) {
            // Cancel ends the start without a message, enabled records the microphone, and any
            // other answer records without it.
            const auto choice = co_await MacPrivacy::microphone(platform_, false);
            if (choice == MacPrivacy::MicrophoneChoice::cancel) {
                reset();
                co_return;
            }
            mic = choice == MacPrivacy::MicrophoneChoice::enabled;
        }

        const ContentFilter filter = co_await recordingFilter();
        queue_.create();

        // The same id and time go into the entry and its file name, so the two agree.
        const QUuid recordingId = QUuid::createUuid();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const Entry entry{recordingId, owner_, now,
                          UploadQueue::recordingFileName(now, recordingId)};

        CaptureConfiguration configuration;
        const QSize size = capturePixelSize(filter.contentRect.width(), filter.contentRect.height(),
                                            filter.pointPixelScale);
        configuration.width = size.width();
        configuration.height = size.height();
        configuration.capturesAudio = systemAudio_;
        configuration.captureMicrophone = mic;
        if (mic && !microphoneID_.isEmpty()) {
            configuration.microphoneCaptureDeviceID = microphoneID_;
        }

        // Beside the queue from now on: a kill or crash while recording leaves it for the next
        // start, which queues what reached the file.
        queue_.markRecording(entry);
        // From here on a failure has a file to deal with. Before this line the handler below finds
        // current_ empty and leaves the queue alone.
        current_ = entry;
        stream_ = platform_.screenCapture->createStream(filter, configuration,
                                                        queue_.recordingFile(entry), this);
        // A callback may call reset() during the wait. If this start holds 4, reset() makes the
        // counter 5 and the check below no longer matches, so an ended recording isn't shown as
        // running.
        const quint64 generation = ++streamGeneration_;
        co_await stream_->startCapture();
        if (generation == streamGeneration_ && stream_ && phase_ == Phase::starting) {
            setPhase(Phase::recording);
            setStarted(QDateTime::currentDateTimeUtc());
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Copied first, as reset() clears current_. It is empty if a callback has already dealt
        // with the entry, which is then not handled twice.
        const std::optional<Entry> abandoned = current_;
        reset();
        if (abandoned) {
            keepOrDiscard(*abandoned);
        }
        if (errorAs<CancellationError>(failure)) {
            setMessage(QStringLiteral("Выбор экрана отменён."));
        } else if (isUserDeclined(failure)) {
            // Makes recordingFilter() go to the picker at the next start, even if the permission
            // check succeeds.
            usePicker_ = true;
            co_await MacPrivacy::screenDenied(platform_);
            setMessage(QStringLiteral(
                "macOS отклонила захват. Нажмите «Начать запись» ещё раз и выберите экран в "
                "системном окне."));
        } else {
            report(failure);
        }
    }
}

// Only asks the stream to end. The queue entry and the return to idle follow from the recording
// output's callbacks.
QCoro::Task<void> Dededada::stop() {
    if (phase_ != Phase::recording || !stream_) {
        co_return;
    }
    const quint64 generation = streamGeneration_;
    setPhase(Phase::stopping);
    try {
        co_await stream_->stopCapture();
    } catch (...) {
        // A failed stop returns to recording so that stop() can be tried again, unless reset() has
        // retired this stream meanwhile.
        if (generation == streamGeneration_ && stream_) {
            setPhase(Phase::recording);
            setMessage(describe(std::current_exception()));
        }
    }
}

void Dededada::cancelPreviewPicker() {
    // A choice that start() waits for belongs to the starting phase and is left alone.
    if (phase_ == Phase::preview) {
        consent_->cancel();
    }
}

void Dededada::reset() {
    consent_->deactivate();
    setStarted(std::nullopt);
    setPhase(Phase::idle);
    // The stream may be the one calling back right now: let it finish that call first.
    if (stream_) {
        // The lambda owns the stream until the event loop has run it, while stream_ itself is
        // empty at once.
        QTimer::singleShot(0, [retired = std::shared_ptr<CaptureStream>(std::move(stream_))] {});
    }
    // Invalidates the generation that a suspended start() or stop() still holds.
    ++streamGeneration_;
    current_.reset();
}

void Dededada::recordingOutputDidStartRecording(CaptureStream*) {}

void Dededada::recordingOutputDidFinishRecording(CaptureStream* stream) {
    if (!isCurrent(stream) || !current_) {
        return;
    }
    // Not awaited: the entry is committed and the state reset before the coroutine first waits, in
    // drain().
    finishRecording();
}

QCoro::Task<void> Dededada::finishRecording() {
    const Entry entry = *current_;
    try {
        queue_.commitRecording(entry);
    } catch (...) {
        const QString reason = describe(std::current_exception());
        reset();
        setMessage(
            QStringLiteral("Видео сохранено в папке записей. Не удалось добавить его в очередь: ") +
            reason);
        co_return;
    }
    // Idle again before the upload, so another recording can start while this one is sent.
    reset();
    saySaved();
    co_await drain();
}

void Dededada::recordingOutputDidFail(CaptureStream* stream, const PlatformError& error) {
    if (!isCurrent(stream)) {
        return;
    }
    const std::optional<Entry> cutOff = current_;
    reset();
    // What reached the file before the writer failed (a full disk) is a recording too.
    const bool queued = cutOff && keepOrDiscard(*cutOff);
    tell(QStringLiteral("Ошибка записи: ") + error.description() +
         (queued ? QStringLiteral(" Записанное сохранено и поставлено в очередь.") : QString()));
    if (queued) {
        startDrain();
    }
}

// True only when the entry joined the queue. A file without media is discarded and gives false, as
// does an error in either step.
bool Dededada::keepOrDiscard(const Entry& entry) {
    const QString file = queue_.recordingFile(entry);
    const bool holdsMedia = platform_.recordingRepair->holdsMedia(file);
    try {
        if (holdsMedia) {
            queue_.commitRecording(entry);
            return true;
        }
        queue_.discardRecording(entry);
    } catch (...) {
        // The marker stays, and the next start takes the recording into the queue.
    }
    return false;
}

void Dededada::streamDidStop(CaptureStream* stream, const PlatformError& error) {
    if (!isCurrent(stream)) {
        return;
    }
    setMessage(error.description());
    // Neither start() nor stop() acts in this phase; ending the recording is left to the output's
    // finish or failure callback.
    setPhase(Phase::stopping);
}
