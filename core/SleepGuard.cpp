#include "core/SleepGuard.h"

#include "core/Dededada.h"
#include "core/Phase.h"
#include "platform/SleepWatch.h"
#include "platform/null/NullObjects.h"
#include "platform/null/NullSleepWatch.h"

SleepGuard::SleepGuard(Dededada& model, std::shared_ptr<SleepWatch> watch, QObject* parent)
    : QObject(parent), model_(model), watch_(orNull<NullSleepWatch>(std::move(watch))) {
    connect(&model_, &Dededada::phaseChanged, this, &SleepGuard::phaseChanged);
    connect(watch_.get(), &SleepWatch::sleeping, this, &SleepGuard::sleeping);
    connect(watch_.get(), &SleepWatch::woke, this, &SleepGuard::woke);
}

void SleepGuard::phaseChanged() {
    const Phase phase = model_.phase();
    if (phase == Phase::recording) {
        watch_->hold();
    } else if (phase != Phase::stopping) {
        // Saved and queued, or never started: the sleep may go on.
        watch_->release();
    }
}

void SleepGuard::sleeping() {
    if (model_.phase() == Phase::recording) {
        [[maybe_unused]] auto stopping = model_.stop();
    }
}

void SleepGuard::woke() {
    [[maybe_unused]] auto draining = model_.drain();
}
