/*
 * Checks a microphone session by the levels its meter reports, first in silence and then with a
 * tone played by a separate process. The meter's callback puts each microphone level into a list
 * behind a mutex, and the test polls copies of that list until a condition holds or time runs out.
 * A source that does not exist must leave the session not running.
 */
#include <gtest/gtest.h>

#include <QMutex>
#include <QProcess>
#include <QTest>
#include <vector>

#include "app/Meter.h"
#include "platform/base/SerialQueue.h"
#include "platform/linux/audio/GstMicrophoneSession.h"

// Against the private sound server of tests/env/with-pulse.sh: "test_mic" is a virtual source
// that replays what is played into the sink "mic_feed".
namespace {

struct Levels {
    QMutex mutex;
    std::vector<float> values;

    void add(float level) {
        QMutexLocker lock(&mutex);
        values.push_back(level);
    }
    std::vector<float> taken() {
        QMutexLocker lock(&mutex);
        return values;
    }
    // Tests a copy, so the lock is not held while the caller's function runs.
    bool any(const std::function<bool(float)>& test) {
        const std::vector<float> all = taken();
        return std::any_of(all.begin(), all.end(), test);
    }
};

// The meter on a microphone session, as the sound check sets them up.
struct Listening {
    Levels levels;
    // The callback writes to levels, which is declared before the meter and so outlives it.
    Meter meter{[this](StreamOutputType kind, float level) {
        if (kind == StreamOutputType::microphone) {
            levels.add(level);
        }
    }};
    GstMicrophoneSession session;
    std::unique_ptr<SerialQueue> queue =
        std::make_unique<SerialQueue>(QStringLiteral("report.vornic.audio-preview"));

    explicit Listening(const QString& source) {
        meter.attachMicrophone(CaptureDevice{source, source}, session, queue.get());
        session.startRunning();
    }
    ~Listening() {
        // The session stops before the queue it was given goes away.
        session.stopRunning();
        queue.reset();
    }
};

}  // namespace

TEST(GstMicrophoneSession, MeasuresSilenceAndAToneOnTheChosenSource) {
    Listening listening(QStringLiteral("test_mic"));
    ASSERT_TRUE(listening.session.isRunning());
    // An empty list would pass the silence check below, so some levels must arrive first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return listening.levels.taken().size() >= 3; }, 5000));
    EXPECT_FALSE(listening.levels.any([](float level) { return level > 0.02f; }))
        << "nothing is played into the microphone yet";

    QProcess tone;
    tone.start(QStringLiteral("gst-launch-1.0"), {"-q", "audiotestsrc", "freq=440", "volume=0.5",
                                                  "!", "pulsesink", "device=mic_feed"});
    ASSERT_TRUE(tone.waitForStarted());
    // A sine of amplitude 0.5 peaks at 0.5: a level of about 0.71.
    const bool heard = QTest::qWaitFor(
        [&] { return listening.levels.any([](float level) { return level > 0.6f; }); }, 10000);
    // The pipeline has no end of its own, so it is killed before the result is checked.
    tone.kill();
    tone.waitForFinished();
    EXPECT_TRUE(heard);
}

TEST(GstMicrophoneSession, ASourceThatDoesNotExistDoesNotRun) {
    Listening listening(QStringLiteral("no_such_source"));
    EXPECT_FALSE(listening.session.isRunning());
}
