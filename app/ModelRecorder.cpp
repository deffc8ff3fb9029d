/*
 * Passes meeting detection's calls on to the recording model, and gives fixed answers once that
 * model is gone: an empty owner, busy, no start time, and commands that finish without doing
 * anything.
 */
#include "app/ModelRecorder.h"

QString ModelRecorder::owner() const {
    return model_ ? model_->owner() : QString();
}

MeetingRecorder::Activity ModelRecorder::activity() const {
    if (!model_) {
        // Busy, not idle, so a vanished model never looks ready to record.
        return Activity::busy;
    }
    switch (model_->phase()) {
        case Phase::idle:
            return Activity::idle;
        case Phase::recording:
            return Activity::recording;
        default:
            return Activity::busy;
    }
}

std::optional<QDateTime> ModelRecorder::started() const {
    return model_ ? model_->started() : std::nullopt;
}

void ModelRecorder::setMeetingStatus(const QString& text) {
    if (model_) {
        model_->setMeetingStatus(text);
    }
}

void ModelRecorder::setBrowserAccessNote(const QString& text) {
    if (model_) {
        model_->setBrowserAccessNote(text);
    }
}

QCoro::Task<void> ModelRecorder::start() {
    // After the await resumes, nothing here reads this object again.
    QPointer<Dededada> model = model_;
    if (model) {
        co_await model->start();
    }
}

QCoro::Task<void> ModelRecorder::stop() {
    QPointer<Dededada> model = model_;
    if (model) {
        co_await model->stop();
    }
}
