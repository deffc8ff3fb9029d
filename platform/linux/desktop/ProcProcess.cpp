/*
 * Turns a process's folder in /proc into an owner, a parent and three clues (binary, command,
 * package), and lists process ids. The identity step matches those clues against the identity
 * table, then reads the parent the same way to tell a helper from the application itself. Nothing
 * is kept between calls, so a process may end between listing and reading it, or between two files
 * of one reading.
 */
#include "platform/linux/desktop/ProcProcess.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file that cannot be opened reads as empty, which callers take as a missing clue.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The kernel adds " (deleted)" to the exe link once the program file is gone, as after an update
// under a running application; the name must still match then.
QString baseName(const QString& path) {
    QString name = path.section(QLatin1Char('/'), -1);
    name.remove(QLatin1String(" (deleted)"));
    return name;
}

// The parent is the second field after the command name, which may itself hold ")".
qint64 parentOf(const QByteArray& stat) {
    // The last ")" ends the command name: "42 (a) b) S 7 1" leaves "S 7 1" after the bracket and
    // space, and field 1 gives parent 7.
    const qsizetype end = stat.lastIndexOf(')');
    const QList<QByteArray> fields = stat.mid(end + 2).split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() : 0;
}

// The root link leads into the process's own file system, where a Flatpak sandbox has this file.
// Without a match the capture, and so the result, is empty.
QString flatpakApplication(const QString& folder) {
    const QString info = QString::fromUtf8(readAll(folder + "/root/.flatpak-info"));
    static const QRegularExpression name("^\\[Application\\]\\s*\\nname=(\\S+)",
                                         QRegularExpression::MultilineOption);
    return name.match(info).captured(1);
}

// Snaps and desktops that start applications in scopes of their own name them in the control
// group: "snap.chromium.chromium-….scope", "app-gnome-google\x2dchrome-1234.scope",
// "app-flatpak-com.slack.Slack-1234.scope".
QString packageFromGroup(const QString& folder) {
    const QString group = QString::fromUtf8(readAll(folder + "/cgroup")).trimmed();
    const QString unit = group.section(QLatin1Char('/'), -1);
    static const QRegularExpression snap("^snap\\.([^.]+)\\.");
    if (const auto match = snap.match(unit); match.hasMatch()) {
        return match.captured(1);
    }
    // The optional prefix is greedy, so the id is the last part before the final dash:
    // "app-gnome-google\x2dchrome-1234.scope" gives "google\x2dchrome", and unescaping makes it
    // "google-chrome".
    static const QRegularExpression app("^app-(?:.+-)?([^-]+)-[^-]+\\.(?:scope|service)$");
    if (const auto match = app.match(unit); match.hasMatch()) {
        QString id = match.captured(1);
        id.replace(QLatin1String("\\x2d"), QLatin1String("-"));
        id.remove(QRegularExpression("\\.desktop$"));
        return id;
    }
    return {};
}

}  // namespace

std::optional<ProcProcess> ProcProcess::read(qint64 processID) {
    const QString folder = QStringLiteral("/proc/%1").arg(processID);
    struct stat status {};
    const QByteArray stat = readAll(folder + "/stat");
    if (processID <= 0 || ::stat(QFile::encodeName(folder).constData(), &status) != 0 ||
        stat.isEmpty()) {
        return std::nullopt;
    }
    ProcProcess process;
    process.id = processID;
    process.user = status.st_uid;
    process.parent = parentOf(stat);
    process.clues.binary = baseName(QFile::symLinkTarget(folder + "/exe"));
    // Arguments are separated by null bytes. Kernel threads have an empty command line, so their
    // short name from comm stands in.
    const QByteArray argv0 = readAll(folder + "/cmdline").split('\0').value(0);
    process.clues.command = argv0.isEmpty() ? QString::fromUtf8(readAll(folder + "/comm")).trimmed()
                                            : baseName(QString::fromUtf8(argv0));
    process.clues.package = flatpakApplication(folder);
    if (process.clues.package.isEmpty()) {
        process.clues.package = packageFromGroup(folder);
    }
    return process;
}

QList<qint64> ProcProcess::listed() {
    QList<qint64> processes;
    DIR* folder = ::opendir("/proc");
    if (!folder) {
        return processes;
    }
    // Only the names: /proc also holds files and folders that are no process, and asking each
    // entry what it is costs a call apiece.
    while (const dirent* entry = ::readdir(folder)) {
        qint64 id = 0;
        const char* digit = entry->d_name;
        for (; *digit >= '0' && *digit <= '9'; ++digit) {
            id = id * 10 + (*digit - '0');
        }
        // The whole name must be digits: "123" builds 1, 12, 123 and is kept, while "self" stops
        // at its first letter.
        if (*digit == '\0' && id > 0) {
            processes.append(id);
        }
    }
    ::closedir(folder);
    return processes;
}

QList<qint64> ProcProcess::ownProcesses() {
    QList<qint64> processes;
    const uid_t me = ::getuid();
    for (const qint64 id : listed()) {
        struct stat status {};
        // A process that ended since the listing fails here and is left out.
        if (::stat(QByteArray("/proc/" + QByteArray::number(id)).constData(), &status) == 0 &&
            status.st_uid == me) {
            processes.append(id);
        }
    }
    return processes;
}

std::optional<ApplicationIdentity::Known> ProcProcess::identity() const {
    auto known = ApplicationIdentity::identify(clues);
    // Without a parent above process 1 there is nothing to compare with, and a known helper needs
    // no second reading.
    if (!known || known->helper || parent <= 1) {
        return known;
    }
    if (const auto parentProcess = read(parent)) {
        const auto parentIdentity = ApplicationIdentity::identify(parentProcess->clues);
        // Only the direct parent is compared; if it is already gone, the first answer stands.
        known->helper = parentIdentity && parentIdentity->bundleID == known->bundleID;
    }
    return known;
}
