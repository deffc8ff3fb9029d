#include "platform/Platform.h"
#include "platform/linux/DesktopIndicatorSurface.h"
#include "platform/linux/DesktopWorkspace.h"
#include "platform/linux/GrantedPrivacy.h"
#include "platform/linux/GstScreenCapture.h"
#include "platform/linux/KeychainSecretStore.h"
#include "platform/linux/MessageBoxAlerts.h"
#include "platform/linux/PulseAudioDevices.h"
#include "platform/linux/ScreenChooser.h"

Platform Platform::desktop() {
    Platform platform;
    platform.audioDevices = std::make_shared<PulseAudioDevices>();
    platform.indicatorSurface = std::make_shared<DesktopIndicatorSurface>();
    platform.secretStore = std::make_shared<KeychainSecretStore>();
    platform.workspace = std::make_shared<DesktopWorkspace>();
    platform.screenCapture = std::make_shared<GstScreenCapture>();
    platform.displayPicker = std::make_shared<ScreenChooser>(platform.screenCapture);
    platform.privacy = std::make_shared<GrantedPrivacy>();
    platform.alerts = std::make_shared<MessageBoxAlerts>();
    return platform;
}
