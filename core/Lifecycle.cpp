#include "core/Lifecycle.h"

#include <QCoro/QCoroSignal>
#include <QDeadlineTimer>

#include "core/Dededada.h"
#include "core/Phase.h"
#include "platform/Alerts.h"
#include "platform/base/Error.h"

namespace {

// Starting may wait on the display choice; the stop writes the end of the file and then
// rewrites it as a regular MP4 (bounded by the capture back end itself).
constexpr std::chrono::seconds startLimit(15);
constexpr std::chrono::seconds stopLimit(180);

bool isRecordingPhase(Phase phase) {
    return phase == Phase::starting || phase == Phase::recording || phase == Phase::stopping;
}

}  // namespace

Lifecycle::Lifecycle(std::shared_ptr<Alerts> alerts, std::shared_ptr<UpdateApplier> updater,
                     QObject* parent)
    : QObject(parent), alerts_(std::move(alerts)), updater_(std::move(updater)) {}

Lifecycle::~Lifecycle() = default;

QCoro::Task<Lifecycle::TerminateReply> Lifecycle::applicationShouldTerminate() {
    QPointer<Dededada> recorder = recorder_;
    if (recorder && isRecordingPhase(recorder->phase())) {
        co_await showAlert(QStringLiteral("Сначала завершите запись"),
                           QStringLiteral("Дождитесь сохранения MP4 перед выходом."));
        co_return TerminateReply::terminateCancel;
    }
    if (recorder && recorder->uploading()) {
        co_await showAlert(QStringLiteral("Идёт загрузка записи"),
                           QStringLiteral("Дождитесь окончания передачи и выйдите снова."));
        co_return TerminateReply::terminateCancel;
    }
    std::exception_ptr failure;
    try {
        if (updater_) {
            updater_->applyAtExit();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A failed update never keeps the application from quitting.
        co_await showAlert(QStringLiteral("Обновление сорвалось"), describe(failure));
    }
    co_return TerminateReply::terminateNow;
}

QCoro::Task<void> Lifecycle::finishForSessionEnd() {
    QPointer<Lifecycle> self(this);
    // The recording's queue entry, and any other, is uploaded at the next start.
    if (recorder_) {
        recorder_->holdUploads();
    }
    // Named lists (DESIGN.md, "Coroutine pitfalls").
    const QList<Phase> starting{Phase::starting};
    const QList<Phase> recording{Phase::recording, Phase::stopping};
    if (recorder_ && recorder_->phase() == Phase::starting) {
        co_await waitWhilePhaseIn(starting, startLimit);
    }
    if (self && recorder_ && recorder_->phase() == Phase::recording) {
        co_await recorder_->stop();
    }
    if (self && recorder_) {
        co_await waitWhilePhaseIn(recording, stopLimit);
    }
    if (self) {
        applyUpdateQuietly();
    }
}

void Lifecycle::applyUpdateQuietly() {
    try {
        if (updater_) {
            updater_->applyAtExit();
        }
    } catch (...) {
        // Nobody is there to be told; the staged update stays for the next quit.
    }
}

QCoro::Task<void> Lifecycle::showAlert(QString message, QString informative) {
    if (!alerts_) {
        co_return;
    }
    Alert alert{std::move(message), std::move(informative), {QStringLiteral("ОК")}, 0};
    co_await alerts_->run(std::move(alert));
}

QCoro::Task<void> Lifecycle::waitWhilePhaseIn(QList<Phase> phases,
                                              std::chrono::milliseconds limit) {
    QPointer<Dededada> recorder = recorder_;
    const QDeadlineTimer deadline(limit);
    while (recorder && phases.contains(recorder->phase()) && !deadline.hasExpired()) {
        const auto remaining = std::chrono::milliseconds(deadline.remainingTime());
        co_await qCoro(recorder.data(), &Dededada::phaseChanged, remaining);
    }
}
