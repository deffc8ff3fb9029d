/*
 * Checks how a start request turns into a recording and how that recording ends, using fakes only.
 * Apart from the size table, the tests share one pattern: script the fakes (privacy, alerts,
 * picker, capture), ask the model to start, then read the phase, the message and the stream's
 * filter and configuration. The script has to be in place before the start, because the model
 * consults the fakes while starting. Later tests then drive the stream by hand through fail,
 * stopByItself and finish, and check where the phase lands. Restore tokens are checked through the
 * settings that the fixture shares with the model.
 */
#include <gtest/gtest.h>

#include "support/DededadaProbe.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include "core/CaptureGeometry.h"
#include "core/Dededada.h"
#include "core/Phase.h"
#include "platform/base/SettingsKeys.h"
#include "support/Await.h"
#include "support/CaptureSteps.h"
#include "support/DueTimers.h"
#include "support/FakeServiceModelFixture.h"

// Starting and stopping a recording through the model: the display, the microphone, the picker
// and the capture's failures, with a scripted capture platform and a service client that
// answers the profile check as the signed-in user.

namespace {

// Used for both the client's signed-in user and the model's owner; the profile check before a
// recording compares the two.
const QString defaultUser = QStringLiteral("3f0c5e2a-9b1d-4c7e-8a55-2d4e6f708192");

// CaptureSessionTest.cpp defines a different struct with this same name. The unnamed namespaces
// keep the two apart if both files are linked into one test program.
struct CaptureFixture : CaptureSteps<FakeServiceModelFixture> {
    CaptureFixture() {
        client->signIn(defaultUser);
        model->setOwner(defaultUser);
    }
};

}  // namespace

// Width and height multiplied by scale give the source size in pixels; the last two fields are the
// expected video size.
struct SizeCase {
    double width, height, scale;
    int pixelWidth, pixelHeight;
};

class PixelSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(PixelSize, FitsFullHdWithoutScalingUp) {
    const SizeCase& c = GetParam();
    EXPECT_EQ(capturePixelSize(c.width, c.height, c.scale), QSize(c.pixelWidth, c.pixelHeight));
}

// The result fits inside 1920 by 1080 with the aspect ratio kept, and smaller sources are not
// enlarged. For 1440 by 900 at scale 2 the source is 2880 by 1800, height is the tighter limit
// (1080 / 1800 = 0.6), and 2880 * 0.6 gives 1728. Both sides come out even, so 1279 by 799 drops
// to 1278 by 798, and 1 by 1 is raised to 2 by 2.
INSTANTIATE_TEST_SUITE_P(
    Examples, PixelSize,
    ::testing::Values(SizeCase{2560, 1440, 1, 1920, 1080}, SizeCase{1440, 900, 2, 1728, 1080},
                      SizeCase{1280, 800, 1, 1280, 800}, SizeCase{1, 1, 1, 2, 2},
                      SizeCase{1279, 799, 1, 1278, 798}, SizeCase{3840, 1600, 1, 1920, 800}));

// Covers three separate reasons to refuse a start: a required update, a phase other than idle, and
// no owner. Each condition is undone before the next one is set, so every start is held back by
// one guard alone. A refusal is silent: the old message stays, no stream is created and the
// profile is not requested.
TEST(CaptureChoices, GuardsKeepStartAway) {
    CaptureFixture fixture;
    fixture.model->setMessage("before");
    fixture.model->setRequiredUpdate(true);
    fixture.start();
    fixture.model->setRequiredUpdate(false);
    DededadaProbe::setPhase(*fixture.model, Phase::preview);
    fixture.start();
    DededadaProbe::setPhase(*fixture.model, Phase::idle);
    fixture.model->setOwner("");
    fixture.start();
    EXPECT_EQ(fixture.model->message(), "before");
    EXPECT_EQ(fixture.capture->created, 0);
    EXPECT_TRUE(fixture.client->requestsTo("GET", "/api/auth/me").isEmpty());
}

// One row of the microphone decision. The name becomes part of the test name, so it must be unique
// and contain only characters that GoogleTest accepts there.
struct MicrophoneCase {
    const char* name;
    MicrophoneAccess access;
    // Matters for the NotDetermined rows, where the model has to ask the system for access.
    bool grantOnRequest;
    // Indexes into the alert's buttons: 0 opens the settings, 1 records without the microphone, 2
    // cancels. An empty list also states that no alert may appear.
    QList<int> answers;
    Phase phase;
    bool micRecorded;
    bool settingsOpened;
};

