#pragma once

// The desktop's start of this application when the user logs in.
class LoginStart {
public:
    virtual ~LoginStart() = default;

    // Whether the desktop will start the application at the next log-in.
    virtual bool enabled() const = 0;
    // Both return false when the desktop's record could not be written or removed; it is then
    // left as it was, never half-written.
    virtual bool enable() = 0;
    virtual bool disable() = 0;
};
