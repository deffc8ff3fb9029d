/*
 * Builds a `Platform` whose facilities are fakes that the fixture also holds by their concrete
 * types. Both sides share each object, so a test can set up or inspect through `audio` or
 * `secrets` exactly what the model uses. A fixture derived from this one finds `platform` filled
 * when its own constructor runs, and its model is destroyed before the fakes and the home folder.
 */
#pragma once

#include <QTemporaryDir>
#include <memory>

#include "fakes/FakeAlerts.h"
#include "fakes/FakeAudioDevices.h"
#include "fakes/FakeDisplayPicker.h"
#include "fakes/FakeIndicatorSurface.h"
#include "fakes/FakeRecordingRepair.h"
#include "fakes/FakeScreenCapture.h"
#include "fakes/FakeWorkspace.h"
#include "fakes/MemorySecretStore.h"
#include "fakes/TempSettings.h"
#include "platform/Platform.h"

// Fakes of every desktop facility the model uses, with a home and settings of its own.
struct ModelPlatform {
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

    ModelPlatform() {
        // The recordings folder lives under the user's videos folder: give the test its own.
        qputenv("HOME", home.path().toUtf8());
        // Qt looks up the videos folder in `user-dirs.dirs` under this folder, so a value
        // inherited from the desktop could lead out of the temporary home.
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
    }
};