class MicrophoneDecision : public ::testing::TestWithParam<MicrophoneCase> {};

TEST_P(MicrophoneDecision, FollowsAccessAndTheAlert) {
    CaptureFixture fixture;
    fixture.privacy->access = GetParam().access;
    fixture.privacy->grantOnRequest = GetParam().grantOnRequest;
    fixture.alerts->answers = GetParam().answers;
    fixture.start();
    EXPECT_EQ(fixture.model->phase(), GetParam().phase);
    // Cancelling or leaving for the settings is the user's own choice, so even the rows that end
    // in idle leave no message.
    EXPECT_EQ(fixture.model->message(), "");
    // Recording without the microphone applies to that one recording; the saved preference has to
    // stay on.
    EXPECT_TRUE(fixture.model->microphone());
    // Only a start that reached recording has a stream configuration to compare, so micRecorded is
    // not checked for the rows that end in idle.
    if (fixture.model->phase() == Phase::recording) {
        EXPECT_EQ(fixture.stream().configuration.captureMicrophone, GetParam().micRecorded);
    }
    EXPECT_EQ(fixture.workspace->settingsOpened.contains(SettingsPane::microphone),
              GetParam().settingsOpened);
    if (!GetParam().answers.isEmpty()) {
        ASSERT_EQ(fixture.alerts->shown.size(), 1);
        const Alert& alert = fixture.alerts->shown.first();
        EXPECT_EQ(alert.message, "Vornic Dededada нужен доступ к микрофону");
        EXPECT_EQ(alert.buttons,
                  (QStringList{"Открыть настройки микрофона", "Записать без микрофона", "Отмена"}));
        // Escape maps to the last button, index 2, so dismissing the alert cancels the start
        // instead of recording without sound from the microphone.
        EXPECT_EQ(alert.escapeButton, 2);
    } else {
        EXPECT_TRUE(fixture.alerts->shown.isEmpty());
    }
}

// A refusal given just now and an earlier one lead to the same alert, and Restricted is handled
// like Denied. Only answer 1 goes on to record, with the microphone left out of the configuration.
INSTANTIATE_TEST_SUITE_P(
    Choices, MicrophoneDecision,
    ::testing::Values(
        MicrophoneCase{
            "granted", MicrophoneAccess::Authorized, false, {}, Phase::recording, true, false},
        MicrophoneCase{"grantedOnRequest",
                       MicrophoneAccess::NotDetermined,
                       true,
                       {},
                       Phase::recording,
                       true,
                       false},
        MicrophoneCase{"refusedOnRequestThenSkip",
                       MicrophoneAccess::NotDetermined,
                       false,
                       {1},
                       Phase::recording,
                       false,
                       false},
        MicrophoneCase{
            "deniedSkip", MicrophoneAccess::Denied, false, {1}, Phase::recording, false, false},
        MicrophoneCase{
            "deniedCancel", MicrophoneAccess::Denied, false, {2}, Phase::idle, false, false},
        MicrophoneCase{"deniedOpenSettings",
                       MicrophoneAccess::Restricted,
                       false,
                       {0},
                       Phase::idle,
                       false,
                       true}),
    [](const auto& info) { return std::string(info.param.name); });

// With the microphone off, denied access must not raise the alert, because the permission is not
// needed.
TEST(CaptureChoices, MicrophoneOffSkipsTheCheckAndUsesTheChosenDevice) {
    CaptureFixture fixture;
    fixture.privacy->access = MicrophoneAccess::Denied;
    fixture.model->setMicrophone(false);
    fixture.startRecording();
    EXPECT_TRUE(fixture.alerts->shown.isEmpty());
    EXPECT_FALSE(fixture.stream().configuration.captureMicrophone);
    EXPECT_EQ(fixture.stream().configuration.microphoneCaptureDeviceID, "");
    // Ends the first recording and returns the model to idle; without this the phase guard would
    // refuse the second start.
    fixture.stream().fail("x");

    fixture.model->setMicrophone(true);
    fixture.model->setMicrophoneID("usb-mic");
    fixture.model->setSystemAudio(false);
    fixture.privacy->access = MicrophoneAccess::Authorized;
    fixture.startRecording();
    EXPECT_EQ(fixture.stream().configuration.microphoneCaptureDeviceID, "usb-mic");
    EXPECT_FALSE(fixture.stream().configuration.capturesAudio);
}

