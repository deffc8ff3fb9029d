/*
 * Fills the gaps in two sets of platform interfaces. Each set is taken by value, its pieces pass
 * one by one through orNull() and back into their places, and the filled set is returned. A piece
 * that is present comes out as the same object, so filling a set twice changes nothing.
 */
#include "platform/null/NullObjects.h"

#include "platform/null/NullAccessibilitySwitch.h"
#include "platform/null/NullAccessibilityTree.h"
#include "platform/null/NullAlerts.h"
#include "platform/null/NullAudioDevices.h"
#include "platform/null/NullAudioProcesses.h"
#include "platform/null/NullBrowserTabs.h"
#include "platform/null/NullConnectivityWatch.h"
#include "platform/null/NullDiskSpace.h"
#include "platform/null/NullDisplayPicker.h"
#include "platform/null/NullLoginStart.h"
#include "platform/null/NullMicrophoneSession.h"
#include "platform/null/NullNotifications.h"
#include "platform/null/NullRecordingRepair.h"
#include "platform/null/NullRunningApplications.h"
#include "platform/null/NullSleepWatch.h"
#include "platform/null/NullWindowList.h"
#include "platform/null/NullWorkspace.h"

Platform withNullObjects(Platform platform) {
    // orNull() deduces the interface from its argument, so only the null class is named. The move
    // leaves the member empty until the assignment fills it again, with the old piece or the new
    // null object.
    platform.audioDevices = orNull<NullAudioDevices>(std::move(platform.audioDevices));
    platform.workspace = orNull<NullWorkspace>(std::move(platform.workspace));
    platform.displayPicker = orNull<NullDisplayPicker>(std::move(platform.displayPicker));
    platform.alerts = orNull<NullAlerts>(std::move(platform.alerts));
    platform.recordingRepair = orNull<NullRecordingRepair>(std::move(platform.recordingRepair));
    // This member is a function that makes sessions, not a shared object, so orNull() does not
    // fit. An empty one is replaced by a function that gives each caller a null session of its
    // own.
    if (!platform.microphoneSession) {
        platform.microphoneSession = [] { return std::make_unique<NullMicrophoneSession>(); };
    }
    platform.accessibilitySwitch =
        orNull<NullAccessibilitySwitch>(std::move(platform.accessibilitySwitch));
    platform.loginStart = orNull<NullLoginStart>(std::move(platform.loginStart));
    platform.notifications = orNull<NullNotifications>(std::move(platform.notifications));
    platform.diskSpace = orNull<NullDiskSpace>(std::move(platform.diskSpace));
    platform.sleepWatch = orNull<NullSleepWatch>(std::move(platform.sleepWatch));
    platform.connectivity = orNull<NullConnectivityWatch>(std::move(platform.connectivity));
    return platform;
}

// The null sources still differ in what they answer: without audio processes the logic gets
// nullopt, "cannot be read", but without a window list an empty list.
SignalSources withNullObjects(SignalSources sources) {
    sources.audioProcesses = orNull<NullAudioProcesses>(std::move(sources.audioProcesses));
    sources.runningApplications =
        orNull<NullRunningApplications>(std::move(sources.runningApplications));
    sources.windowList = orNull<NullWindowList>(std::move(sources.windowList));
    sources.accessibility = orNull<NullAccessibilityTree>(std::move(sources.accessibility));
    sources.browserTabs = orNull<NullBrowserTabs>(std::move(sources.browserTabs));
    return sources;
}
