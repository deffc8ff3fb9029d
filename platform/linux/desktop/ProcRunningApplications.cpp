#include "platform/linux/desktop/ProcRunningApplications.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QList>

#include "platform/linux/desktop/EwmhWindowList.h"
#include "platform/linux/desktop/ProcProcess.h"

// Why a kept name may be a few seconds old: a process id is not handed out again within
// seconds, so a recent name still belongs to the process it was read from. A process that
// execs another program (the browser's launcher script becoming the browser) is named again
// at its next re-check, a few seconds late, which the detector's presence rule (two samples
// before a change counts) absorbs anyway.

namespace {

// A first look at one process: whose it is and, when it is ours, what stays the same for its
// life: the program file and the command name (an exec changes either; a launcher script that
// becomes the program it launches keeps the name), the parent (a helper is named after it) and
// the start time. Nothing when the process is gone.
struct Glance {
    uid_t user = 0;
    QByteArray sameness;
};

std::optional<Glance> glance(qint64 processID, uid_t me) {
    const QByteArray folder = "/proc/" + QByteArray::number(processID);
    const int file = ::open(QByteArray(folder + "/stat").constData(), O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return std::nullopt;
    }
    // A process's files in /proc belong to the user it runs as, as its folder does.
    struct stat status {};
    char buffer[4096];
    const bool statted = ::fstat(file, &status) == 0;
    const ssize_t size = statted && status.st_uid == me ? ::read(file, buffer, sizeof buffer) : 0;
    ::close(file);
    if (!statted || size < 0) {
        return std::nullopt;
    }
    Glance seen{status.st_uid, {}};
    if (seen.user != me) {
        return seen;
    }
    const QByteArray stat(buffer, size);
    const qsizetype end = stat.lastIndexOf(')');
    const QList<QByteArray> fields = stat.mid(end + 2).split(' ');
    // After the command: state, parent, ..., the start time is the 20th.
    if (end < 0 || fields.size() < 20) {
        return std::nullopt;
    }
    char program[4096];
    const ssize_t length =
        ::readlink(QByteArray(folder + "/exe").constData(), program, sizeof program);
    seen.sameness = stat.left(end + 1) + ' ' + fields[1] + ' ' + fields[19] + ' ' +
                    QByteArray(program, std::max<ssize_t>(length, 0));
    return seen;
}

}  // namespace

ProcRunningApplications::ActiveProcess ProcRunningApplications::activeWindowProcess() {
    return [list = std::make_shared<EwmhWindowList>()] { return list->activeProcessID(); };
}

ProcRunningApplications::ProcRunningApplications(ActiveProcess active,
                                                 std::chrono::milliseconds recheck, Clock clock)
    : active_(std::move(active)), recheck_(recheck), clock_(std::move(clock)), user_(::getuid()) {}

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

std::optional<RunningApplication> ProcRunningApplications::named(
    qint64 processID, std::chrono::steady_clock::time_point now) {
    const auto kept = kept_.find(processID);
    if (kept != kept_.end() && now - kept->checked < recheck_) {
        return kept->named ? std::optional(kept->named->application) : std::nullopt;
    }
    const std::optional<Glance> seen = glance(processID, user_);
    if (!seen) {
        kept_.remove(processID);
        return std::nullopt;
    }
    if (seen->user != user_) {
        kept_.insert(processID, Kept{now, std::nullopt});
        return std::nullopt;
    }
    if (kept != kept_.end() && kept->named && kept->named->sameness == seen->sameness) {
        kept->checked = now;
        return kept->named->application;
    }
    const auto process = ProcProcess::read(processID);
    if (!process) {
        kept_.remove(processID);
        return std::nullopt;
    }
    if (process->user != user_) {
        kept_.insert(processID, Kept{now, std::nullopt});
        return std::nullopt;
    }
    const Named fresh{seen->sameness, describe(*process)};
    kept_.insert(processID, Kept{now, fresh});
    return fresh.application;
}

QList<RunningApplication> ProcRunningApplications::runningApplications() {
    const std::optional<qint64> activeID = active_ ? active_() : std::nullopt;
    QList<RunningApplication> applications;
    QMutexLocker lock(&mutex_);
    const auto now = clock_();
    const QList<qint64> listed = ProcProcess::listed();
    // Processes that ended are forgotten.
    QHash<qint64, Kept> still;
    still.reserve(listed.size());
    for (const qint64 id : listed) {
        if (const auto kept = kept_.constFind(id); kept != kept_.cend()) {
            still.insert(id, *kept);
        }
    }
    kept_ = std::move(still);
    for (const qint64 id : listed) {
        if (auto application = named(id, now)) {
            application->active = activeID == id;
            applications.append(*application);
        }
    }
    return applications;
}

std::optional<RunningApplication> ProcRunningApplications::application(qint64 processID) {
    const std::optional<qint64> activeID = active_ ? active_() : std::nullopt;
    if (processID <= 0) {
        return std::nullopt;
    }
    QMutexLocker lock(&mutex_);
    // A kept name is only good while the process is there.
    const QByteArray folder = "/proc/" + QByteArray::number(processID);
    if (kept_.contains(processID) && ::access(folder.constData(), F_OK) != 0) {
        kept_.remove(processID);
        return std::nullopt;
    }
    auto application = named(processID, clock_());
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