// Display 99 is not in the fake's list, so the model falls back to display 11 and saves that as
// the new selection. The width 1728 is what the size table gives for a 1440 by 900 display at
// scale 2.
TEST(CaptureChoices, MissingSavedDisplayMovesToTheMainOneWithoutThePicker) {
    CaptureFixture fixture;
    fixture.model->setSelected(99);
    fixture.startRecording();
    EXPECT_EQ(fixture.model->selected(), 11u);
    EXPECT_EQ(fixture.stream().filter.displayID, 11u);
    EXPECT_EQ(fixture.picker->presented, 0);
    EXPECT_EQ(fixture.stream().configuration.width, 1728);
}

// The picker's filter, not the saved selection, decides what is recorded. Its rectangle is 1280
// wide, below the 1920 limit, so the video keeps that width.
TEST(CaptureChoices, AlwaysChooseDisplayAsksThePicker) {
    CaptureFixture fixture;
    fixture.model->setAlwaysChooseDisplay(true);
    ContentFilter chosen;
    chosen.displayID = 22;
    chosen.contentRect = QRectF(0, 0, 1280, 800);
    fixture.picker->onPresent = [chosen](FakeDisplayPicker& picker) { picker.choose(chosen); };
    fixture.startRecording();
    EXPECT_EQ(fixture.picker->presented, 1);
    EXPECT_EQ(fixture.stream().filter.displayID, 22u);
    EXPECT_EQ(fixture.stream().configuration.width, 1280);
}

// The desktop portal's memory of the choice: a desktop without a display list (Wayland) asks
// its picker, which hands back a new token with every choice ("t1", "t2"... here, or none).
struct TokenCase {
    const char* name;
    std::optional<QString> stored;          // the settings file's token before the start
    std::function<void(Dededada&)> before;  // what the user did before the start
    bool tokenGiven = true;                 // the portal hands out a token
    bool remember;                          // what the picker is told
    QString passed;                         //   and the token it is given
    // An empty optional means that the key must be gone from the settings, which differs from an
    // empty token.
    std::optional<QString> storedAfter;     // the settings file's token after the start
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TokenCase. Without it a failing case would be printed as raw bytes, since the struct has no
// stream operator.
void PrintTo(const TokenCase& c, std::ostream* os) {
    *os << c.name;
}

class RestoreTokens : public ::testing::TestWithParam<TokenCase> {};

TEST_P(RestoreTokens, AreKeptWithTheChoiceAndReplacedAfterEveryStart) {
    const TokenCase& c = GetParam();
    CaptureFixture fixture;
    // This error tells the model that the desktop cannot list its displays, which leads it to the
    // picker even in rows where the always-choose setting is off.
    fixture.capture->listError =
        PlatformError(CaptureErrors::domain, CaptureErrors::noDisplayList, "no list");
    Settings& settings = *fixture.settings.settings;
    if (c.stored) {
        settings.set(SettingsKeys::displayRestoreToken, *c.stored);
    }
    // Runs after the token is stored, because these actions are expected to discard an existing
    // token or leave it alone.
    if (c.before) {
        c.before(*fixture.model);
    }
    const bool tokenGiven = c.tokenGiven;
    fixture.picker->onPresent = [tokenGiven](FakeDisplayPicker& picker) {
        ContentFilter chosen;
        chosen.displayID = 22;
        chosen.contentRect = QRectF(0, 0, 1920, 1080);
        if (tokenGiven) {
            // The counter already includes the current presentation, so the first choice carries
            // "t1".
            chosen.restoreToken = QStringLiteral("t%1").arg(picker.presented);
        }
        picker.choose(chosen);
    };
    fixture.startRecording();
    EXPECT_EQ(fixture.picker->remember, c.remember);
    EXPECT_EQ(fixture.picker->restoreToken, c.passed);
    EXPECT_EQ(settings.string(SettingsKeys::displayRestoreToken), c.storedAfter);
}

// A stored token is used for one start and then replaced: "t0" goes to the picker and "t1" is
// kept. If the portal returns none, the used "t0" is removed as well. Turning always-choose on
// drops the token at once, so turning it off again does not bring "t0" back. Selecting a different
// display drops it too, while selecting the current one again changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, RestoreTokens,
    ::testing::Values(
        TokenCase{"firstStartAsksToRemember", std::nullopt, {}, true, true, "", "t1"},
        TokenCase{"nextStartPassesTheTokenAndKeepsTheNewOne", "t0", {}, true, true, "t0", "t1"},
        TokenCase{"portalWithoutTokensLeavesNone", "t0", {}, false, true, "t0", std::nullopt},
        TokenCase{"alwaysChooseNeitherUsesNorKeepsOne", "t0",
                  [](Dededada& model) { model.setAlwaysChooseDisplay(true); }, true, false, "",
                  std::nullopt},
        TokenCase{"alwaysChooseSwitchedOffAgainAsksOnce", "t0",
                  [](Dededada& model) {
                      model.setAlwaysChooseDisplay(true);
                      model.setAlwaysChooseDisplay(false);
                  },
                  true, true, "", "t1"},
        TokenCase{"anotherMonitorChosenIsAskedFor", "t0",
                  [](Dededada& model) { model.setSelected(model.selected() + 1); }, true, true, "",
                  "t1"},
        TokenCase{"theSameMonitorChosenAgainKeepsIt", "t0",
                  [](Dededada& model) { model.setSelected(model.selected()); }, true, true, "t0",
                  "t1"}),
    [](const auto& info) { return std::string(info.param.name); });

