#pragma once

#include <memory>

#include "platform/Platform.h"
#include "platform/Screens.h"
#include "platform/SessionEndWatch.h"
#include "platform/SignalSources.h"

// The facilities of the Linux desktop this process runs on, for the application's start to hand
// to the model and the window. The one place that picks the X11 or the Wayland pieces.
Platform desktopPlatform();
std::shared_ptr<Screens> desktopScreens();
// Watches this process's termination requests. One per process.
std::unique_ptr<SessionEndWatch> desktopSessionEndWatch();
// What meeting detection observes on this desktop: the sound server's streams, the user's
// processes and the window manager's windows. The tab bridge and the accessibility tree are
// left for the caller to add.
SignalSources desktopSignalSources();
