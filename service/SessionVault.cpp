/*
 * Moves one session cookie between a cookie jar and macOS Keychain storage as a small JSON record.
 * usesSessionHelper picks the route for saving, restoring and forgetting alike: either the secret
 * store, keyed by origin, or a helper program that is given a command as its argument and the
 * record on standard input. Restoring through the helper may also carry over a record kept under
 * the older service name, once, guarded by a settings flag. The work runs as coroutines that can
 * outlast their caller, so what is needed after a pause is copied or guarded beforehand.
 */
#include "service/SessionVault.h"

#include <QCoreApplication>
#include <QCoro/QCoroProcess>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkCookie>
#include <QPointer>
#include <QProcess>
#include <QUrl>

#include "platform/base/CancellationError.h"
#include "platform/base/PlatformError.h"
#include "platform/base/Settings.h"
#include "platform/base/SettingsKeys.h"
#include "service/API.h"
#include "service/Bundle.h"
#include "service/CookieJar.h"
#include "service/RecorderError.h"

namespace {

// Matched exactly, including case. When the jar holds several of these, the jar's order decides
// which is saved, not the order of this list.
const QStringList sessionCookieNames = {QStringLiteral("PRAVIX_SESSION"), QStringLiteral("SESSION"),
                                        QStringLiteral("JSESSIONID")};

// A cookie SESSION with value abc and path / becomes ["SESSION","abc","/"]. The field order is the
// storage format that decodeRecord reads by index, so changing it makes records already stored
// unreadable. Domain and expiry are not written.
QByteArray encodeRecord(const QNetworkCookie& cookie) {
    const QJsonArray record{QString::fromUtf8(cookie.name()), QString::fromUtf8(cookie.value()),
                            cookie.path()};
    return QJsonDocument(record).toJson(QJsonDocument::Compact);
}

// Rebuilds the cookie and rejects a record that is not exactly three strings. The domain comes
// from `base` and not from the record, and with no expiry set the result is a session cookie.
QNetworkCookie decodeRecord(const QByteArray& record, const QString& base) {
    const RecorderError unreadable(
        QStringLiteral("Не удалось восстановить вход из Связки ключей."));
    const QJsonDocument document = QJsonDocument::fromJson(record);
    // The size is checked before the fields are indexed below; invalid JSON gives a null document,
    // which is not an array and so ends here too.
    if (!document.isArray() || document.array().size() != 3) {
        throw unreadable;
    }
    const QJsonArray fields = document.array();
    for (const QJsonValue& field : fields) {
        if (!field.isString()) {
            throw unreadable;
        }
    }
    QNetworkCookie cookie(fields[0].toString().toUtf8(), fields[1].toString().toUtf8());
    cookie.setPath(fields[2].toString());
    cookie.setDomain(QUrl(base).host());
    cookie.setSecure(true);
    // An empty host means that `base` was not a usable URL; an empty value or path is let through.
    if (cookie.name().isEmpty() || cookie.domain().isEmpty()) {
        throw unreadable;
    }
    return cookie;
}

}  // namespace

SessionVault::SessionVault(Config config) : config_(std::move(config)) {}

std::shared_ptr<SessionVault> SessionVault::forBundle(std::shared_ptr<SecretStore> store,
                                                      Settings& settings) {
    return std::make_shared<SessionVault>(
        Config{std::move(store), &settings, Bundle::identifier(), Bundle::helperPath()});
}

// Both conditions must hold: the same bundle with another origin uses the secret store. Saving,
// restoring and forgetting must agree on this answer, or one would look where another did not
// write.
bool SessionVault::usesSessionHelper(const QString& base) const {
    return config_.bundleIdentifier == QLatin1String("report.vornic.recorder.mac.beta") &&
           base == API::origin();
}

QCoro::Task<void> SessionVault::saveSession(QString base, CookieJar& cookies) {
    // The jar is read in full before the first pause, so this method needs no guard on `cookies`
    // as restoreSession does.
    const QList<QNetworkCookie> candidates = cookies.cookiesForUrl(QUrl(base));
    const auto session =
        std::find_if(candidates.begin(), candidates.end(), [](const QNetworkCookie& cookie) {
            return sessionCookieNames.contains(QString::fromUtf8(cookie.name())) &&
                   !cookie.value().isEmpty();
        });
    if (session == candidates.end()) {
        throw RecorderError(QStringLiteral("Сервис не выдал сессию для сохранения."));
    }
    const QByteArray record = encodeRecord(*session);
    // On this route the caller gets the helper's own errors; only errors of the store are reworded
    // below.
    if (usesSessionHelper(base)) {
        co_await helper(config_.helperPath, QStringLiteral("save"), record);
        co_return;
    }
    try {
        co_await config_.store->write(service, base, record);
    } catch (const PlatformError&) {
        throw RecorderError(QStringLiteral("Не удалось сохранить вход в Связке ключей macOS."));
    }
}

