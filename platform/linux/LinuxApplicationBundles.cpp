/*
 * Locates, identifies, swaps and starts application bundles, which are plain folders. Identity and
 * launch read the information file afresh on each call, so after an exchange the same path answers
 * for the other bundle. Failures to exchange or launch are thrown as POSIX errors, while an
 * unusable information file merely gives no identity.
 */
#include "platform/linux/LinuxApplicationBundles.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <cerrno>
#include <cstdio>

#include "platform/RegularFile.h"
#include "platform/linux/PosixError.h"

namespace {

// An information file is a few hundred bytes.
constexpr qint64 infoLimit = 1024 * 1024;

// A file that cannot be read, does not parse or holds something other than an object gives
// nothing; callers cannot tell these cases apart.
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

}  // namespace

LinuxApplicationBundles::LinuxApplicationBundles(QString executableFolder)
    : executableFolder_(std::move(executableFolder)) {}

QString LinuxApplicationBundles::afterUpdateArgument() {
    return QStringLiteral("--after-update");
}

QString LinuxApplicationBundles::running() const {
    const QString folder =
        executableFolder_.isEmpty() ? QCoreApplication::applicationDirPath() : executableFolder_;
    // Goes two levels up: /opt/X.app/Contents/MacOS/../.. becomes /opt/X.app. cleanPath() works on
    // the text alone and resolves no symbolic links.
    return QDir::cleanPath(folder + QStringLiteral("/../.."));
}

std::optional<BundleIdentity> LinuxApplicationBundles::identity(const QString& bundle) const {
    const std::optional<QJsonObject> info = information(bundle);
    if (!info) {
        return std::nullopt;
    }
    BundleIdentity identity;
    identity.identifier = info->value(QStringLiteral("CFBundleIdentifier")).toString();
    const QJsonValue version = info->value(QStringLiteral("CFBundleShortVersionString"));
    if (version.isString()) {
        identity.shortVersion = version.toString();
    }
    return identity;
}

void LinuxApplicationBundles::exchange(const QString& first, const QString& second) {
    const QByteArray from = QFile::encodeName(first);
    const QByteArray to = QFile::encodeName(second);
    // Swaps the two names in one atomic step, so neither path is missing at any moment. Both must
    // exist and lie on the same file system.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) != 0) {
        throw posixError(errno, first + QStringLiteral(", ") + second);
    }
}

QCoro::Task<void> LinuxApplicationBundles::launchNewInstance(const QString& bundle) {
    const std::optional<QJsonObject> info = information(bundle);
    const QString name =
        info ? info->value(QStringLiteral("CFBundleExecutable")).toString() : QString();
    // The name is about to be joined to a path, and a slash or ".." would lead out of
    // Contents/MacOS. A missing information file ends here too, as an empty name.
    if (name.isEmpty() || name.contains(u'/') || name == QStringLiteral("..")) {
        throw posixError(ENOENT, bundle + QStringLiteral("/Contents/Info.json"));
    }
    const QString program = bundle + QStringLiteral("/Contents/MacOS/") + name;
    const QFileInfo file(program);
    // Checking first gives a precise error: ENOENT for a missing program, EACCES for a folder or a
    // file without execute permission, and EIO below for a start that fails anyway.
    if (!file.exists()) {
        throw posixError(ENOENT, program);
    }
    if (!file.isFile() || !file.isExecutable()) {
        throw posixError(EACCES, program);
    }
    QProcess process;
    process.setProgram(program);
    process.setArguments({afterUpdateArgument()});
    process.setWorkingDirectory(bundle);
    if (!process.startDetached()) {
        throw posixError(EIO, program + QStringLiteral(": ") + process.errorString());
    }
    // Nothing is awaited above; this makes the function a coroutine, so its exceptions reach the
    // caller through the task.
    co_return;
}
