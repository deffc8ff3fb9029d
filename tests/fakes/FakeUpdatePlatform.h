#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStringList>
#include <algorithm>
#include <exception>
#include <optional>

#include "platform/UpdatePlatform.h"
#include "platform/base/PlatformError.h"

// An installer image that holds one application folder: attach makes the mount point with the
// application in it, copy copies that folder, detach removes the mount point. Steps can be
// made to fail or to throw. Called from the thread pool: what it keeps is guarded.
class FakeInstallerImage : public InstallerImage {
public:
    bool attach(const QString& image, const QString& mountPoint) override {
        const QMutexLocker lock(&mutex);
        attached << mountPoint;
        images << image;
        if (attachThrows) {
            throw *attachThrows;
        }
        if (!attachWorks) {
            return false;
        }
        const QString app = mountPoint + QStringLiteral("/Vornic Dededada.app");
        QDir().mkpath(app);
        QFile marker(app + QStringLiteral("/version"));
        return marker.open(QIODevice::WriteOnly) && marker.write(content) == content.size();
    }

    bool copy(const QString& from, const QString& to) override {
        const QMutexLocker lock(&mutex);
        copies << QStringList{from, to};
        if (!copyWorks || !QDir().mkdir(to)) {
            return false;
        }
        return QFile::copy(from + QStringLiteral("/version"), to + QStringLiteral("/version"));
    }

    bool detach(const QString& mountPoint) override {
        const QMutexLocker lock(&mutex);
        detached << mountPoint;
        QDir(mountPoint).removeRecursively();
        return true;
    }

    void sweep(const QString& mounts) override {
        const QMutexLocker lock(&mutex);
        swept << mounts;
    }

    QMutex mutex;
    QStringList swept;
    bool attachWorks = true;
    std::optional<PlatformError> attachThrows;
    bool copyWorks = true;
    // What the application in the image holds.
    QByteArray content = "new";
    QStringList images;
    QStringList attached;
    QList<QStringList> copies;
    QStringList detached;
};

class FakeCodeSignature : public CodeSignature {
public:
    bool verify(const QString& bundle) const override {
        const QMutexLocker lock(&mutex);
        verified << bundle;
        return passes;
    }

    mutable QMutex mutex;
    bool passes = true;
    mutable QStringList verified;
};

// The running application is a folder on disk; exchange swaps two folders for real (not
// atomically: good enough for one test at a time) and can be made to throw.
class FakeApplicationBundles : public ApplicationBundles {
public:
    explicit FakeApplicationBundles(QString runningPath) : runningPath(std::move(runningPath)) {}

    std::optional<QString> running() const override {
        return runningPath.isEmpty() ? std::nullopt : std::optional<QString>(runningPath);
    }

    void remove(const QString& path) override {
        removed << path;
        QDir(path).removeRecursively();
    }

    void probe(const QString& bundle) const override {
        const QMutexLocker lock(&mutex);
        probed << bundle;
        if (probeFails) {
            throw PlatformError(QStringLiteral("posix"), 8, QStringLiteral("Не запускается."));
        }
    }

    std::optional<BundleIdentity> identity(const QString& bundle) const override {
        if (!QFileInfo(bundle).isDir()) {
            return std::nullopt;
        }
        return bundleIdentity;
    }

    void exchange(const QString& first, const QString& second) override {
        exchanges << QStringList{first, second};
        if (exchangeFailures > 0 || failingExchanges.contains(int(exchanges.size()))) {
            exchangeFailures = std::max(0, exchangeFailures - 1);
            throw PlatformError(QStringLiteral("posix"), 18, QStringLiteral("Разные тома."));
        }
        const QString aside = first + QStringLiteral(".aside");
        if (!QDir().rename(first, aside) || !QDir().rename(second, first) ||
            !QDir().rename(aside, second)) {
            throw PlatformError(QStringLiteral("posix"), 5, QStringLiteral("Ошибка ввода-вывода."));
        }
    }

    QCoro::Task<qint64> launchNewInstance(const QString& bundle) override {
        launches << bundle;
        if (launchFails) {
            throw PlatformError(QStringLiteral("launch"), 1,
                                QStringLiteral("Приложение не запустилось."));
        }
        co_return launchedProcess;
    }

    bool stillRuns(qint64 process) const override {
        return process == launchedProcess && instanceRuns;
    }

    void end(qint64 process) override { ended << process; }

    // Empty: the application does not run from a bundle.
    QString runningPath;
    BundleIdentity bundleIdentity;
    int exchangeFailures = 0;
    // The exchanges, counted from 1, that fail whatever `exchangeFailures` says.
    QList<int> failingExchanges;
    bool launchFails = false;
    static constexpr qint64 launchedProcess = 4242;
    // Whether the launched instance is still running.
    bool instanceRuns = true;
    QList<qint64> ended;
    bool probeFails = false;
    mutable QMutex mutex;
    mutable QStringList probed;
    QStringList removed;
    QList<QStringList> exchanges;
    QStringList launches;
};
