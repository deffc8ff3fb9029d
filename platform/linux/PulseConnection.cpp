/*
 * Drives libpulse's main loop by hand on the calling thread, which turns its asynchronous calls
 * into blocking ones with a time limit. The constructor connects, and wait() then runs the same
 * loop for each operation.
 */
#include "platform/linux/PulseConnection.h"

PulseConnection::PulseConnection(std::chrono::milliseconds timeout) : timeout_(timeout) {
    loop_ = pa_mainloop_new();
    if (!loop_) {
        return;
    }
    context_ = pa_context_new(pa_mainloop_get_api(loop_), "Vornic Dededada");
    // With autospawn off, a missing server is a failure and none is started. The destructor frees
    // whatever exists by then.
    if (!context_ || pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        return;
    }
    ready_ = iterateUntil([this] {
                 const auto state = pa_context_get_state(context_);
                 // A failed or closed connection ends the wait early as well, hence the second
                 // check for READY.
                 return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
             }) &&
             pa_context_get_state(context_) == PA_CONTEXT_READY;
}

PulseConnection::~PulseConnection() {
    if (context_) {
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    if (loop_) {
        pa_mainloop_free(loop_);
    }
}

bool PulseConnection::wait(pa_operation* operation) {
    if (!operation) {
        return false;
    }
    // True means the operation is no longer running, which includes one that libpulse cancelled
    // itself.
    const bool done = iterateUntil(
        [operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
    if (!done) {
        // Once cancelled, the operation no longer calls back into the caller's variables.
        pa_operation_cancel(operation);
    }
    pa_operation_unref(operation);
    return done;
}

bool PulseConnection::iterateUntil(const std::function<bool()>& done) {
    // The limit holds for each call: at 3 seconds, connecting and two queries may take about 9.
    const auto deadline = std::chrono::steady_clock::now() + timeout_;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        // Block at most 50 ms per round so that the deadline is honoured.
        pa_mainloop_prepare(loop_, 50'000);
        pa_mainloop_poll(loop_);
        if (pa_mainloop_dispatch(loop_) < 0) {
            return false;
        }
    }
    return true;
}
