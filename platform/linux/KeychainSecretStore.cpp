/*
 * Keeps secrets in the desktop's keychain through QtKeychain, as coroutines. Each operation makes
 * a job of its own, awaits it in finish() and only then reads the outcome from it; failures are
 * thrown as PlatformError with the job's code and text.
 */
#include "platform/linux/KeychainSecretStore.h"

#include <qt6keychain/keychain.h>
#include <QCoro/QCoroSignal>
#include <memory>

#include "platform/PlatformError.h"

namespace {

template <typename JobType>
std::unique_ptr<JobType> makeJob(const QString& service, const QString& account) {
    auto job = std::make_unique<JobType>(service);
    // The unique_ptr owns the job. With auto-delete on, QtKeychain would delete it as well, while
    // the callers still have to read its error and data.
    job->setAutoDelete(false);
    // With no keychain available the job fails instead of storing the secret as plain text.
    job->setInsecureFallback(false);
    job->setKey(account);
    return job;
}

// Runs the job; a job that finishes before we suspend is not waited for again.
QCoro::Task<void> finish(QKeychain::Job& job) {
    bool done = false;
    // Connected before start(), so that a job finishing inside it is noticed; awaiting a signal
    // already sent would never resume.
    QObject::connect(&job, &QKeychain::Job::finished, [&done] { done = true; });
    job.start();
    if (!done) {
        co_await qCoro(&job, &QKeychain::Job::finished);
    }
}

[[noreturn]] void fail(const QKeychain::Job& job) {
    throw PlatformError(QStringLiteral("keychain"), job.error(), job.errorString());
}

}  // namespace

QCoro::Task<std::optional<QByteArray>> KeychainSecretStore::read(QString service, QString account) {
    auto job = makeJob<QKeychain::ReadPasswordJob>(service, account);
    co_await finish(*job);
    if (job->error() == QKeychain::EntryNotFound) {
        co_return std::nullopt;
    }
    if (job->error() != QKeychain::NoError) {
        fail(*job);
    }
    co_return job->binaryData();
}

QCoro::Task<void> KeychainSecretStore::write(QString service, QString account, QByteArray secret) {
    auto job = makeJob<QKeychain::WritePasswordJob>(service, account);
    job->setBinaryData(secret);
    co_await finish(*job);
    if (job->error() != QKeychain::NoError) {
        fail(*job);
    }
}

QCoro::Task<void> KeychainSecretStore::remove(QString service, QString account) {
    auto job = makeJob<QKeychain::DeletePasswordJob>(service, account);
    co_await finish(*job);
    // Removing an entry that does not exist counts as success, so a remove can be repeated.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) {
        fail(*job);
    }
}
