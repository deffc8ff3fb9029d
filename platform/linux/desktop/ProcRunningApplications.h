#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <chrono>
#include <functional>
#include <optional>

#include "platform/RunningApplications.h"

struct ProcProcess;

// The user's own processes from /proc, named through the identity table; the active one owns
// the window manager's active window. A process the table does not know is listed with an
// empty bundle identifier and its command as its name. Safe to call from any thread.
//
// The meeting detector reads the list several times every 1.5 s, so names are kept: a reading
// lists /proc's names, and only a process not seen before, or whose name was last checked
// longer ago than the re-check interval, is read again (its command, parent, start time and
// program file; named anew when one of them changed). A process gone from /proc is forgotten at
// once.
class ProcRunningApplications : public RunningApplications {
public:
    // Where the active window's process is read; nothing, no application is active.
    using ActiveProcess = std::function<std::optional<qint64>()>;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // The owner of the window manager's active window.
    static ActiveProcess activeWindowProcess();

    explicit ProcRunningApplications(
        ActiveProcess active = activeWindowProcess(),
        std::chrono::milliseconds recheck = std::chrono::seconds(5),
        Clock clock = [] { return std::chrono::steady_clock::now(); });

    QList<RunningApplication> runningApplications() override;
    std::optional<RunningApplication> application(qint64 processID) override;
    QList<RunningApplication> applications(const QString& bundleID) override;

private:
    // A process named through the identity table, not yet marked active or not.
    struct Named {
        QByteArray sameness;
        RunningApplication application;
    };
    // What is known of one process listed in /proc.
    struct Kept {
        std::chrono::steady_clock::time_point checked;
        std::optional<Named> named;  // nothing: another user's process
    };

    static RunningApplication describe(const ProcProcess& process);
    // The process's name, from the kept one while it is recent or the process is the same;
    // nothing when the process is gone or not the user's.
    std::optional<RunningApplication> named(qint64 processID,
                                            std::chrono::steady_clock::time_point now);

    ActiveProcess active_;
    std::chrono::milliseconds recheck_;
    Clock clock_;
    uint user_;  // the processes listed are this user's
    QMutex mutex_;
    QHash<qint64, Kept> kept_;
};
