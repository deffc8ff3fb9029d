/*
 * Assembles the Linux implementations behind the platform interfaces; the only decision taken here
 * is between Wayland and X11, which settles how screens are captured and picked and where the
 * window list comes from. Each function builds new objects on every call and keeps none of them,
 * so the caller owns the result, and two calls give two separate sets. Parts that depend on one
 * another are handed the same shared instance, which fixes the order of some assignments.
 */
#include "platform/linux/desktop/DesktopPlatform.h"

#include <QCoreApplication>

#include "platform/AccessibleWindowList.h"
#include "platform/CombinedWindowList.h"
#include "platform/linux/accessibility/AtspiAccessibilityTree.h"

#include "platform/linux/accessibility/DesktopAccessibilitySwitch.h"
#include "platform/linux/audio/GstMicrophoneSession.h"
#include "platform/linux/audio/PulseAudioDevices.h"
#include "platform/linux/audio/PulseAudioProcesses.h"
#include "platform/linux/capture/GstRecordingRepair.h"
#include "platform/linux/capture/GstScreenCapture.h"
#include "platform/linux/capture/PortalScreenCast.h"
#include "platform/linux/capture/QtScreens.h"
#include "platform/linux/capture/ScreenChooser.h"
#include "platform/linux/desktop/DesktopIndicatorSurface.h"
#include "platform/linux/desktop/DesktopNotifications.h"
#include "platform/linux/desktop/DesktopSession.h"
#include "platform/linux/desktop/DesktopWorkspace.h"
#include "platform/linux/desktop/EwmhWindowList.h"
#include "platform/linux/desktop/GrantedPrivacy.h"
#include "platform/linux/desktop/LogindSleepWatch.h"
#include "platform/linux/desktop/MessageBoxAlerts.h"
#include "platform/linux/desktop/NetworkManagerWatch.h"
#include "platform/linux/desktop/ProcRunningApplications.h"
#include "platform/linux/desktop/SignalSessionEndWatch.h"
#include "platform/linux/desktop/StatvfsDiskSpace.h"
#include "platform/linux/desktop/XdgAutostartEntry.h"
#include "platform/linux/secrets/KeychainSecretStore.h"

namespace {

// Screens are shared through the desktop portal on Wayland and taken from the X display
// otherwise; the capture's preflight and the picker follow the same choice.
void addScreenSharing(Platform& platform) {
    // Capture and picker are set in the same branch so that they cannot disagree: a portal capture
    // goes with the portal's own picker, an X11 capture with our chooser.
    if (waylandSession()) {
        platform.screenCapture =
            std::make_shared<GstScreenCapture>(GstScreenCapture::Source::portal);
        platform.displayPicker = std::make_shared<PortalScreenCast>();
    } else {
        platform.screenCapture = std::make_shared<GstScreenCapture>(GstScreenCapture::Source::x11);
        // The chooser shares the capture object made on the line above, so that assignment has to
        // come first; the other way round it would be given a null pointer.
        platform.displayPicker = std::make_shared<ScreenChooser>(platform.screenCapture);
    }
}

}  // namespace

// Call it once the application object exists: the path of the executable is read from it below.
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
    // A factory, not an instance like its neighbours: each call makes a fresh session that belongs
    // to whoever asked for it.
    platform.microphoneSession = [] { return std::make_unique<GstMicrophoneSession>(); };
    platform.accessibilitySwitch = std::make_shared<DesktopAccessibilitySwitch>();
    // The entry is given the path of the running executable as it is at this moment.
    platform.loginStart =
        std::make_shared<XdgAutostartEntry>(QCoreApplication::applicationFilePath());
    // With no arguments it uses the session bus.
    platform.notifications = std::make_shared<DesktopNotifications>();
    platform.diskSpace = std::make_shared<StatvfsDiskSpace>();
    platform.sleepWatch = std::make_shared<LogindSleepWatch>();
    platform.connectivity = std::make_shared<NetworkManagerWatch>();
    return platform;
}

std::shared_ptr<Screens> desktopScreens() {
    return std::make_shared<QtScreens>();
}

std::unique_ptr<SessionEndWatch> desktopSessionEndWatch() {
    return std::make_unique<SignalSessionEndWatch>();
}

// The process, application and accessibility sources are the same in both kinds of session; only
// the window list differs.
SignalSources desktopSignalSources() {
    SignalSources sources;
    sources.audioProcesses = std::make_shared<PulseAudioProcesses>();
    sources.runningApplications = std::make_shared<ProcRunningApplications>();
    sources.accessibility = std::make_shared<AtspiAccessibilityTree>();
    // Wayland gives other applications no window list: the applications' own windows on the
    // accessibility bus stand in for it, beside Xwayland's list of the X11 clients (where most
    // meeting clients run), whether or not those speak to the accessibility bus.
    if (waylandSession()) {
        // The accessible list is given the same application and accessibility objects that are
        // returned in the result, so both must be set before this point. The window list shares
        // their ownership and keeps them alive even if the caller drops its own references.
        sources.windowList =
            std::make_shared<CombinedWindowList>(QList<std::shared_ptr<WindowList>>{
                std::make_shared<EwmhWindowList>(),
                std::make_shared<AccessibleWindowList>(sources.runningApplications,
                                                       sources.accessibility)});
    } else {
        // On X11 the window manager's list is used alone, with no need of the accessibility bus.
        sources.windowList = std::make_shared<EwmhWindowList>();
    }
    return sources;
}
