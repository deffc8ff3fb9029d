#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <functional>
#include <memory>

#include "platform/RunningApplications.h"
#include "platform/linux/EwmhWindowList.h"

struct ProcProcess;

// The user's own processes from /proc, named through the identity table; the active one owns
// the window manager's active window. A process the table does not know is listed with an
// empty bundle identifier and its command as its name. Safe to call from any thread.
// What a process is called is kept while it stays the same process (its command, parent and
// start time unchanged), so that a sample reads one small file per process.
class ProcRunningApplications : public RunningApplications {
public:
    // Where the active window's process is read; nothing, no application is active.
    using ActiveProcess = std::function<std::optional<qint64>()>;

    explicit ProcRunningApplications(ActiveProcess active =
                                         [list = std::make_shared<EwmhWindowList>()] {
                                             return list->activeProcessID();
                                         });

    QList<RunningApplication> runningApplications() override;
    std::optional<RunningApplication> application(qint64 processID) override;
    QList<RunningApplication> applications(const QString& bundleID) override;

private:
    // A process named through the identity table, not yet marked active or not.
    struct Named {
        QByteArray sameness;
        RunningApplication application;
    };

    static RunningApplication describe(const ProcProcess& process);
    // The process's name, from the kept one while the process is the same; nothing when gone.
    std::optional<RunningApplication> named(qint64 processID, QHash<qint64, Named>& kept);

    ActiveProcess active_;
    QMutex mutex_;
    QHash<qint64, Named> named_;
};
