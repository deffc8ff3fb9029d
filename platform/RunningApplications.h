#pragma once

#include <QList>
#include <QString>
#include <optional>

// An application running in the user's session, as the meeting rules know it.
struct RunningApplication {
    qint64 processID = 0;
    QString bundleID;       // "" when the process maps to no known identity
    QString localizedName;  // the name people know it by, "" when unknown
    bool active = false;    // owns the focused window

    bool operator==(const RunningApplication&) const = default;
};

// The applications of the user's session. Safe to call from any thread; each call is a fresh
// reading.
class RunningApplications {
public:
    virtual ~RunningApplications() = default;

    virtual QList<RunningApplication> runningApplications() = 0;
    // The application of one process, nothing when it is gone or not an application.
    virtual std::optional<RunningApplication> application(qint64 processID) = 0;
    // The running applications with this bundle identifier (compared without case).
    virtual QList<RunningApplication> applications(const QString& bundleID) = 0;
};
