#pragma once

#include <memory>

#include "platform/AudioDevices.h"
#include "platform/IndicatorSurface.h"
#include "platform/SecretStore.h"
#include "platform/Workspace.h"

// Every operating-system facility the model uses, injected so that tests can pass fakes.
struct Platform {
    std::shared_ptr<AudioDevices> audioDevices;
    std::shared_ptr<IndicatorSurface> indicatorSurface;
    std::shared_ptr<SecretStore> secretStore;
    std::shared_ptr<Workspace> workspace;

    // The facilities of the desktop this process runs on.
    static Platform desktop();
};
