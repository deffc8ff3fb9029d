#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <chrono>
#include <functional>

// The time that periodic work on the main thread runs by: a monotonic clock, sleeps for the
// loops, and one-shot timers. Tests pass one whose time they move on themselves.
class LoopClock {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~LoopClock() = default;

    virtual Clock::time_point now() = 0;
    // Resumes the awaiting coroutine on the calling thread once `delay` has passed.
    virtual QCoro::Task<void> sleep(std::chrono::milliseconds delay) = 0;
    // Calls `action` on the calling thread once `delay` has passed, unless `context` is gone.
    virtual void after(std::chrono::milliseconds delay, QObject* context,
                       std::function<void()> action) = 0;
};
