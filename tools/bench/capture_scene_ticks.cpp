#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "SceneTicks.h"

namespace scene {

namespace {

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::nth_element(values.begin(), values.begin() + long(values.size() / 2), values.end());
    return values[values.size() / 2];
}

// The file times at which a click starts: 5 ms windows every 2.5 ms, a click where the 2 kHz
// band first rises above a quarter of its typical peak, at most one a 0.5 s.
std::vector<double> clickOnsets(const std::vector<float>& sound, int rate, double soundStart) {
    const int window = rate / 200, hop = window / 2;
    std::vector<double> power;
    for (std::size_t at = 0; at + std::size_t(window) <= sound.size(); at += std::size_t(hop)) {
        power.push_back(bandPower(&sound[at], window, tickHz, rate));
    }
    // The peak of every second, then the typical one.
    const std::size_t perSecond = std::size_t(rate / hop);
    std::vector<double> peaks;
    for (std::size_t from = 0; from < power.size(); from += perSecond) {
        const auto end = power.begin() + long(std::min(power.size(), from + perSecond));
        peaks.push_back(*std::max_element(power.begin() + long(from), end));
    }
    const double threshold = median(peaks) / 4;
    std::vector<double> onsets;
    for (std::size_t w = 0; w < power.size(); ++w) {
        const double seconds = soundStart + double(w * std::size_t(hop)) / rate;
        if (power[w] > threshold && (onsets.empty() || seconds - onsets.back() > 0.5)) {
            onsets.push_back(seconds);
        }
    }
    return onsets;
}

}  // namespace

double bandPower(const float* samples, int count, double hz, int rate) {
    const double k = 2 * std::cos(2 * M_PI * hz / rate);
    double s1 = 0, s2 = 0;
    for (int i = 0; i < count; ++i) {
        const double s = samples[i] + k * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return s1 * s1 + s2 * s2 - k * s1 * s2;
}

Ticks::Ticks(const char* device) {
    const std::string description =
        "audiotestsrc is-live=true wave=ticks freq=2000 sine-periods-per-tick=40 volume=0.6 ! "
        "audio/x-raw,rate=48000,channels=1 ! pulsesink device=" +
        std::string(device);
    GError* error = nullptr;
    pipeline_ = gst_parse_launch(description.c_str(), &error);
    if (!pipeline_) {
        std::fprintf(stderr, "no clicks: %s\n", error ? error->message : "?");
        return;
    }
    // The system clock is CLOCK_MONOTONIC, as the frames' pace: the sound card's clock would
    // make the clicks stray by themselves.
    GstClock* clock = gst_system_clock_obtain();
    gst_pipeline_use_clock(GST_PIPELINE(pipeline_), clock);
    gst_object_unref(clock);
    gst_element_set_state(pipeline_, GST_STATE_PLAYING);
    if (gst_element_get_state(pipeline_, nullptr, nullptr, 5 * GST_SECOND) ==
        GST_STATE_CHANGE_SUCCESS) {
        // The first click is at running time 0.
        startsAt_ = double(gst_element_get_base_time(pipeline_)) / 1e9;
    }
}

Ticks::~Ticks() {
    if (pipeline_) {
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        gst_object_unref(pipeline_);
    }
}

ClickLags clickLags(const std::vector<float>& sound, int rate, double soundStart,
                    std::vector<RecordedFrame> frames, int framesPerSecond, double ticksAt) {
    ClickLags lags;
    if (frames.empty()) {
        return lags;
    }
    std::sort(frames.begin(), frames.end(),
              [](const RecordedFrame& a, const RecordedFrame& b) { return a.seconds < b.seconds; });
    // Where the picture of a source moment lies in the file: the frames' own offsets around it.
    auto pictureOffset = [&](double fileSeconds) {
        const auto from = std::lower_bound(
            frames.begin(), frames.end(), fileSeconds - 5,
            [](const RecordedFrame& frame, double s) { return frame.seconds < s; });
        std::vector<double> offsets;
        for (auto frame = from; frame != frames.end() && frame->seconds < fileSeconds + 5;
             ++frame) {
            offsets.push_back(frame->seconds - double(frame->n) / framesPerSecond);
        }
        return offsets.empty() ? frames.front().seconds - double(frames.front().n) / framesPerSecond
                               : median(offsets);
    };
    std::vector<double> all, first, last;
    const std::vector<double> onsets = clickOnsets(sound, rate, soundStart);
    for (double onset : onsets) {
        const double offset = pictureOffset(onset);
        // The click's second, and the file time of the picture of that moment.
        const double sourceSeconds = onset - offset;
        const double k = std::round(sourceSeconds - ticksAt);
        const double lag = onset - (ticksAt + k + offset);
        all.push_back(lag);
        if (onset < onsets.front() + 60) {
            first.push_back(lag);
        }
        if (onset > onsets.back() - 60) {
            last.push_back(lag);
        }
    }
    lags.clicks = int(all.size());
    lags.firstMinuteMs = median(first) * 1000;
    lags.lastMinuteMs = median(last) * 1000;
    const double middle = median(all);
    for (double lag : all) {
        lags.spreadMs = std::max(lags.spreadMs, std::fabs(lag - middle) * 1000);
    }
    return lags;
}

}  // namespace scene
