#include "platform/Platform.h"
#include "platform/linux/DesktopIndicatorSurface.h"
#include "platform/linux/DesktopWorkspace.h"
#include "platform/linux/KeychainSecretStore.h"
#include "platform/linux/PulseAudioDevices.h"

Platform Platform::desktop() {
    Platform platform;
    platform.audioDevices = std::make_shared<PulseAudioDevices>();
    platform.indicatorSurface = std::make_shared<DesktopIndicatorSurface>();
    platform.secretStore = std::make_shared<KeychainSecretStore>();
    platform.workspace = std::make_shared<DesktopWorkspace>();
    return platform;
}