// Closing the picker is reported as a cancelled start, with a message of its own, and not as a
// capture error.
TEST(CaptureChoices, ClosedPickerCancelsTheStart) {
    CaptureFixture fixture;
    fixture.model->setAlwaysChooseDisplay(true);
    fixture.picker->onPresent = [](FakeDisplayPicker& picker) {
        picker.close();
        picker.close();  // a second outcome is ignored
    };
    fixture.start();
    EXPECT_EQ(fixture.model->phase(), Phase::idle);
    EXPECT_EQ(fixture.model->message(), "Выбор экрана отменён.");
    EXPECT_FALSE(fixture.picker->active) << "a reset leaves the picker inactive";
}

// A declined capture raises an alert, and answer 0 opens the screen capture settings. The model
// also remembers the refusal: the next start goes through the picker although always-choose was
// not set. The final count of 1 shows that the first start did not present it.
TEST(CaptureChoices, RefusedCaptureExplainsAndTheNextStartUsesThePicker) {
    CaptureFixture fixture;
    fixture.capture->nextStartError =
        PlatformError(CaptureErrors::domain, CaptureErrors::userDeclined, "declined");
    fixture.alerts->answers = {0};
    fixture.start();
    EXPECT_EQ(fixture.model->phase(), Phase::idle);
    EXPECT_EQ(fixture.model->message(),
              "macOS отклонила захват. Нажмите «Начать запись» ещё раз и выберите экран в "
              "системном окне.");
    ASSERT_EQ(fixture.alerts->shown.size(), 1);
    EXPECT_EQ(fixture.alerts->shown[0].message, "Запись экрана и системного звука недоступна");
    EXPECT_EQ(fixture.workspace->settingsOpened, QList{SettingsPane::screenCapture});

    ContentFilter chosen;
    chosen.displayID = 11;
    chosen.contentRect = QRectF(0, 0, 1440, 900);
    fixture.picker->onPresent = [chosen](FakeDisplayPicker& picker) { picker.choose(chosen); };
    fixture.startRecording();
    EXPECT_EQ(fixture.picker->presented, 1);
}

// A start error other than the declined one is shown with its own text, without the advice about
// the picker. The user stays signed in.
TEST(CaptureChoices, OtherStartFailureIsReported) {
    CaptureFixture fixture;
    fixture.capture->nextStartError = PlatformError(CaptureErrors::domain, -3802, "Нет экрана.");
    fixture.start();
    EXPECT_EQ(fixture.model->phase(), Phase::idle);
    EXPECT_EQ(fixture.model->message(), "Нет экрана.");
    EXPECT_EQ(fixture.model->owner(), defaultUser);
}

// A writer failure skips the stopping phase and goes straight to idle, as there is no file
// completion to wait for. The failed recording is not put in the queue.
TEST(CaptureChoices, WriterFailureEndsTheRecordingAndKeepsWhatWasWritten) {
    CaptureFixture fixture;
    fixture.startRecording();
    fixture.stream().fail("No space left on device");
    EXPECT_EQ(fixture.model->phase(), Phase::idle);
    EXPECT_EQ(fixture.model->message(), "Ошибка записи: No space left on device");
    EXPECT_FALSE(fixture.surface->statusItem);
    EXPECT_TRUE(fixture.queueFiles().isEmpty());
}

