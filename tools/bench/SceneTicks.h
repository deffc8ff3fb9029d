#pragma once

// A sound marker tied to the picture, to measure how far a long recording's sound strays from
// its picture: a short 2 kHz click every second into the sound server, played on the same clock
// as the scene's frames, and the clicks found again in a recording.

#include <gst/gst.h>

#include <vector>

namespace scene {

inline constexpr double tickHz = 2000;

// The power of one frequency in `count` samples at `rate` (Goertzel).
double bandPower(const float* samples, int count, double hz, int rate);

// Plays the clicks into `device` until it goes away. The click of second k starts at
// `startsAt() + k` on CLOCK_MONOTONIC (plus the sound server's latency, the same all along).
class Ticks {
public:
    explicit Ticks(const char* device);
    ~Ticks();
    Ticks(const Ticks&) = delete;
    Ticks& operator=(const Ticks&) = delete;

    // Monotonic seconds of the first click; negative when the clicks did not start.
    double startsAt() const { return startsAt_; }

private:
    GstElement* pipeline_ = nullptr;
    double startsAt_ = -1;
};

// A recorded frame: the source frame number its code strip names, and its time in the file.
struct RecordedFrame {
    int n;
    double seconds;
};

// How the clicks sit against the picture in a recording: for each click found, its time in the
// file less the time the picture of that moment has in the file (the source's offset between
// the two known from `ticksAt`, seconds after the scene's first frame). Constant latencies stay
// in these lags; what they change over the recording is the drift.
struct ClickLags {
    int clicks = 0;
    double firstMinuteMs = 0;  // median lag over the first minute
    double lastMinuteMs = 0;   // and over the last one
    double spreadMs = 0;       // the largest distance of any lag from the overall median
};

// `sound`: mono samples at `rate` from `soundStart` seconds of the file, without gaps.
ClickLags clickLags(const std::vector<float>& sound, int rate, double soundStart,
                    std::vector<RecordedFrame> frames, int framesPerSecond, double ticksAt);

}  // namespace scene
