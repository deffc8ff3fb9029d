#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <memory>

#include "core/Dededada.h"
#include "fakes/FakeAlerts.h"
#include "fakes/FakeDisplayPicker.h"
#include "fakes/FakeIndicatorSurface.h"
#include "fakes/FakeWorkspace.h"
#include "fakes/MemorySecretStore.h"
#include "platform/Platform.h"
#include "platform/linux/audio/PulseAudioDevices.h"
#include "platform/linux/capture/GstScreenCapture.h"
#include "support/LocalService.h"
#include "support/ServiceClient.h"

// A model that records for real (the display through GStreamer, the sound server's devices)
// and signs in at the local service; what no recording needs is a fake.
namespace test {

inline const QString recordingUser = QStringLiteral("3f0c5e2a-9b1d-4c7e-8a55-2d4e6f708192");

inline Platform realRecordingPlatform() {
    Platform platform;
    platform.audioDevices = std::make_shared<PulseAudioDevices>();
    platform.indicatorSurface = std::make_shared<FakeIndicatorSurface>();
    platform.secretStore = std::make_shared<MemorySecretStore>();
    platform.workspace = std::make_shared<FakeWorkspace>();
    platform.screenCapture = std::make_shared<GstScreenCapture>();
    platform.displayPicker = std::make_shared<FakeDisplayPicker>();
    platform.alerts = std::make_shared<FakeAlerts>();
    platform.privacy = std::make_shared<FakePrivacy>();
    return platform;
}

// Signed in as `recordingUser`. The service refuses uploads, so that the queue keeps each
// recording to be looked at.
inline std::unique_ptr<Dededada> signedInKeepingUploads(LocalService& service,
                                                        const Platform& platform,
                                                        Settings& settings) {
    std::unique_ptr<API> client = serviceClient(service.origin, platform, settings);
    service.signIn(*client);
    auto model = std::make_unique<Dededada>(platform, settings, std::move(client));
    model->setOwner(recordingUser);
    service.faults(
        {QJsonObject{{"method", "PUT"}, {"path", "/api/v1/recorder/uploads/*"}, {"status", 503}}});
    return model;
}

}  // namespace test
