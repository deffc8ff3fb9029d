#pragma once

#include <functional>
#include <memory>

#include "platform/AccessibilitySwitch.h"
#include "platform/Alerts.h"
#include "platform/AudioDevices.h"
#include "platform/ConnectivityWatch.h"
#include "platform/DiskSpace.h"
#include "platform/DisplayPicker.h"
#include "platform/IndicatorSurface.h"
#include "platform/LoginStart.h"
#include "platform/MicrophoneSession.h"
#include "platform/Notifications.h"
#include "platform/Privacy.h"
#include "platform/RecordingRepair.h"
#include "platform/ScreenCapture.h"
#include "platform/SecretStore.h"
#include "platform/SleepWatch.h"
#include "platform/Workspace.h"

// Every operating-system facility the model uses, injected so that tests can pass fakes.
struct Platform {
    std::shared_ptr<AudioDevices> audioDevices;
    std::shared_ptr<IndicatorSurface> indicatorSurface;
    std::shared_ptr<SecretStore> secretStore;
    std::shared_ptr<Workspace> workspace;
    std::shared_ptr<ScreenCapture> screenCapture;
    std::shared_ptr<DisplayPicker> displayPicker;
    std::shared_ptr<Privacy> privacy;
    std::shared_ptr<Alerts> alerts;
    std::shared_ptr<RecordingRepair> recordingRepair;
    // A new capture session for one microphone's levels (the sound check); none without one.
    std::function<std::unique_ptr<MicrophoneSession>()> microphoneSession;
    std::shared_ptr<AccessibilitySwitch> accessibilitySwitch;
    // The desktop's start of the application at log-in; none where the desktop has no such start.
    std::shared_ptr<LoginStart> loginStart;
    // Notices outside the window; none where the desktop shows none.
    std::shared_ptr<Notifications> notifications;
    // The recordings folder's free space; without it no floor is kept.
    std::shared_ptr<DiskSpace> diskSpace;
    // The system's sleep; without it a recording is left to what the sleep does to it.
    std::shared_ptr<SleepWatch> sleepWatch;
    // The network coming back; without it a queue held back by the network waits for the user.
    std::shared_ptr<ConnectivityWatch> connectivity;
};
