#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <memory>
#include <optional>

#include "platform/SecretStore.h"

class CookieJar;
class Settings;

// Keeps the service's session cookie across restarts: in the secret store, one item per
// origin, or through the bundle's session helper for the test edition's default origin.
class SessionVault {
public:
    struct Config {
        std::shared_ptr<SecretStore> store;
        Settings* settings = nullptr;
        QString bundleIdentifier;
        QString helperPath;  // the bundle's "Contents/Helpers/VornicSession"
    };

    explicit SessionVault(Config config);

    // The vault of the running bundle (its identifier and session helper) over `store`.
    static std::shared_ptr<SessionVault> forBundle(std::shared_ptr<SecretStore> store,
                                                   Settings& settings);

    // Copies the session cookie of `base` from `cookies` into the store.
    QCoro::Task<void> saveSession(QString base, CookieJar& cookies);
    // Puts the stored session cookie back into `cookies`; false when nothing is stored.
    QCoro::Task<bool> restoreSession(QString base, CookieJar& cookies);
    // Clears every cookie now and removes the stored record, ignoring failures.
    void forgetSession(QString base, CookieJar& cookies);

    bool usesSessionHelper(const QString& base) const;

    // The record is a JSON array of the cookie's name, value and path.
    static inline const QString service = QStringLiteral("report.vornic.recorder.session.signed");
    static inline const QString olderService = QStringLiteral("report.vornic.recorder.session");

private:
    // These may outlive the vault (its owner can go while the helper or the store works): after
    // their first pause they use only what they were given.
    static QCoro::Task<std::optional<QByteArray>> helper(QString program, QString command,
                                                         QByteArray input);
    static QCoro::Task<std::optional<QByteArray>> restoreThroughHelper(Config config);
    QCoro::Task<void> forgetStored(QString base);

    Config config_;
};
