#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <memory>

#include "core/Dededada.h"
#include "service/API.h"
#include "service/SessionVault.h"
#include "support/LocalService.h"
#include "support/ModelPlatform.h"
#include "support/ServiceClient.h"

// The model on fakes of every desktop facility, talking to the local service
// (tests/env/with-service.sh). Signed out until a test signs it in.
struct ModelFixture : ModelPlatform {
    LocalService service;
    API* api = nullptr;  // the model's own client
    std::unique_ptr<Dededada> model;

    ModelFixture() {
        std::unique_ptr<API> client =
            test::serviceClient(service.origin, platform, *settings.settings);
        api = client.get();
        model = std::make_unique<Dededada>(platform, *settings.settings, std::move(client));
    }

    // A session of the service's default user in the secret store, as a previous run left it.
    void storeSession() {
        const QJsonObject session = service.admin("POST", "/__admin/session").toObject();
        secrets->items.insert(
            {SessionVault::service, service.origin},
            QJsonDocument(QJsonArray{session["name"], session["value"], session["path"]})
                .toJson(QJsonDocument::Compact));
    }
};
