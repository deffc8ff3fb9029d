#pragma once

#include <functional>
#include <memory>

#include "platform/RunningApplications.h"
#include "platform/linux/EwmhWindowList.h"

struct ProcProcess;

// The user's own processes from /proc, named through the identity table; the active one owns
// the window manager's active window. A process the table does not know is listed with an
// empty bundle identifier and its command as its name. Safe to call from any thread.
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
    static RunningApplication describe(const ProcProcess& process, std::optional<qint64> activeID);

    ActiveProcess active_;
};
