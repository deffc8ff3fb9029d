#pragma once

// Whether the desktop lets assistive tools read applications' windows (the accessibility bus
// that the browsers' trees are read through), and turning that on where the desktop allows an
// application to do so.
class AccessibilitySwitch {
public:
    virtual ~AccessibilitySwitch() = default;

    virtual bool enabled() = 0;
    // Turns it on; false when this desktop cannot be switched from here (the user is then told
    // where to do it).
    virtual bool enable() = 0;
};
