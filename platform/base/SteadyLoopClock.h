#pragma once

#include "platform/LoopClock.h"

// Real time: the monotonic clock and precise timers of the calling thread's event loop.
class SteadyLoopClock : public LoopClock {
public:
    Clock::time_point now() override;
    QCoro::Task<void> sleep(std::chrono::milliseconds delay) override;
    void after(std::chrono::milliseconds delay, QObject* context,
               std::function<void()> action) override;
};
