#pragma once

#include <cstdint>

// Keeps a stream of frames that arrive at irregular moments to at most `rate` a second, without
// resampling it: every frame that fits is kept as it came. A frame arriving a little early after
// a late one still fits (a burst of up to two frames), so a compositor's jitter around the rate
// drops nothing, while a faster stream is thinned to the rate.
class FramePacer {
public:
    explicit FramePacer(int rate) : rate_(rate) {}

    // Whether the frame arriving at `nanoseconds` (a steady clock) is kept.
    bool admit(std::uint64_t nanoseconds);

private:
    static constexpr double burst = 2.0;

    int rate_;
    double credit_ = burst;
    std::uint64_t last_ = 0;
    bool started_ = false;
};
