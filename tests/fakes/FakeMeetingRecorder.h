#pragma once

#include "detect/MeetingRecorder.h"

// A recorder whose start works or fails as the test says, and that counts what it is asked.
class FakeMeetingRecorder : public MeetingRecorder {
public:
    QString owner() const override { return signedIn; }
    Activity activity() const override { return currentActivity; }
    std::optional<QDateTime> started() const override { return startedAt; }
    void setMeetingStatus(const QString& text) override { meetingStatus = text; }
    void setBrowserAccessNote(const QString& text) override { browserAccessNote = text; }

    QCoro::Task<void> start() override {
        ++starts;
        if (startWorks) {
            begin();
        }
        co_return;
    }
    QCoro::Task<void> stop() override {
        ++stops;
        currentActivity = Activity::idle;
        startedAt.reset();
        co_return;
    }

    // A recording begins, however it was started; each one at its own time.
    void begin() {
        currentActivity = Activity::recording;
        startedAt = QDateTime::fromSecsSinceEpoch(1'800'000'000 + ++recordings);
    }

    QString signedIn = QStringLiteral("user-1");
    Activity currentActivity = Activity::idle;
    std::optional<QDateTime> startedAt;
    QString meetingStatus = QStringLiteral("(never written)");
    QString browserAccessNote = QStringLiteral("(never written)");
    bool startWorks = true;
    int starts = 0;
    int stops = 0;
    int recordings = 0;
};
