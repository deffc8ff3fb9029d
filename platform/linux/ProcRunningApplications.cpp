#include "platform/linux/ProcRunningApplications.h"

#include "platform/linux/ProcProcess.h"

#include <unistd.h>

ProcRunningApplications::ProcRunningApplications(ActiveProcess active)
    : active_(std::move(active)) {}

RunningApplication ProcRunningApplications::describe(const ProcProcess& process,
                                                     std::optional<qint64> activeID) {
    RunningApplication application;
    application.processID = process.id;
    application.active = activeID == process.id;
    if (const auto known = process.identity()) {
        application.bundleID = known->identifier();
        application.localizedName = known->localizedName;
    } else {
        application.localizedName = process.clues.command;
    }
    return application;
}

QList<RunningApplication> ProcRunningApplications::runningApplications() {
    const std::optional<qint64> activeID = active_ ? active_() : std::nullopt;
    QList<RunningApplication> applications;
    for (const qint64 id : ProcProcess::ownProcesses()) {
        if (const auto process = ProcProcess::read(id)) {
            applications.append(describe(*process, activeID));
        }
    }
    return applications;
}

std::optional<RunningApplication> ProcRunningApplications::application(qint64 processID) {
    const auto process = ProcProcess::read(processID);
    if (!process || process->user != ::getuid()) {
        return std::nullopt;
    }
    return describe(*process, active_ ? active_() : std::nullopt);
}

QList<RunningApplication> ProcRunningApplications::applications(const QString& bundleID) {
    QList<RunningApplication> found;
    for (const RunningApplication& application : runningApplications()) {
        if (application.bundleID.compare(bundleID, Qt::CaseInsensitive) == 0) {
            found.append(application);
        }
    }
    return found;
}
