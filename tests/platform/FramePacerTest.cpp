#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/linux/capture/FramePacer.h"

namespace {

constexpr std::uint64_t ms = 1'000'000;

struct Stream {
    const char* name;
    std::vector<std::uint64_t> gaps;  // between arrivals, in ms
    size_t kept;
};

// The compositor's frames as they came in a recording here: 15 a second with the jitter of a
// busy software compositor, a screen as fast as the monitor, and a stream at the rate itself.
std::vector<std::uint64_t> repeated(std::vector<std::uint64_t> pattern, int times) {
    std::vector<std::uint64_t> gaps;
    for (int i = 0; i < times; ++i) {
        gaps.insert(gaps.end(), pattern.begin(), pattern.end());
    }
    return gaps;
}

class FramePacerStreams : public ::testing::TestWithParam<Stream> {};

}  // namespace

TEST_P(FramePacerStreams, KeepAtMostTheRateAndEveryFrameBelowIt) {
    FramePacer pacer(30);
    std::uint64_t now = 1000 * ms;
    size_t kept = pacer.admit(now) ? 1 : 0;
    for (std::uint64_t gap : GetParam().gaps) {
        now += gap * ms;
        kept += pacer.admit(now) ? 1 : 0;
    }
    EXPECT_EQ(kept, GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(
    Arrivals, FramePacerStreams,
    ::testing::Values(
        // Irregular and slower than the rate: nothing is dropped (a resampler dropped 40%).
        Stream{"slowAndIrregular", repeated({141, 47, 98, 61, 63, 123, 57, 46}, 20), 161},
        // At the rate with jitter: a late frame and an early one both stay.
        Stream{"atTheRateWithJitter", repeated({43, 23, 34, 41, 29}, 60), 301},
        // Twice the rate for ten seconds: thinned to the rate (two of burst at the start).
        Stream{"twiceTheRate", repeated({16, 17, 17}, 200), 302},
        // Two frames at the same moment: the second one is a burst, the third is not.
        Stream{"threeAtOnce", {0, 0}, 2}),
    [](const auto& info) { return std::string(info.param.name); });
