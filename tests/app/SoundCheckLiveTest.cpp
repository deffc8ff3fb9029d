/*
 * Runs the sound check through real capture pipelines and follows it from silence to sound and
 * back to rest. A tone is played first into the microphone's feed and then into the speakers, and
 * each time only the matching source may report sound. Each tone ends with its block, so the two
 * never overlap, and every state is polled with a timeout because levels arrive in their own time.
 */
#include <gtest/gtest.h>

#include "support/DededadaProbe.h"
#include "support/QtPrinters.h"

#include <QProcess>
#include <QTest>

#include "AppFixture.h"
#include "app/SoundCheck.h"
#include "core/Phase.h"
#include "platform/linux/audio/GstMicrophoneSession.h"
#include "platform/linux/audio/PulseAudioDevices.h"
#include "platform/linux/capture/GstScreenCapture.h"
#include "platform/linux/desktop/GrantedPrivacy.h"
#include "support/ServiceClient.h"

// The sound check on the real sources: the X display of tests/env/with-xvfb.sh and the private
// sound server of tests/env/with-pulse.sh, whose default input "test_mic" replays what is
// played into the sink "mic_feed" and whose default output is the sink "speakers".

namespace {

// A tone played into a sink of the sound server while it lives.
class Tone {
public:
    explicit Tone(const QString& sink) {
        process_.start(
            QStringLiteral("gst-launch-1.0"),
            {"-q", "audiotestsrc", "freq=440", "volume=0.5", "!", "pulsesink", "device=" + sink});
        // Waits for the process only, not for the sound, so tests still have to poll for the
        // level.
        process_.waitForStarted();
    }
    ~Tone() {
        // The tone has no end of its own. Waiting after the kill makes sure the player is gone
        // before the next step listens for silence.
        process_.kill();
        process_.waitForFinished();
    }

private:
    QProcess process_;
};

struct LiveSoundCheck : AppFixture, ::testing::Test {
    std::shared_ptr<PulseAudioDevices> devices = std::make_shared<PulseAudioDevices>();
    std::unique_ptr<Dededada> model;
    std::unique_ptr<SoundCheck> check;

    LiveSoundCheck() {
        platform.audioDevices = devices;
        platform.privacy = std::make_shared<GrantedPrivacy>();
        platform.screenCapture = std::make_shared<GstScreenCapture>(GstScreenCapture::Source::x11);
        platform.microphoneSession = [] { return std::make_unique<GstMicrophoneSession>(); };
        model =
            std::make_unique<Dededada>(platform, *settings.settings,
                                       test::serviceClient(QStringLiteral("https://127.0.0.1:9"),
                                                           platform, *settings.settings));
        check = std::make_unique<SoundCheck>(*model, platform);
    }

    // Both words must match at the same moment, so a tone that leaks into the other source is not
    // accepted.
    bool states(const char* microphone, const char* computer) const {
        return check->micState() == microphone && check->sysState() == computer;
    }
    std::string shown() const {
        return (check->micState() + " / " + check->sysState() + " / " + check->note())
            .toStdString();
    }
};

TEST_F(LiveSoundCheck, ShowsSilenceThenSoundOnTheMicrophoneAndTheComputer) {
    // The device list comes from the sound server some time after construction, so the model asks
    // for it only once it is ready.
    ASSERT_TRUE(QTest::qWaitFor([this] { return devices->ready(); }, 5000));
    model->devices();
    check->setPreview(true);
    // "Тишина" needs a measured level, so this also proves that both sources deliver before a tone
    // is played.
    ASSERT_TRUE(QTest::qWaitFor([this] { return states("Тишина", "Тишина"); }, 10000)) << shown();
    {
        Tone microphone(QStringLiteral("mic_feed"));
        ASSERT_TRUE(QTest::qWaitFor([this] { return states("Есть звук", "Тишина"); }, 10000))
            << shown();
        // The level is the square root of the peak: 0.5 gives about 0.71, and 0.6 would match a
        // peak of 0.36, which leaves room for some loss.
        EXPECT_GT(check->micLevel(), 0.6f) << "a sine of amplitude 0.5 peaks at 0.5";
    }
    {
        Tone computer(QStringLiteral("speakers"));
        ASSERT_TRUE(QTest::qWaitFor([this] { return states("Тишина", "Есть звук"); }, 10000))
            << shown();
    }
    check->setPreview(false);
    ASSERT_TRUE(QTest::qWaitFor([this] { return model->phase() == Phase::idle; }, 10000));
    EXPECT_TRUE(states("—", "—")) << shown();
    EXPECT_EQ(check->note(), "");
}

}  // namespace
