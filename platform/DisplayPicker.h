#pragma once

#include "platform/ScreenCapture.h"
#include "platform/base/PlatformError.h"

// Receives the outcome of the desktop's display picker.
class PickerObserver {
public:
    virtual ~PickerObserver() = default;

    virtual void pickerDidUpdate(const ContentFilter& filter) = 0;
    virtual void pickerDidCancel() = 0;
    virtual void pickerStartDidFail(const PlatformError& error) = 0;
};

// The desktop's own chooser of one display to record.
class DisplayPicker {
public:
    virtual ~DisplayPicker() = default;

    virtual void setActive(bool active) = 0;
    virtual void addObserver(PickerObserver* observer) = 0;
    virtual void removeObserver(PickerObserver* observer) = 0;
    // Shows the chooser; the observers hear of the choice, of a close, or of a failure.
    virtual void present() = 0;
    // For the next choices: whether the desktop may remember them, and the token of a remembered
    // one to be granted again without asking (empty: ask). Pickers without a memory ignore it.
    virtual void setRemembered(bool remember, const QString& restoreToken) {
        (void)remember;
        (void)restoreToken;
    }
};
