#include "core/ModelRecorder.h"

QString ModelRecorder::owner() const {
    return model_ ? model_->owner() : QString();
}

QString ModelRecorder::phase() const {
    return model_ ? model_->phase() : QString();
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
