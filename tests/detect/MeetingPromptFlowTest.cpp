/*
 * Walks through the detector's two prompts, the offer to record and the question at a meeting's
 * end, using a fake recorder and fake panels. A test brings a prompt up through a helper, answers
 * it by calling the panel's own callback, lets the answer settle, and then looks at the recorder,
 * the detector and the stored settings. The settling matters, because the results are read only
 * after the started answer has run out.
 */
#include "detect/DetectorFixture.h"
#include "platform/base/SettingsKeys.h"
#include "support/QtPrinters.h"

// The prompt's answers: what they start or stop, and which choice is kept.

namespace {

class PromptFlow : public DetectorFixture {
protected:
    // The Zoom offer on screen.
    std::shared_ptr<FakePromptPanel> offer() {
        // The meeting is in place before detection is configured, so the pass that follows already
        // finds it.
        zoomMeeting(true);
        configure(true);
        pass();
        return openPrompt();
    }

    // The end question of a recorded Zoom meeting that vanished.
    std::shared_ptr<FakePromptPanel> endQuestion() {
        // The meeting has to be seen before it can be missed: two passes with Zoom present, then
        // five without it, after which the question is open.
        zoomMeeting(true);
        configure(true, false, true);
        pass(2);
        zoomMeeting(false);
        pass(5);
        return openPrompt();
    }

    // Lets a started answer run to its end.
    void answered() { settle(); }
};

}  // namespace

TEST_F(PromptFlow, TheOfferTicksItsCheckboxExactlyWhenAutomaticStartIsOn) {
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on);
        store.settings->set(SettingsKeys::meetingAutoStart, on);
        // Both rounds share one detector, and the second needs an offer of its own, so this call
        // comes before offer() configures with true again.
        configure(false);
        const auto panel = offer();
        ASSERT_TRUE(panel);
        EXPECT_EQ(panel->question.name, QStringLiteral("Zoom"));
        EXPECT_EQ(panel->question.remember, on);
    }
}

TEST_F(PromptFlow, RecordingFromTheOfferKeepsTheChoiceWhenTheRecordingStarts) {
    const auto panel = offer();
    ASSERT_TRUE(panel);
    // The argument is the state of the checkbox, not a yes or no to recording: in the end
    // question, record(false) still stops the recorder.
    panel->question.record(true);
    answered();
    EXPECT_TRUE(panel->closed);
    EXPECT_EQ(recorder->starts, 1);
    EXPECT_EQ(detector.pendingCall(), QStringLiteral("Zoom"));
    EXPECT_EQ(store.reopened()->object(SettingsKeys::meetingAutoStart), QJsonValue(true));
    // The detector holds the call as pending after the start; the recorded meeting's providers are
    // checked only after one more pass.
    pass();
    EXPECT_EQ(detector.recordingMeeting().providers(), QSet<QString>{QStringLiteral("Zoom")});
}

// What the card's "remember" writes applies at once; the configuration that the written setting
// brings back leaves the running loops, and what they saw, as they are.
TEST_F(PromptFlow, ARememberedChoiceAppliesWithoutRestartingDetection) {
    const auto panel = offer();
    ASSERT_TRUE(panel);
    panel->question.record(true);
    answered();
    EXPECT_TRUE(detector.switches().autoStart);
    const quint64 generation = detector.generation();
    // These switches, read back from the settings, match the ones already in force, so the
    // generation stays the same.
    detector.configure(recorder, DetectionSwitches::read(*store.settings));
    EXPECT_EQ(detector.generation(), generation);
    detector.configure(recorder, DetectionSwitches{true, true, true, false});
    EXPECT_EQ(detector.generation(), generation + 1) << "a switch the user changed restarts";
}

TEST_F(PromptFlow, AFailedStartFromTheOfferKeepsNothing) {
    recorder->startWorks = false;
    const auto panel = offer();
    ASSERT_TRUE(panel);
    panel->question.record(true);
    answered();
    EXPECT_EQ(recorder->starts, 1);
    // The attempt was counted, but without a running recording there is no pending call and the
    // choice isn't written.
    EXPECT_EQ(detector.pendingCall(), std::nullopt);
    EXPECT_TRUE(store.reopened()->object(SettingsKeys::meetingAutoStart).isUndefined());
}

TEST_F(PromptFlow, TheEndQuestionStopsAndKeepsTheChoice) {
    store.settings->set(SettingsKeys::meetingAutoStop, true);
    const auto panel = endQuestion();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->question.remember);
    panel->question.record(false);
    answered();
    EXPECT_TRUE(panel->closed);
    EXPECT_EQ(recorder->stops, 1);
    EXPECT_EQ(store.reopened()->object(SettingsKeys::meetingAutoStop), QJsonValue(false));
}

TEST_F(PromptFlow, TheEndQuestionDoesNothingOnceTheRecordingIsOver) {
    const auto panel = endQuestion();
    ASSERT_TRUE(panel);
    // The recording ends while the question is still open, so the answer finds an idle recorder:
    // it neither stops anything nor stores the choice.
    recorder->currentActivity = MeetingRecorder::Activity::idle;
    panel->question.record(true);
    answered();
    EXPECT_EQ(recorder->stops, 0);
    EXPECT_TRUE(store.reopened()->object(SettingsKeys::meetingAutoStop).isUndefined());
}

TEST_F(PromptFlow, WithoutAScreenNothingIsShownOrRemembered) {
    panels->screen = false;
    zoomMeeting(true);
    configure(true);
    pass();
    EXPECT_FALSE(detector.prompting());
    EXPECT_EQ(detector.offered(), std::nullopt);
}

TEST_F(PromptFlow, AnAnswerAfterTheDetectorIsGoneDoesNothing) {
    auto panel = offer();
    ASSERT_TRUE(panel);
    recorder.reset();  // the model is gone; the detector holds it weakly
    // The test's own pointer keeps the panel alive, so its callback can still be called.
    panel->question.record(true);
    answered();
    EXPECT_TRUE(store.reopened()->object(SettingsKeys::meetingAutoStart).isUndefined());
    EXPECT_FALSE(panel->closed);
}
