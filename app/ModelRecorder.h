#pragma once

#include <QPointer>

#include "core/Dededada.h"
#include "detect/MeetingRecorder.h"

// The recorder model as meeting detection sees it. Holds the model weakly: once the model is
// gone, nobody is signed in and nothing starts or stops.
class ModelRecorder : public MeetingRecorder {
public:
    explicit ModelRecorder(Dededada* model) : model_(model) {}

    QString owner() const override;
    Activity activity() const override;
    std::optional<QDateTime> started() const override;
    void setMeetingStatus(const QString& text) override;
    void setBrowserAccessNote(const QString& text) override;
    QCoro::Task<void> start() override;
    QCoro::Task<void> stop() override;

private:
    QPointer<Dededada> model_;
};
