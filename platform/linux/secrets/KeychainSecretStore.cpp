#include "platform/linux/secrets/KeychainSecretStore.h"

#include <qt6keychain/keychain.h>
#include <QCoro/QCoroSignal>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <memory>
#include <optional>

#include "platform/base/PlatformError.h"

namespace {

template <typename JobType>
std::unique_ptr<JobType> makeJob(const QString& service, const QString& account) {
    auto job = std::make_unique<JobType>(service);
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(account);
    return job;
}

// Runs the job; a job that finishes before we suspend is not waited for again.
QCoro::Task<void> finish(QKeychain::Job& job) {
    bool done = false;
    QObject::connect(&job, &QKeychain::Job::finished, [&done] { done = true; });
    job.start();
    if (!done) {
        co_await qCoro(&job, &QKeychain::Job::finished);
    }
}

[[noreturn]] void fail(const QKeychain::Job& job) {
    throw PlatformError(QStringLiteral("keychain"), job.error(), job.errorString());
}

// The Secret Service answers briefly or not at all.
constexpr int secretServiceTimeoutMs = 3000;

QVariant secretServiceCall(const QString& path, const QString& interface, const QString& method,
                           const QVariantList& arguments, bool* answered) {
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"),
                                                       path, interface, method);
    call.setArguments(arguments);
    const QDBusMessage answer =
        QDBusConnection::sessionBus().call(call, QDBus::Block, secretServiceTimeoutMs);
    *answered = answer.type() == QDBusMessage::ReplyMessage && !answer.arguments().isEmpty();
    return *answered ? answer.arguments().first() : QVariant();
}

// The Secret Service answers a search in a locked or missing keyring as if nothing were stored
// (once its unlock prompt has failed), so "nothing" only counts when the keyring is open.
// Without a Secret Service on the bus the store's own errors decide.
std::optional<QString> keyringClosed() {
    bool answered = false;
    const QVariant alias =
        secretServiceCall(QStringLiteral("/org/freedesktop/secrets"),
                          QStringLiteral("org.freedesktop.Secret.Service"),
                          QStringLiteral("ReadAlias"), {QStringLiteral("default")}, &answered);
    if (!answered) {
        return std::nullopt;
    }
    const QString collection = alias.value<QDBusObjectPath>().path();
    if (collection.isEmpty() || collection == QLatin1String("/")) {
        return QStringLiteral("there is no login keyring");
    }
    const QVariant locked = secretServiceCall(
        collection, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
        {QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("Locked")}, &answered);
    if (answered && locked.value<QDBusVariant>().variant().toBool()) {
        return QStringLiteral("the login keyring is locked");
    }
    return std::nullopt;
}

}  // namespace

QCoro::Task<std::optional<QByteArray>> KeychainSecretStore::read(QString service, QString account) {
    auto job = makeJob<QKeychain::ReadPasswordJob>(service, account);
    co_await finish(*job);
    if (job->error() == QKeychain::EntryNotFound) {
        if (const std::optional<QString> closed = keyringClosed()) {
            throw PlatformError(QStringLiteral("keychain"), QKeychain::AccessDenied,
                                QStringLiteral("Связка ключей входа закрыта."), *closed);
        }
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
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) {
        fail(*job);
    }
}
