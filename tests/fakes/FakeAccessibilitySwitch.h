#pragma once

#include "platform/AccessibilitySwitch.h"

// A desktop whose accessibility is on or off as the test says, and can be switched or not.
class FakeAccessibilitySwitch : public AccessibilitySwitch {
public:
    bool enabled() override { return on; }
    bool enable() override {
        ++attempts;
        on = on || switchable;
        return on;
    }

    bool on = false;
    bool switchable = true;
    int attempts = 0;
};
