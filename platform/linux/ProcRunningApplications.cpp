#include "platform/linux/ProcRunningApplications.h"

#include <unistd.h>

#include <QFile>

#include "platform/linux/ProcProcess.h"

namespace {

// What stays the same for the life of one process: the program file and the command name (an
// exec changes either; a launcher script that becomes the program it launches keeps the name),
// the parent (a helper is named after it) and the start time; nothing when the process is gone.
std::optional<QByteArray> samenessOf(qint64 processID) {
    QFile file(QStringLiteral("/proc/%1/stat").arg(processID));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray stat = file.readAll();
    const qsizetype end = stat.lastIndexOf(')');
    const QList<QByteArray> fields = stat.mid(end + 2).split(' ');
    // After the command: state, parent, ..., the start time is the 20th.
    if (end < 0 || fields.size() < 20) {
        return std::nullopt;
    }
    const QByteArray program =
        QFile::encodeName(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(processID)));
    return stat.left(end + 1) + ' ' + fields[1] + ' ' + fields[19] + ' ' + program;
}

}  // namespace

ProcRunningApplications::ProcRunningApplications(ActiveProcess active)
    : active_(std::move(active)) {}

RunningApplication ProcRunningApplications::describe(const ProcProcess& process) {
    RunningApplication application;
    application.processID = process.id;
    if (const auto known = process.identity()) {
        application.bundleID = known->identifier();
        application.localizedName = known->localizedName;
    } else {
        application.localizedName = process.clues.command;
    }
    return application;
}

std::optional<RunningApplication> ProcRunningApplications::named(qint64 processID,
                                                                 QHash<qint64, Named>& kept) {
    const std::optional<QByteArray> sameness = samenessOf(processID);
    if (!sameness) {
        return std::nullopt;
    }
    const auto known = named_.constFind(processID);
    if (known != named_.cend() && known->sameness == *sameness) {
        const Named same = *known;
        kept.insert(processID, same);
        return same.application;
    }
    const auto process = ProcProcess::read(processID);
    if (!process || process->user != ::getuid()) {
        return std::nullopt;
    }
    Named fresh{*sameness, describe(*process)};
    kept.insert(processID, fresh);
    return fresh.application;
}

QList<RunningApplication> ProcRunningApplications::runningApplications() {
    const std::optional<qint64> activeID = active_ ? active_() : std::nullopt;
    QList<RunningApplication> applications;
    QMutexLocker lock(&mutex_);
    QHash<qint64, Named> kept;
    for (const qint64 id : ProcProcess::ownProcesses()) {
        if (auto application = named(id, kept)) {
            application->active = activeID == id;
            applications.append(*application);
        }
    }
    // Processes that ended are forgotten.
    named_ = std::move(kept);
    return applications;
}

std::optional<RunningApplication> ProcRunningApplications::application(qint64 processID) {
    const std::optional<qint64> activeID = active_ ? active_() : std::nullopt;
    QMutexLocker lock(&mutex_);
    auto application = named(processID, named_);
    if (application) {
        application->active = activeID == processID;
    }
    return application;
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
