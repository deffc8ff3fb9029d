#pragma once

#include <chrono>
#include <memory>

#include "platform/AccessibilityTree.h"
#include "platform/RunningApplications.h"
#include "platform/WindowList.h"

// The windows of the known applications as their accessibility trees show them: where the
// desktop gives other applications no window list (Wayland), each application still names its
// own windows on the accessibility bus. Windows are listed as ordinary ones (layer 0) with their
// owner's process and title, application by application in the order they run.
class AccessibleWindowList : public WindowList {
public:
    AccessibleWindowList(
        std::shared_ptr<RunningApplications> applications,
        std::shared_ptr<AccessibilityTree> accessibility,
        std::chrono::milliseconds messagingTimeout = std::chrono::milliseconds(100));

    QList<WindowRecord> windows() override;

private:
    std::shared_ptr<RunningApplications> applications_;
    std::shared_ptr<AccessibilityTree> accessibility_;
    std::chrono::milliseconds messagingTimeout_;
};
