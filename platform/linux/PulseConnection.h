#pragma once

#include <pulse/pulseaudio.h>

#include <chrono>
#include <functional>

// A short-lived, synchronous connection to the sound server: connect, run one query, disconnect.
// The server is the user's default one (PULSE_SERVER or the runtime folder's socket).
class PulseConnection {
public:
    explicit PulseConnection(std::chrono::milliseconds timeout = std::chrono::seconds(3));
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    bool ready() const { return ready_; }
    pa_context* context() const { return context_; }

    // Iterates the main loop until `operation` completes or the time-out passes; takes ownership.
    bool wait(pa_operation* operation);

private:
    bool iterateUntil(const std::function<bool()>& done);

    pa_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    bool ready_ = false;
    std::chrono::milliseconds timeout_;
};
