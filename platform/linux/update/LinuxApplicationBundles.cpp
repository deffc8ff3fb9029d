/*
 * Finds, identifies, swaps, tries out and starts application bundles. Contents/Info.json is read
 * afresh for each question and nothing of it is kept, so after an exchange the same path answers
 * for the bundle that now lies there. Finding the running bundle and reading an identity give an
 * empty result on trouble, while exchanging, probing and launching throw a posix error. Probing
 * and launching begin alike: take the program's name from the information file, check that it may
 * be run, then start it with one fixed argument that tells the two runs apart.
 */
#include "platform/linux/update/LinuxApplicationBundles.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <csignal>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <cerrno>
#include <cstdio>

#include "platform/base/RegularFile.h"
#include "platform/linux/update/FileTree.h"
#include "platform/linux/update/PosixError.h"

namespace {

// An information file is a few hundred bytes.
constexpr qint64 infoLimit = 1024 * 1024;
// A program that only says what it is ends at once; one slower than this cannot start here.
constexpr int probeMilliseconds = 15000;

// Folds each failure into nullopt: a PlatformError from the read, no bytes, malformed JSON, or
// JSON whose top is not an object, such as "[]". running() and identity() pass the empty result
// on; programOf() turns it into ENOENT.
std::optional<QJsonObject> information(const QString& bundle) {
    std::optional<QByteArray> bytes;
    try {
        bytes = readRegularFile(bundle + QStringLiteral("/Contents/Info.json"), infoLimit);
    } catch (const PlatformError&) {
        return std::nullopt;
    }
    if (!bytes) {
        return std::nullopt;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    return document.object();
}

// The bundle's program as its information file names it; throws ENOENT when it names none.
QString programOf(const QString& bundle) {
    const std::optional<QJsonObject> info = information(bundle);
    const QString name =
        info ? info->value(QStringLiteral("CFBundleExecutable")).toString() : QString();
    // The name must be a single entry of Contents/MacOS: "../x" is stopped by the slash test, ".."
    // by its own. A missing or non-string value reads as an empty string and is refused too.
    if (name.isEmpty() || name.contains(u'/') || name == QStringLiteral("..")) {
        throw posixError(ENOENT, bundle + QStringLiteral("/Contents/Info.json"));
    }
    return bundle + QStringLiteral("/Contents/MacOS/") + name;
}

// Throws unless `program` is a regular file that may be run.
void checkRunnable(const QString& program) {
    const QFileInfo file(program);
    if (!file.exists()) {
        throw posixError(ENOENT, program);
    }
    // A folder usually has execute bits as well, so isExecutable() alone would let one through.
    if (!file.isFile() || !file.isExecutable()) {
        throw posixError(EACCES, program);
    }
}

}  // namespace

// canonicalFilePath() resolves symbolic links and gives an empty string for a file that does not
// exist, which running() answers with nullopt.
LinuxApplicationBundles::LinuxApplicationBundles(QString identifier, QString executable)
    : identifier_(std::move(identifier)),
      // Taken now: once an update has moved the running program aside, the system names it by
      // its new place, while the running bundle is still the one at the old.
      executable_(
          QFileInfo(executable.isEmpty() ? QCoreApplication::applicationFilePath() : executable)
              .canonicalFilePath()) {}

QString LinuxApplicationBundles::afterUpdateArgument() {
    return QStringLiteral("--after-update");
}

QString LinuxApplicationBundles::probeArgument() {
    return QStringLiteral("--probe");
}

// probe() compares this with the whole standard output byte for byte, so the program must write
// the line feed too and nothing else: for "a.b" and "1.2" that is "a.b 1.2" and a line feed.
QByteArray LinuxApplicationBundles::probeAnswer(const QString& identifier, const QString& version) {
    return (identifier + u' ' + version + u'\n').toUtf8();
}

std::optional<QString> LinuxApplicationBundles::running() const {
    const QFileInfo program(executable_);
    if (executable_.isEmpty()) {
        return std::nullopt;
    }
    QDir folder = program.dir();
    // Climbs from /opt/X.app/Contents/MacOS/x one folder at a time. The order matters, since each
    // cdUp() moves `folder` and the next dirName() reads the new place. The size test refuses a
    // folder called just ".app", which is four characters long.
    if (folder.dirName() != QLatin1String("MacOS") || !folder.cdUp() ||
        folder.dirName() != QLatin1String("Contents") || !folder.cdUp() ||
        !folder.dirName().endsWith(QLatin1String(".app")) || folder.dirName().size() <= 4) {
        return std::nullopt;
    }
    const QString bundle = folder.absolutePath();
    const std::optional<QJsonObject> info = information(bundle);
    // The information must agree with the path: another program started from the same MacOS folder
    // does not count as the bundle's own.
    if (!info || info->value(QStringLiteral("CFBundleIdentifier")).toString() != identifier_ ||
        info->value(QStringLiteral("CFBundleExecutable")).toString() != program.fileName()) {
        return std::nullopt;
    }
    // A bundle that a system package installed is the package manager's to replace: exchanging
    // it would leave the package database naming files that are no longer the package's.
    if (info->value(QStringLiteral("VornicPackageManaged")).toBool()) {
        return std::nullopt;
    }
    return bundle;
}

std::optional<BundleIdentity> LinuxApplicationBundles::identity(const QString& bundle) const {
    const std::optional<QJsonObject> info = information(bundle);
    if (!info) {
        return std::nullopt;
    }
    BundleIdentity identity;
    identity.identifier = info->value(QStringLiteral("CFBundleIdentifier")).toString();
    const QJsonValue version = info->value(QStringLiteral("CFBundleShortVersionString"));
    // Without a text version shortVersion stays unset, which lets probe() tell "no version" from
    // an empty one and refuse the bundle.
    if (version.isString()) {
        identity.shortVersion = version.toString();
    }
    return identity;
}

void LinuxApplicationBundles::exchange(const QString& first, const QString& second) {
    const QByteArray from = QFile::encodeName(first);
    const QByteArray to = QFile::encodeName(second);
    // The kernel swaps the two names in one step, so neither path is missing at any moment. Both
    // must exist and lie on the same file system, otherwise the call fails and nothing has moved.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) != 0) {
        throw posixError(errno, first + QStringLiteral(", ") + second);
    }
}

