/*
 * Checks how Meter turns audio buffers into displayed levels and how it attaches itself to a
 * microphone session. Small helpers pack sample vectors into raw buffers; a table feeds them to
 * the static level function, while the display tests push them through the microphone and stream
 * entry points on a hand-moved clock. The attachment tests use a fake session that can refuse the
 * device, the input or the output.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "app/Meter.h"
#include "fakes/FakeMicrophoneSession.h"
#include "service/RecorderError.h"

namespace {

// QByteArray copies the bytes, so the result stays valid after a temporary vector is gone.
template <typename T>
QByteArray bytesOf(const std::vector<T>& samples) {
    return QByteArray(reinterpret_cast<const char*>(samples.data()),
                      qsizetype(samples.size() * sizeof(T)));
}

// The vector holds the samples of all channels, so the frame count is its size divided by the
// channels: four samples in two channels make two frames. T has to match the width of kind, which
// nothing here checks.
template <typename T>
PcmBuffer pcm(AudioFormat::Sample kind, int channels, bool interleaved,
              const std::vector<T>& samples) {
    return PcmBuffer{AudioFormat{kind, channels, interleaved}, qint64(samples.size()) / channels,
                     bytesOf(samples)};
}

// One channel, so the frame count equals the number of samples.
SampleBuffer floats(std::vector<float> samples) {
    return SampleBuffer{AudioFormat{AudioFormat::Sample::float32, 1, true}, qint64(samples.size()),
                        bytesOf(samples)};
}

constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

}  // namespace

struct LevelCase {
    const char* name;
    PcmBuffer buffer;
    float level;
};

class Level : public ::testing::TestWithParam<LevelCase> {};

// The expected level is the square root of the largest absolute sample, scaled to full range and
// capped at 1: a peak of -0.25 gives 0.5, and 4.0 gives 1.
TEST_P(Level, IsThePeakOnASquareRootCurve) {
    EXPECT_NEAR(Meter::level(GetParam().buffer), GetParam().level, 1e-4);
}

using S = AudioFormat::Sample;

// Integer samples are scaled by their full range first: 16384 of 32768 is 0.5, whose root is about
// 0.707, and 1 << 29 of 2^31 is 0.25, which gives 0.5. NaN samples are skipped, so a buffer of
// nothing else reads as silence, as does an unknown sample kind. In the planar case the first two
// values are channel one and the last two channel two.
INSTANTIATE_TEST_SUITE_P(
    Cases, Level,
    ::testing::Values(
        LevelCase{"silence", pcm<float>(S::float32, 1, true, {0, 0, 0, 0}), 0},
        LevelCase{"quarter", pcm<float>(S::float32, 1, true, {0.1f, -0.25f, 0.2f}), 0.5f},
        LevelCase{"fullScaleNegative", pcm<float>(S::float32, 1, true, {0.5f, -1.0f}), 1},
        LevelCase{"overFullScaleCapped", pcm<float>(S::float32, 1, true, {4.0f}), 1},
        LevelCase{"quietestAudible", pcm<float>(S::float32, 1, true, {0.0004f}), 0.02f},
        LevelCase{"nanIgnored", pcm<float>(S::float32, 1, true, {notANumber, 0.25f, notANumber}),
                  0.5f},
        LevelCase{"nanOnly", pcm<float>(S::float32, 1, true, {notANumber}), 0},
        LevelCase{"int16", pcm<qint16>(S::int16, 1, true, {100, 16384, -200}), std::sqrt(0.5f)},
        LevelCase{"int32", pcm<qint32>(S::int32, 1, true, {1 << 29, -(1 << 28)}), 0.5f},
        // Every channel counts, whether interleaved or one block per channel.
        LevelCase{"secondChannelInterleaved", pcm<float>(S::float32, 2, true, {0, 0.25f, 0, 0.01f}),
                  0.5f},
        LevelCase{"secondChannelPlanar", pcm<float>(S::float32, 2, false, {0, 0, 0.01f, 0.25f}),
                  0.5f},
        LevelCase{"unknownSampleKind", pcm<float>(S::other, 1, true, {1.0f}), 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The meter on a clock the test moves, with every level it shows.
struct MeterFixture {
    // In seconds, as the steps of 0.02 to 0.04 in the tests show.
    double now = 10.0;
    std::vector<std::pair<StreamOutputType, float>> shown;
    // Declared last because its callbacks use the two members above through this; the fixture must
    // not be copied or moved, or they would still point at the old one.
    Meter meter{[this](StreamOutputType kind, float level) { shown.emplace_back(kind, level); },
                [this] { return now; }};
};

// Microphone buffers arrive at 0, 50 and 90 ms, and a stream buffer at 20 ms. The stream one shows
// because each source has its own interval; the one at 50 ms is dropped, and its peak of 1.0 is
// not carried over, so 90 ms shows 0.
TEST(Meter, ShowsAtMostOneLevelPer80msForEachSource) {
    MeterFixture fixture;
    fixture.meter.captureOutput(floats({0.25f}));
    fixture.now += 0.02;
    fixture.meter.stream(floats({1.0f}), StreamOutputType::audio);
    fixture.now += 0.03;  // 50 ms after the first microphone buffer
    fixture.meter.captureOutput(floats({1.0f}));
    fixture.now += 0.04;  // 90 ms after it
    fixture.meter.captureOutput(floats({0.0f}));

    const std::vector<std::pair<StreamOutputType, float>> expected{
        {StreamOutputType::microphone, 0.5f},
        {StreamOutputType::audio, 1.0f},
        {StreamOutputType::microphone, 0.0f}};
    // Exact float comparison works here because the roots of 0.25, 1 and 0 are exact.
    EXPECT_EQ(fixture.shown, expected);
}

TEST(Meter, DropsBuffersItCannotReadWithoutCountingThem) {
    MeterFixture fixture;
    SampleBuffer noFormat = floats({1.0f});
    noFormat.format.reset();
    SampleBuffer truncated = floats({1.0f, 1.0f});
    // Claims three frames, 12 bytes, while the data holds two, 8 bytes.
    truncated.frames = 3;
    fixture.meter.captureOutput(floats({}));
    fixture.meter.captureOutput(noFormat);
    fixture.meter.captureOutput(truncated);
    EXPECT_TRUE(fixture.shown.empty());

    // None of them started the 80 ms: the next good buffer shows at once.
    fixture.now += 0.01;
    fixture.meter.captureOutput(floats({0.25f}));
    // ASSERT stops the test here, so the index below is not reached on an empty list.
    ASSERT_EQ(fixture.shown.size(), 1u);
    EXPECT_FLOAT_EQ(fixture.shown[0].second, 0.5f);
}

TEST(Meter, AttachingAMicrophone) {
    const CaptureDevice device{"mic", "Микрофон"};
    {
        MeterFixture fixture;
        FakeMicrophoneSession session;
        fixture.meter.attachMicrophone(device, session, nullptr);
        EXPECT_EQ(session.inputs, QList<CaptureDevice>{device});
        ASSERT_TRUE(session.outputFormat);
        EXPECT_EQ(session.outputFormat->sample, AudioFormat::Sample::float32);
        // The meter registers itself as the session's delegate, the last link needed for buffers
        // to reach it.
        EXPECT_EQ(session.delegate, &fixture.meter);
    }
    {
        MeterFixture fixture;
        FakeMicrophoneSession session;
        // An error from opening the device must come through as the same PlatformError with its
        // own text, not be turned into a RecorderError.
        session.deviceError = PlatformError("capture", 5, "Устройство занято.");
        try {
            fixture.meter.attachMicrophone(device, session, nullptr);
            FAIL() << "attached an unusable device";
        } catch (const PlatformError& error) {
            EXPECT_EQ(error.description(), "Устройство занято.");
        }
    }
    struct Refusal {
        bool input;
        bool output;
        const char* message;
        // Shows the order of attachment: a refused input is never added, while a refused output
        // comes after the input was added, and that input stays in the session.
        qsizetype inputsLeft;
    };
    for (const Refusal& refusal :
         {Refusal{false, true, "Микрофон недоступен.", 0},
          Refusal{true, false, "Не удалось подключить индикатор микрофона.", 1}}) {
        MeterFixture fixture;
        FakeMicrophoneSession session;
        session.inputAllowed = refusal.input;
        session.outputAllowed = refusal.output;
        try {
            fixture.meter.attachMicrophone(device, session, nullptr);
            FAIL() << refusal.message;
        } catch (const RecorderError& error) {
            EXPECT_EQ(error.message(), refusal.message);
            // A refusal by the session is a plain yes or no, so the error carries a message but no
            // status code.
            EXPECT_FALSE(error.status().has_value());
        }
        EXPECT_EQ(session.inputs.size(), refusal.inputsLeft) << refusal.message;
        // The delegate must stay unset after either refusal.
        EXPECT_EQ(session.delegate, nullptr);
    }
}
