#pragma once

#include <QJsonArray>
#include <QJsonDocument>

#include "fakes/MemorySecretStore.h"
#include "service/SessionVault.h"
#include "support/LocalService.h"

namespace test {

// A session of the service's default user in the secret store, as a previous run left it: the
// next start signs in from it.
inline void storeSession(LocalService& service, MemorySecretStore& secrets) {
    const QJsonObject session = service.admin("POST", "/__admin/session").toObject();
    secrets.items.insert(
        {SessionVault::service, service.origin},
        QJsonDocument(QJsonArray{session["name"], session["value"], session["path"]})
            .toJson(QJsonDocument::Compact));
}

}  // namespace test
