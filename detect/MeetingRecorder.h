#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>
#include <optional>

// What the call detector sees of the recorder and drives: who is signed in, what it is doing,
// when the running recording began, the two status texts of detection, and starting and
// stopping a recording. Whether a recording can begin is for `start()` to decide; the detector
// only looks at `activity()` afterwards.
class MeetingRecorder {
public:
    // What the recorder is doing, as far as detection cares: anything but idle or recording
    // (signing in, starting, saving, the sound check, an update) is busy.
    enum class Activity { idle, recording, busy };

    virtual ~MeetingRecorder() = default;

    virtual QString owner() const = 0;  // "" when nobody is signed in
    virtual Activity activity() const = 0;
    virtual std::optional<QDateTime> started() const = 0;

    virtual void setMeetingStatus(const QString& text) = 0;
    virtual void setBrowserAccessNote(const QString& text) = 0;

    virtual QCoro::Task<void> start() = 0;
    virtual QCoro::Task<void> stop() = 0;
};
