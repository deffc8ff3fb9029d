#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <memory>

#include "core/Phase.h"

class Alerts;
class Dededada;

// What quitting needs of the updater: put a downloaded update in place now. Returns quickly,
// does nothing when none is staged, and throws an error with a sentence for the user when
// replacing the application fails.
class UpdateApplier {
public:
    virtual ~UpdateApplier() = default;
    virtual void applyAtExit() = 0;
};

// The application's delegate: decides whether the application may quit, and finishes what must
// not be lost when the desktop session ends and nobody can be asked.
class Lifecycle : public QObject {
    Q_OBJECT

public:
    enum class TerminateReply { terminateNow, terminateCancel };

    // Without an updater, quitting applies nothing.
    Lifecycle(std::shared_ptr<Alerts> alerts, std::shared_ptr<UpdateApplier> updater,
              QObject* parent = nullptr);
    ~Lifecycle() override;

    Dededada* recorder() const { return recorder_; }
    void setRecorder(Dededada* recorder) { recorder_ = recorder; }

    // The quit guard, asked on every attempt to quit: refuses with an alert while a recording
    // is being started, made or saved, or while an upload runs; otherwise applies a staged
    // update (a failure is shown, and the application still quits).
    QCoro::Task<TerminateReply> applicationShouldTerminate();

    // The desktop session ends (log-out, shut-down, a termination signal): no alert can be
    // shown. A recording is finished as at a stop (the file, then its queue entry) and an
    // upload is stopped (its entry stays queued for the next start); resolves when the
    // application may end. Each wait is bounded, so the end is never held for good.
    QCoro::Task<void> finishForSessionEnd();

private:
    QCoro::Task<void> showAlert(QString message, QString informative);
    // Waits until the model's phase is none of `phases`, or `limit` has passed.
    QCoro::Task<void> waitWhilePhaseIn(QList<Phase> phases, std::chrono::milliseconds limit);
    void applyUpdateQuietly();

    std::shared_ptr<Alerts> alerts_;
    std::shared_ptr<UpdateApplier> updater_;
    QPointer<Dededada> recorder_;
};
