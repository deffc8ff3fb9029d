#pragma once

#include "platform/AccessibilitySwitch.h"

// A desktop whose windows cannot be read by assistive tools, nor switched to be.
class NullAccessibilitySwitch : public AccessibilitySwitch {
public:
    bool enabled() override { return false; }
    bool enable() override { return false; }
};
