#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

// The user's secret store (the login keyring): one secret per service and account.
// Every operation throws PlatformError when the store cannot be opened.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    // Nothing when no secret is stored under that service and account.
    virtual QCoro::Task<std::optional<QByteArray>> read(QString service, QString account) = 0;
    // Replaces whatever was stored under that service and account.
    virtual QCoro::Task<void> write(QString service, QString account, QByteArray secret) = 0;
    virtual QCoro::Task<void> remove(QString service, QString account) = 0;
};
