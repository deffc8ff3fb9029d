#pragma once

#include <memory>

#include "core/Dededada.h"
#include "fakes/FakeServiceClient.h"
#include "support/ModelPlatform.h"

// The model on fakes of every desktop facility and of the service client: for the flows whose
// outcome does not hang on the exchange with the service. Signed out until a test signs it in.
struct FakeServiceModelFixture : ModelPlatform {
    FakeServiceClient* client = nullptr;  // the model's own
    std::unique_ptr<Dededada> model;

    FakeServiceModelFixture() {
        auto owned = std::make_unique<FakeServiceClient>();
        client = owned.get();
        model = std::make_unique<Dededada>(platform, *settings.settings, std::move(owned));
    }
};
