#pragma once

#include "platform/SecretStore.h"

// The desktop's Secret Service (gnome-keyring, KWallet) through qtkeychain. Secrets are never
// written anywhere else, and the store never falls back to a plain file.
class KeychainSecretStore : public SecretStore {
public:
    QCoro::Task<std::optional<QByteArray>> read(QString service, QString account) override;
    QCoro::Task<void> write(QString service, QString account, QByteArray secret) override;
    QCoro::Task<void> remove(QString service, QString account) override;
};