// The stream ending and the file being complete are two separate events. The model stays in
// stopping after the first, and only finish brings it to idle, where the saved message replaces
// the reason for the stop.
TEST(CaptureChoices, StreamFailureWaitsForTheWriter) {
    CaptureFixture fixture;
    fixture.startRecording();
    FakeCaptureStream& stream = fixture.stream();
    stream.stopByItself("Экран отключён.");
    EXPECT_EQ(fixture.model->phase(), Phase::stopping);
    EXPECT_EQ(fixture.model->message(), "Экран отключён.");
    stream.finish();
    EXPECT_EQ(fixture.model->phase(), Phase::idle);
    EXPECT_EQ(fixture.model->message(), "Запись сохранена.");
}

// If the platform refuses to stop, the phase must stay at recording so that it still matches the
// running stream; the error text is shown meanwhile.
TEST(CaptureChoices, FailedStopKeepsRecording) {
    CaptureFixture fixture;
    fixture.startRecording();
    fixture.stream().stopError = PlatformError(CaptureErrors::domain, -3808, "Не остановилось.");
    fixture.stop();
    EXPECT_EQ(fixture.model->phase(), Phase::recording);
    EXPECT_EQ(fixture.model->message(), "Не остановилось.");
}

TEST(CaptureChoices, LateCallbacksOfAnEarlierStreamAreIgnored) {
    CaptureFixture fixture;
    fixture.startRecording();
    // Kept as a pointer to reach the old stream after the model has dropped it. It may be used
    // only until the event loop runs again, so nothing below the next start touches it.
    FakeCaptureStream* first = &fixture.stream();
    first->fail("first writer failed");
    ASSERT_EQ(fixture.model->phase(), Phase::idle);
    // Until the event loop runs again the dropped stream still exists and may call back.
    first->stopByItself("late stop");
    first->finish();
    EXPECT_EQ(fixture.model->phase(), Phase::idle);
    EXPECT_EQ(fixture.model->message(), "Ошибка записи: first writer failed");
    EXPECT_TRUE(fixture.queueFiles().isEmpty());

    fixture.startRecording();
    // A callback for an output that is not the current one must not end the recording in progress.
    // Null stands for such an output here.
    fixture.model->recordingOutputDidFinishRecording(nullptr);
    EXPECT_EQ(fixture.model->phase(), Phase::recording);
    EXPECT_EQ(fixture.model->message(), "");
}

TEST(CaptureChoices, UnwritableQueueKeepsTheVideoAndSaysSo) {
    CaptureFixture fixture;
    fixture.startRecording();
    const QString queueFolder = fixture.model->queue().queueFolder();
    ASSERT_TRUE(QDir(queueFolder).removeRecursively());
    // The plain file makes it impossible to create the queue folder again, so adding the entry
    // fails while the video itself is already written.
    QFile blocker(queueFolder);  // a file where the folder should be
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Read before the stop, because the stream may no longer exist once the recording has ended.
    const QString recording = fixture.stream().path;
    fixture.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.model->phase() == Phase::idle; }, 3000));
    // Only the fixed start is compared, since the text after the colon describes the underlying
    // error.
    EXPECT_TRUE(fixture.model->message().startsWith(
        "Видео сохранено в папке записей. Не удалось добавить его в очередь: "))
        << fixture.model->message().toStdString();
    EXPECT_TRUE(QFile::exists(recording));
}

TEST(CaptureChoices, PreviewPickerIsCancelledOnlyDuringThePreview) {
    CaptureFixture fixture;
    fixture.model->setAlwaysChooseDisplay(true);
    DededadaProbe::setPhase(*fixture.model, Phase::starting);
    bool done = false;
    std::exception_ptr failure;
    // The pointers are passed as parameters so that they are copied into the coroutine's own
    // frame; captures would stay in the lambda object. Any exception is stored, so done is set
    // whichever way the wait ends.
    auto choose = [](Dededada* model, bool* done,
                     std::exception_ptr* failure) -> QCoro::Task<void> {
        try {
            co_await model->recordingFilter();
        } catch (...) {
            *failure = std::current_exception();
        }
        *done = true;
    };
    // QCoro starts the task at once and lets it go on after the returned Task is discarded, so the
    // coroutine is now waiting for a picker that has no scripted answer.
    choose(fixture.model.get(), &done, &failure);
    fixture.model->cancelPreviewPicker();
    // Gives pending work a chance to run first; otherwise done would still be false even if the
    // cancel had wrongly taken effect.
    ASSERT_TRUE(test::letDueTimersFire());
    EXPECT_FALSE(done) << "nothing happens outside the preview";
    DededadaProbe::setPhase(*fixture.model, Phase::preview);
    fixture.model->cancelPreviewPicker();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 2000));
    // The cancelled picker reaches the waiting caller as an exception, not as an empty filter.
    EXPECT_TRUE(failure);
}
