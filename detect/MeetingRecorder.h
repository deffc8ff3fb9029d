#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>
#include <optional>

// What the call detector sees of the recorder and drives: who is signed in, what it is doing,
// when the running recording began, the two status texts of detection, and starting and
// stopping a recording. Whether a recording can begin is for `start()` to decide; the detector
// only looks at `phase()` afterwards.
class MeetingRecorder {
public:
    virtual ~MeetingRecorder() = default;

    virtual QString owner() const = 0;  // "" when nobody is signed in
    virtual QString phase() const = 0;  // "idle", "recording", ...
    virtual std::optional<QDateTime> started() const = 0;

    virtual void setMeetingStatus(const QString& text) = 0;
    virtual void setBrowserAccessNote(const QString& text) = 0;

    virtual QCoro::Task<void> start() = 0;
    virtual QCoro::Task<void> stop() = 0;
};