QCoro::Task<bool> SessionVault::restoreSession(QString base, CookieJar& cookies) {
    // The jar belongs to the service client, which may be gone by the time the record is read.
    const QPointer<CookieJar> jar(&cookies);
    std::optional<QByteArray> record;
    if (usesSessionHelper(base)) {
        // Passes a copy of the whole configuration, which keeps the store alive even if the vault
        // goes while the helper runs.
        record = co_await restoreThroughHelper(config_);
    } else {
        try {
            record = co_await config_.store->read(service, base);
        } catch (const PlatformError&) {
            throw RecorderError(QStringLiteral("Сессия недоступна."));
        }
    }
    // Checked before the record is looked at, so a vanished jar ends in a cancellation and not in
    // "nothing stored".
    if (!jar) {
        throw CancellationError();
    }
    if (!record) {
        co_return false;
    }
    jar->insertCookie(decodeRecord(*record, base));
    co_return true;
}

QCoro::Task<std::optional<QByteArray>> SessionVault::restoreThroughHelper(Config config) {
    // An empty optional means that the helper holds no record; a failure throws and never reaches
    // the older item.
    if (auto record = co_await helper(config.helperPath, QStringLiteral("read"), {})) {
        co_return record;
    }
    if (config.settings->boolean(SettingsKeys::attemptedSessionHelperMigration)) {
        co_return std::nullopt;
    }
    // Set before the older item is read, so a failed read also counts as the one attempt.
    config.settings->set(SettingsKeys::attemptedSessionHelperMigration, true);
    std::optional<QByteArray> older;
    try {
        // This route is taken only when the base equals API::origin(), so the older item is looked
        // up under the same origin.
        older = co_await config.store->read(olderService, API::origin());
    } catch (const PlatformError&) {
        co_return std::nullopt;
    }
    if (!older || older->isEmpty()) {
        co_return std::nullopt;
    }
    co_await helper(config.helperPath, QStringLiteral("save"), *older);
    co_return older;
}

void SessionVault::forgetSession(QString base, CookieJar& cookies) {
    cookies.clear();
    // The task is not awaited: a QCoro task starts running at the call, and forgetStored swallows
    // its own exceptions, so the caller goes on at once.
    forgetStored(std::move(base));
}

QCoro::Task<void> SessionVault::forgetStored(QString base) {
    try {
        if (usesSessionHelper(base)) {
            // Without this flag the next restore would find the helper empty, read the older item
            // and sign the user in again.
            config_.settings->set(SettingsKeys::attemptedSessionHelperMigration, true);
            co_await helper(config_.helperPath, QStringLiteral("forget"), {});
        } else {
            co_await config_.store->remove(service, base);
        }
    } catch (...) {
        // Forgetting never fails: the cookies are gone already, a stale record is harmless
        // because the service ended the session.
    }
}

// Runs the program once and returns its standard output. Exit code 0 gives the output, 2 gives an
// empty optional, and another code or a crash throws RecorderError.
QCoro::Task<std::optional<QByteArray>> SessionVault::helper(QString program, QString command,
                                                            QByteArray input) {
    QProcess process;
    // The helper's error text goes to the application's own error stream, which keeps it out of
    // the record read below.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setProgram(program);
    process.setArguments({command});
    const bool started = co_await qCoro(process).start();
    if (!started) {
        throw PlatformError(QStringLiteral("process"), process.error(), process.errorString());
    }
    process.write(input);
    // Gives the helper its end of input once the written bytes are out, also for commands with an
    // empty input.
    process.closeWriteChannel();
    // With -1 there is no time limit; the coroutine is suspended meanwhile and the event loop
    // keeps running.
    co_await qCoro(process).waitForFinished(-1);
    if (process.error() == QProcess::WriteError) {
        // The record did not reach the helper whole, whatever it answered.
        throw PlatformError(QStringLiteral("process"), process.error(), process.errorString());
    }
    const QByteArray output = process.readAllStandardOutput();
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 2) {
        co_return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        throw RecorderError(QStringLiteral(
            "Не удалось открыть Связку ключей входа. Проверьте, что она разблокирована."));
    }
    co_return output;
}
