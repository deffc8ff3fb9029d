#pragma once

#include <memory>

#include "platform/AccessibilityTree.h"
#include "platform/AudioProcesses.h"
#include "platform/BrowserTabs.h"
#include "platform/RunningApplications.h"
#include "platform/WindowList.h"

// What the meeting detection observes on the desktop, injected so that tests can pass fakes.
struct SignalSources {
    std::shared_ptr<AudioProcesses> audioProcesses;
    std::shared_ptr<RunningApplications> runningApplications;
    std::shared_ptr<WindowList> windowList;
    std::shared_ptr<AccessibilityTree> accessibility;
    std::shared_ptr<BrowserTabs> browserTabs;
};
