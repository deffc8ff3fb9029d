/*
 * Keeps secrets in a hash keyed by service and account together, so one service can hold several
 * accounts. Each operation checks the lock before it touches the hash, so a locked store stays
 * unchanged.
 */
#pragma once

#include <QHash>
#include <QPair>
#include <QStringList>

#include "platform/SecretStore.h"
#include "platform/base/PlatformError.h"

// A secret store in memory that counts its reads and can be made unavailable.
class MemorySecretStore : public SecretStore {
public:
    QCoro::Task<std::optional<QByteArray>> read(QString service, QString account) override {
        // Logged ahead of the lock check, so refused reads count as well.
        reads << service;
        failIfLocked();
        const auto found = items.constFind({service, account});
        // A stored empty secret comes back as an empty array, distinct from nullopt for a missing
        // one.
        co_return found == items.cend() ? std::nullopt : std::optional<QByteArray>(*found);
    }
    QCoro::Task<void> write(QString service, QString account, QByteArray secret) override {
        failIfLocked();
        items.insert({service, account}, secret);
        co_return;
    }
    QCoro::Task<void> remove(QString service, QString account) override {
        failIfLocked();
        items.remove({service, account});
        co_return;
    }

    QHash<QPair<QString, QString>, QByteArray> items;
    QStringList reads;
    bool locked = false;

private:
    void failIfLocked() const {
        if (locked) {
            throw PlatformError(QStringLiteral("keychain"), 1, QStringLiteral("locked"));
        }
    }
};
