#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <memory>

#include "core/Dededada.h"
#include "fakes/FakeAlerts.h"
#include "fakes/FakeAudioDevices.h"
#include "fakes/FakeDisplayPicker.h"
#include "fakes/FakeIndicatorSurface.h"
#include "fakes/FakeRecordingRepair.h"
#include "fakes/FakeScreenCapture.h"
#include "fakes/FakeWorkspace.h"
#include "fakes/MemorySecretStore.h"
#include "fakes/TempSettings.h"
#include "service/SessionVault.h"
#include "support/LocalService.h"
#include "support/ServiceClient.h"

// The model on fakes of every desktop facility, with a home and settings of its own, talking to
// the local service (tests/env/with-service.sh). Signed out until a test signs it in.
struct ModelFixture {
    LocalService service;
    QTemporaryDir home;
    TempSettings settings;
    std::shared_ptr<FakeAudioDevices> audio = std::make_shared<FakeAudioDevices>();
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    std::shared_ptr<FakeIndicatorSurface> surface = std::make_shared<FakeIndicatorSurface>();
    std::shared_ptr<FakeScreenCapture> capture = std::make_shared<FakeScreenCapture>();
    std::shared_ptr<FakeDisplayPicker> picker = std::make_shared<FakeDisplayPicker>();
    std::shared_ptr<FakeAlerts> alerts = std::make_shared<FakeAlerts>();
    std::shared_ptr<FakeRecordingRepair> repair = std::make_shared<FakeRecordingRepair>();
    std::shared_ptr<FakePrivacy> privacy = std::make_shared<FakePrivacy>();
    Platform platform;
    std::unique_ptr<Dededada> model;

    ModelFixture() {
        // The recordings folder lives under the user's videos folder: give the test its own.
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", home.filePath(".config").toUtf8());
        platform.audioDevices = audio;
        platform.indicatorSurface = surface;
        platform.secretStore = secrets;
        platform.workspace = workspace;
        platform.screenCapture = capture;
        platform.displayPicker = picker;
        platform.alerts = alerts;
        platform.recordingRepair = repair;
        platform.privacy = privacy;
        model = std::make_unique<Dededada>(
            platform, *settings.settings,
            test::serviceClient(service.origin, platform, *settings.settings));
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
