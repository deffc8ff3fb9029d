/*
 * Builds the set of platform services that the window tests hand to the application or its model.
 * The fakes that a test steers or inspects are also held as members, while the others are
 * reachable only through `platform`. A derived fixture may replace an entry, as long as it does so
 * before it builds the object under test.
 */
#pragma once

#include <QTemporaryDir>
#include <memory>

#include "core/Dededada.h"
#include "fakes/FakeAlerts.h"
#include "fakes/FakeAudioDevices.h"
#include "fakes/FakeDisplayPicker.h"
#include "fakes/FakeIndicatorSurface.h"
#include "fakes/FakeRecordingRepair.h"
#include "fakes/FakeScreenCapture.h"
#include "fakes/FakeScreens.h"
#include "fakes/FakeWorkspace.h"
#include "fakes/MemorySecretStore.h"
#include "fakes/TempSettings.h"

// A model on fake platform facilities, in a home folder of its own, for the windows' tests.
struct AppFixture {
    QTemporaryDir home;
    TempSettings settings;
    std::shared_ptr<FakeAudioDevices> audio = std::make_shared<FakeAudioDevices>();
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    std::shared_ptr<FakeAlerts> alerts = std::make_shared<FakeAlerts>();
    std::shared_ptr<FakeRecordingRepair> repair = std::make_shared<FakeRecordingRepair>();
    std::shared_ptr<FakeScreens> screens = std::make_shared<FakeScreens>();
    Platform platform;

    explicit AppFixture() {
        // The recordings folder is under the user's videos folder: the test's own.
        qputenv("HOME", home.path().toUtf8());
        // These variables belong to the whole process and keep their values after the fixture is
        // gone; the next fixture overwrites them. The base constructor runs first, so a derived
        // fixture builds its model with them in place.
        qputenv("XDG_CONFIG_HOME", home.filePath(".config").toUtf8());
        platform.audioDevices = audio;
        platform.indicatorSurface = std::make_shared<FakeIndicatorSurface>();
        platform.secretStore = std::make_shared<MemorySecretStore>();
        platform.workspace = workspace;
        platform.screenCapture = std::make_shared<FakeScreenCapture>();
        platform.displayPicker = std::make_shared<FakeDisplayPicker>();
        platform.privacy = std::make_shared<FakePrivacy>();
        platform.alerts = alerts;
        platform.recordingRepair = repair;
    }
};
