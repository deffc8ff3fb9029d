/*
 * Picks the Linux implementation behind each platform interface and hands them out through a few
 * factory functions. Most choices are fixed; screen sharing and the window list depend on
 * waylandSession(), since Wayland and X11 offer different means for them. Nothing is cached here:
 * every call builds new objects, so a caller that wants one shared set must keep what it received.
 * Some objects are built from others, which sets the order of a few assignments.
 */
#include "platform/linux/DesktopPlatform.h"

#include <QCoreApplication>

#include "platform/AccessibleWindowList.h"
#include "platform/linux/AtspiAccessibilityTree.h"

#include "platform/linux/DesktopAccessibilitySwitch.h"
#include "platform/linux/DesktopIndicatorSurface.h"
#include "platform/linux/DesktopNotifications.h"
#include "platform/linux/DesktopSession.h"
#include "platform/linux/DesktopWorkspace.h"
#include "platform/linux/EwmhWindowList.h"
#include "platform/linux/GrantedPrivacy.h"
#include "platform/linux/GstMicrophoneSession.h"
#include "platform/linux/GstRecordingRepair.h"
#include "platform/linux/GstScreenCapture.h"
#include "platform/linux/KeychainSecretStore.h"
#include "platform/linux/LogindSleepWatch.h"
#include "platform/linux/MessageBoxAlerts.h"
#include "platform/linux/NetworkManagerWatch.h"
#include "platform/linux/PortalScreenCast.h"
#include "platform/linux/ProcRunningApplications.h"
#include "platform/linux/PulseAudioDevices.h"
#include "platform/linux/PulseAudioProcesses.h"
#include "platform/linux/QtScreens.h"
#include "platform/linux/ScreenChooser.h"
#include "platform/linux/SignalSessionEndWatch.h"
#include "platform/linux/StatvfsDiskSpace.h"
#include "platform/linux/XdgAutostartEntry.h"

namespace {

// Screens are shared through the desktop portal on Wayland and taken from the X display
// otherwise; the capture's preflight and the picker follow the same choice.
void addScreenSharing(Platform& platform) {
    // The capture and the picker are set in the same branch so that they cannot disagree about the
    // source.
    if (waylandSession()) {
        platform.screenCapture =
            std::make_shared<GstScreenCapture>(GstScreenCapture::Source::portal);
        platform.displayPicker = std::make_shared<PortalScreenCast>();
    } else {
        platform.screenCapture = std::make_shared<GstScreenCapture>(GstScreenCapture::Source::x11);
        // The chooser is given the capture, so screenCapture must be assigned before this line;
        // the other way round it would receive a null pointer.
        platform.displayPicker = std::make_shared<ScreenChooser>(platform.screenCapture);
    }
}

}  // namespace

// Call it once the QCoreApplication exists: the autostart entry below needs applicationFilePath(),
// which Qt cannot give earlier.
Platform desktopPlatform() {
    Platform platform;
    platform.audioDevices = std::make_shared<PulseAudioDevices>();
    platform.indicatorSurface = std::make_shared<DesktopIndicatorSurface>();
    platform.secretStore = std::make_shared<KeychainSecretStore>();
    platform.workspace = std::make_shared<DesktopWorkspace>();
    addScreenSharing(platform);
    platform.privacy = std::make_shared<GrantedPrivacy>();
    platform.alerts = std::make_shared<MessageBoxAlerts>();
    platform.recordingRepair = std::make_shared<GstRecordingRepair>();
    // A factory rather than an object: each call makes a separate microphone session that belongs
    // to whoever asked for it.
    platform.microphoneSession = [] { return std::make_unique<GstMicrophoneSession>(); };
    platform.accessibilitySwitch = std::make_shared<DesktopAccessibilitySwitch>();
    platform.loginStart =
        std::make_shared<XdgAutostartEntry>(QCoreApplication::applicationFilePath());
    platform.notifications = std::make_shared<DesktopNotifications>();
    platform.diskSpace = std::make_shared<StatvfsDiskSpace>();
    platform.sleepWatch = std::make_shared<LogindSleepWatch>();
    platform.connectivity = std::make_shared<NetworkManagerWatch>();
    return platform;
}

std::shared_ptr<Screens> desktopScreens() {
    return std::make_shared<QtScreens>();
}

// The caller is the sole owner, so the watch lasts only as long as the returned pointer is kept.
std::unique_ptr<SessionEndWatch> desktopSessionEndWatch() {
    return std::make_unique<SignalSessionEndWatch>();
}

// The window list comes last because on Wayland it is built from the two sources set before it. It
// receives the very objects returned in `sources`, so window lookups and direct accessibility
// reads go through the same tree and its one bus connection.
SignalSources desktopSignalSources() {
    SignalSources sources;
    sources.audioProcesses = std::make_shared<PulseAudioProcesses>();
    sources.runningApplications = std::make_shared<ProcRunningApplications>();
    sources.accessibility = std::make_shared<AtspiAccessibilityTree>();
    // Wayland gives other applications no window list: the applications' own windows on the
    // accessibility bus stand in for it.
    if (waylandSession()) {
        sources.windowList = std::make_shared<AccessibleWindowList>(sources.runningApplications,
                                                                    sources.accessibility);
    } else {
        // On X11 the window list needs neither of the other sources.
        sources.windowList = std::make_shared<EwmhWindowList>();
    }
    return sources;
}