void LinuxApplicationBundles::remove(const QString& path) {
    FileTree::remove(path);
}

// Returning normally is the only sign of success. A program that does not start or answers wrongly
// gives ENOEXEC, one that hangs ETIMEDOUT.
void LinuxApplicationBundles::probe(const QString& bundle) const {
    const QString program = programOf(bundle);
    checkRunnable(program);
    const std::optional<BundleIdentity> expected = identity(bundle);
    QProcess process;
    process.setProgram(program);
    process.setArguments({probeArgument()});
    process.setWorkingDirectory(bundle);
    // A program that reads its input meets the end of it at once instead of waiting for a
    // terminal.
    process.setStandardInputFile(QProcess::nullDevice());
    // Warnings on the error channel must not mix into the answer, which is compared exactly.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start();
    if (!process.waitForStarted(probeMilliseconds)) {
        throw posixError(ENOEXEC, program + QStringLiteral(": ") + process.errorString());
    }
    if (!process.waitForFinished(probeMilliseconds)) {
        process.kill();
        // Waits for the killed child, so that it is normally gone before the caller hears of the
        // timeout and deals with the bundle.
        process.waitForFinished(probeMilliseconds);
        throw posixError(ETIMEDOUT, program);
    }
    const QByteArray answer = process.readAllStandardOutput();
    // `expected` and its version are tested before the comparison reads them. The exact match also
    // refuses a bundle whose program is of another version than its information file says.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0 || !expected ||
        !expected->shortVersion ||
        answer != probeAnswer(expected->identifier, *expected->shortVersion)) {
        throw posixError(ENOEXEC, program);
    }
}

// The co_return makes this a coroutine, so even the errors of the checks reach the caller through
// the task. The started program outlives `process`; its number is what stillRuns() and end() take.
QCoro::Task<qint64> LinuxApplicationBundles::launchNewInstance(const QString& bundle) {
    const QString program = programOf(bundle);
    checkRunnable(program);
    QProcess process;
    process.setProgram(program);
    process.setArguments({afterUpdateArgument()});
    process.setWorkingDirectory(bundle);
    qint64 started = 0;
    if (!process.startDetached(&started)) {
        throw posixError(EIO, program + QStringLiteral(": ") + process.errorString());
    }
    co_return started;
}

bool LinuxApplicationBundles::stillRuns(qint64 process) const {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(process));
    if (process <= 0 || !stat.open(QIODevice::ReadOnly)) {
        return false;
    }
    // "pid (name) S …": the state follows the last parenthesis.
    const QByteArray line = stat.readAll();
    // The name may itself hold spaces and parentheses, so the search runs from the end: in "12 (a)
    // b) S 1" the last one is at 8 and the state at 10. Z is a zombie, X a dead process.
    const qsizetype close = line.lastIndexOf(')');
    return close > 0 && close + 2 < line.size() && line.at(close + 2) != 'Z' &&
           line.at(close + 2) != 'X';
}

void LinuxApplicationBundles::end(qint64 process) {
    // Zero would signal this program's own process group and a negative number other groups or
    // processes, so only a real process number gets through.
    if (process > 0) {
        ::kill(pid_t(process), SIGKILL);
    }
}
