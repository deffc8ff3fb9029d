#pragma once

#include "platform/AccessibilitySwitch.h"

// The accessibility bus's own switch (org.a11y.Status on the session bus), which every desktop
// and toolkit follows; on GNOME also its persisted setting (toolkit-accessibility), so that the
// choice outlives the session.
class DesktopAccessibilitySwitch : public AccessibilitySwitch {
public:
    bool enabled() override;
    bool enable() override;
};
