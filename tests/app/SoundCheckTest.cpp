/*
 * Checks the sound check's words, levels, note and phase on fake sources, through clean runs,
 * refusals, failures and early endings. The fixture hands the check a fake clock and a factory for
 * microphone sessions, and the tests set what the fakes will do before they start the check.
 * Levels come either from a fake source's play, which passes through the measuring, or straight
 * through receive. Starting and ending take several turns of the event loop, so tests wait for a
 * condition first and compare afterwards.
 */
#include <gtest/gtest.h>

#include "support/DededadaProbe.h"
#include "support/DueTimers.h"
#include "support/QtPrinters.h"

#include <QTest>
#include <QTimer>

#include "AppFixture.h"
#include "app/SoundCheck.h"
#include "core/Phase.h"
#include "fakes/FakeMicrophoneSession.h"
#include "support/ServiceClient.h"

// The sound check on fake sources and a clock that the test moves.

namespace {

// Time moves only when the test says so; pauses end when their time has come.
struct FakeClock {
    qint64 now = 1'000'000;
    // Each pause is kept with the time it is due. The timer belongs to the check and may be
    // destroyed while it waits here, hence the QPointer.
    QList<std::pair<qint64, QPointer<QTimer>>> pending;

    // Both functions hold a pointer to this object, so it has to stay in place and outlive the
    // check that uses them.
    SoundCheck::Clock clock() {
        return {[this] { return now; },
                [this](QTimer& timer, int milliseconds) {
                    pending.append({now + milliseconds, &timer});
                }};
    }
    // A due timer is started with 0 and so fires at the next turn of the event loop, not inside
    // this call; the caller has to let the loop run. A pause due exactly now counts as over.
    // Whatever is armed again is counted from the new time, so one long step gives one tick, not
    // several.
    void advance(qint64 milliseconds) {
        now += milliseconds;
        for (auto& [due, timer] : pending) {
            if (due <= now && timer) {
                timer->start(0);
            }
        }
        pending.removeIf([this](const auto& each) { return each.first <= now; });
    }
};

// Counts its stops where the test can read them after the check has dropped the session.
struct CountingSession : FakeMicrophoneSession {
    // Points at a counter in the fixture and must be set before the session is stopped, because
    // stopRunning writes through it.
    int* stops = nullptr;
    void stopRunning() override {
        FakeMicrophoneSession::stopRunning();
        ++*stops;
    }
};

// The check uses the model and the clock, so it is declared after both and destroyed before them.
struct SoundCheckFixture : AppFixture, ::testing::Test {
    std::unique_ptr<Dededada> model;
    std::shared_ptr<FakeScreenCapture> capture = std::make_shared<FakeScreenCapture>();
    std::shared_ptr<FakeDisplayPicker> picker = std::make_shared<FakeDisplayPicker>();
    std::shared_ptr<FakePrivacy> privacy = std::make_shared<FakePrivacy>();
    // Not owned. It dangles once the check has dropped its session, so tests read it only while
    // that session lives.
    FakeMicrophoneSession* session = nullptr;  // the running check's, until it ends
    int sessionsMade = 0;
    int stops = 0;
    bool sessionStarts = true;
    std::optional<PlatformError> deviceError;
    FakeClock time;
    std::unique_ptr<SoundCheck> check;

    SoundCheckFixture() {
        platform.screenCapture = capture;
        platform.displayPicker = picker;
        platform.privacy = privacy;
        // The settings are read when the check asks for a session, so a test has to set
        // sessionStarts and deviceError before it starts the check. The raw pointer is taken
        // before ownership passes to the check.
        platform.microphoneSession = [this] {
            auto made = std::make_unique<CountingSession>();
            made->stops = &stops;
            ++sessionsMade;
            made->starts = sessionStarts;
            made->deviceError = deviceError;
            session = made.get();
            return made;
        };
        audio->devices = {{"usb-1", "USB Microphone"}, {"builtin", "Built-in Microphone"}};
        audio->defaultDevice = "builtin";
        model =
            std::make_unique<Dededada>(platform, *settings.settings,
                                       test::serviceClient(QStringLiteral("https://127.0.0.1:9"),
                                                           platform, *settings.settings));
        model->devices();
        check = std::make_unique<SoundCheck>(*model, platform, time.clock());
    }

    // A check still running ends with its own test, not in the next one.
    ~SoundCheckFixture() override {
        check.reset();
        EXPECT_TRUE(QTest::qWaitFor([this] { return model->phase() != Phase::preview; }, 5000));
    }

    // The condition decides how far the start has come on return: waiting for the microphone alone
    // does not mean that the computer's sound is open as well.
    void startAndWaitFor(const std::function<bool()>& condition) {
        check->setPreview(true);
        ASSERT_TRUE(QTest::qWaitFor(condition, 5000));
    }
    // Both parts are needed: the flag drops as soon as the check ends, while the model stays in
    // preview until the clean-up is done.
    bool settledIdle() const { return !check->preview() && model->phase() == Phase::idle; }
    // Needs a running check, since toggle would start one otherwise.
    void endAndSettle() {
        check->toggle();
        ASSERT_TRUE(QTest::qWaitFor([this] { return settledIdle(); }, 5000));
    }
    bool micStarted() const { return session && session->running; }
};

TEST_F(SoundCheckFixture, WithBothSourcesOffTheCheckEndsAtOnceAskingForASource) {
    model->setMicrophone(false);
    model->setSystemAudio(false);
    check->setPreview(true);
    // Nobody ends this check; it has to stop by itself and leave its note behind.
    ASSERT_TRUE(QTest::qWaitFor([this] { return settledIdle(); }, 5000));
    EXPECT_EQ(check->note(), "Включите источник звука.");
    EXPECT_EQ(check->micState(), "—");
    EXPECT_EQ(check->sysState(), "—");
    EXPECT_FALSE(picker->active);
}

TEST_F(SoundCheckFixture, RunsInThePreviewPhaseWithBothSourcesWaitingForTheirFirstLevel) {
    startAndWaitFor([this] { return micStarted() && capture->lastMonitor; });
    EXPECT_EQ(model->phase(), Phase::preview);
    EXPECT_EQ(check->micState(), "Ожидание");
    EXPECT_EQ(check->sysState(), "Ожидание");
    EXPECT_EQ(session->inputs, (QList<CaptureDevice>{{"builtin", "builtin"}}))
        << "no microphone chosen: the default input";
    // The computer's sound comes through a screen capture stream, so it needs a display to attach
    // to even though only the audio is wanted.
    EXPECT_TRUE(capture->lastMonitor->configuration.capturesAudio);
    EXPECT_EQ(capture->lastMonitor->filter.displayID, 11u);
    EXPECT_EQ(check->note(), "");
}

TEST_F(SoundCheckFixture, LevelsFromBothSourcesShowAsSoundOrSilence) {
    startAndWaitFor([this] { return micStarted() && capture->lastMonitor; });
    session->play(0.5f);
    capture->lastMonitor->play(0.0f);
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return check->micState() == "Есть звук" && check->sysState() == "Тишина"; },
        5000));
    // The bar shows the square root of what was played: 0.5 becomes about 0.707, and 0 stays 0.
    EXPECT_NEAR(check->micLevel(), 0.707f, 0.01f);
    EXPECT_EQ(check->sysLevel(), 0.0f);
    // The fake clock has not moved, so the time of the sample can be compared exactly.
    EXPECT_EQ(check->micSample(), time.now);
}

TEST_F(SoundCheckFixture, ALevelOfExactlyTheLimitIsSilence) {
    startAndWaitFor([this] { return micStarted(); });
    // The comparison is strict: 0.02 is still silence and 0.0201 is sound. Both sources share the
    // limit.
    const struct {
        float level;
        const char* word;
    } cases[] = {{0.02f, "Тишина"}, {0.0201f, "Есть звук"}, {0.0f, "Тишина"}, {1.0f, "Есть звук"}};
    for (const auto& each : cases) {
        check->receive(StreamOutputType::microphone, each.level);
        check->receive(StreamOutputType::audio, each.level);
        EXPECT_EQ(check->micState(), each.word) << each.level;
        EXPECT_EQ(check->sysState(), each.word) << each.level;
    }
}

TEST_F(SoundCheckFixture, ASourceThatStopsDeliveringShowsNoDataAfterTwoSeconds) {
    startAndWaitFor([this] { return micStarted() && capture->lastMonitor; });
    check->receive(StreamOutputType::microphone, 0.5f);
    check->receive(StreamOutputType::audio, 0.5f);
    // Counted from the first levels, the computer's sound is heard again at 1000 ms and the
    // microphone is not. At 2000 ms the microphone's last level is exactly 2000 ms old.
    time.advance(1000);
    check->receive(StreamOutputType::audio, 0.5f);  // the computer's sound goes on
    time.advance(1000);
    // Without this the word could be unchanged merely because the check had not looked yet.
    ASSERT_TRUE(test::letDueTimersFire());
    EXPECT_EQ(check->micState(), "Есть звук") << "2 s exactly is not yet more than 2 s";
    // Now the microphone's level is 2200 ms old and has expired, while the computer's is 1200 ms
    // old and stays, with its value untouched.
    time.advance(200);
    ASSERT_TRUE(QTest::qWaitFor([this] { return check->micState() == "Нет данных"; }, 5000));
    EXPECT_EQ(check->micLevel(), 0.0f);
    EXPECT_EQ(check->sysState(), "Есть звук");
    EXPECT_EQ(check->sysLevel(), 0.5f);
}

TEST_F(SoundCheckFixture, AfterTheCheckLevelsThatStillArriveAreIgnored) {
    startAndWaitFor([this] { return micStarted(); });
    endAndSettle();
    check->receive(StreamOutputType::microphone, 0.5f);
    EXPECT_EQ(check->micState(), "—");
    EXPECT_EQ(check->micLevel(), 0.0f);
}

TEST_F(SoundCheckFixture, ACleanEndResetsTheWordsAndBarsAndStopsTheMicrophone) {
    startAndWaitFor([this] { return micStarted() && capture->lastMonitor; });
    check->receive(StreamOutputType::microphone, 0.5f);
    check->receive(StreamOutputType::audio, 0.3f);
    endAndSettle();
    EXPECT_EQ(stops, 1);
    // No problem was met, so the words return to the dash. After a failure they are kept instead,
    // as the tests further down show.
    EXPECT_EQ(check->micState(), "—");
    EXPECT_EQ(check->sysState(), "—");
    EXPECT_EQ(check->micLevel(), 0.0f);
    EXPECT_EQ(check->sysLevel(), 0.0f);
    EXPECT_FALSE(picker->active);
}

TEST_F(SoundCheckFixture, TheCheckCanRunAgainRightAfterItEnded) {
    startAndWaitFor([this] { return micStarted(); });
    check->setPreview(false);
    check->setPreview(true);  // before the first check's clean-up has finished
    // The count is tested first on purpose: until a second session has been made, the pointer may
    // still refer to the first one, which may be gone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sessionsMade == 2 && micStarted(); }, 5000));
    // One stop for two sessions: the first has ended and the second is still running.
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(model->phase(), Phase::preview);
    endAndSettle();
}

// The permission alert answered with each of its buttons (open settings, without, cancel).
struct PermissionCase {
    // The place of the pressed button in the alert, counted from 0. Only 1 lets the check go on.
    int answer;
    const char* micState;
    const char* sysState;
    bool runs;
};

// GoogleTest finds this by the argument's type, so it has to stay in the same namespace as the
// struct. It gives failures a readable name instead of raw bytes.
void PrintTo(const PermissionCase& permission, std::ostream* out) {
    *out << "button " << permission.answer;
}

class SoundCheckPermission : public SoundCheckFixture,
                             public ::testing::WithParamInterface<PermissionCase> {};

TEST_P(SoundCheckPermission, ARefusedMicrophoneIsCheckedWithoutOrEndsTheCheck) {
    privacy->access = MicrophoneAccess::Denied;
    // The answer is laid ready before the start, because the alert takes it while the check is
    // starting.
    alerts->answers = {GetParam().answer};
    check->setPreview(true);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !alerts->shown.isEmpty(); }, 5000));
    EXPECT_EQ(alerts->shown.first().buttons.value(1), "Проверить без микрофона");
    if (GetParam().runs) {
        ASSERT_TRUE(QTest::qWaitFor([this] { return capture->lastMonitor != nullptr; }, 5000));
        EXPECT_TRUE(check->preview());
        // Still null means that the factory was never called.
        EXPECT_EQ(session, nullptr) << "the microphone is not opened";
    } else {
        ASSERT_TRUE(QTest::qWaitFor([this] { return settledIdle(); }, 5000));
        EXPECT_EQ(capture->lastMonitor, nullptr) << "the computer's sound is not opened";
        EXPECT_FALSE(picker->active);
    }
    EXPECT_EQ(check->micState(), GetParam().micState);
    EXPECT_EQ(check->sysState(), GetParam().sysState);
    EXPECT_EQ(check->note(), "");
}

// The microphone reads "Нет доступа" whatever the answer. The computer's sound waits for a level
// if the check goes on and keeps the dash if it was never opened.
INSTANTIATE_TEST_SUITE_P(Answers, SoundCheckPermission,
                         ::testing::Values(PermissionCase{1, "Нет доступа", "Ожидание", true},
                                           PermissionCase{2, "Нет доступа", "—", false},
                                           PermissionCase{0, "Нет доступа", "—", false}));

// Ways the microphone fails to open; the computer's sound runs on.
struct MicrophoneFailure {
    // Also becomes the ending of the test's name, so it must be unique and hold only letters,
    // digits or underscores.
    const char* name;
    QString chosen;
    std::optional<PlatformError> deviceError;
    bool starts;
    const char* note;
};

void PrintTo(const MicrophoneFailure& failure, std::ostream* out) {
    *out << failure.name;
}

class SoundCheckMicrophoneFailure : public SoundCheckFixture,
                                    public ::testing::WithParamInterface<MicrophoneFailure> {};

TEST_P(SoundCheckMicrophoneFailure, ShowsUnavailableWithTheReasonAndKeepsItAfterTheEnd) {
    // All three have to be in place before the start, which is when they are read.
    model->setMicrophoneID(GetParam().chosen);
    deviceError = GetParam().deviceError;
    sessionStarts = GetParam().starts;
    startAndWaitFor([this] { return check->micState() == "Недоступен"; });
    ASSERT_TRUE(QTest::qWaitFor([this] { return capture->lastMonitor != nullptr; }, 5000));
    EXPECT_TRUE(check->preview());
    EXPECT_EQ(check->note(), GetParam().note);
    EXPECT_EQ(check->sysState(), "Ожидание");
    endAndSettle();
    // Ending the check does not wipe the reason: the word and the note stay so that the user can
    // still read them.
    EXPECT_EQ(check->micState(), "Недоступен");
    EXPECT_EQ(check->note(), GetParam().note);
}

// The microphone fails at three stages: the chosen id is not among the devices, the session
// refuses the device, or it takes the device but does not start.
INSTANTIATE_TEST_SUITE_P(
    Failures, SoundCheckMicrophoneFailure,
    ::testing::Values(
        MicrophoneFailure{"Unplugged", "usb-2", std::nullopt, true,
                          "Выбранный микрофон недоступен."},
        MicrophoneFailure{"Refused", "usb-1",
                          PlatformError(CaptureErrors::domain, -11800, "Устройство занято."), true,
                          "Устройство занято."},
        MicrophoneFailure{"DoesNotStart", "usb-1", std::nullopt, false,
                          "Не удалось запустить микрофон. Проверьте выбранное устройство."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SoundCheckFixture, AFailedComputerSoundKeepsUnavailableAfterTheCheck) {
    capture->nextMonitorError =
        PlatformError(CaptureErrors::domain, CaptureErrors::failedToStart, "Нет звука.");
    deviceError = PlatformError(CaptureErrors::domain, -11800, "Устройство занято.");
    model->setMicrophoneID("usb-1");
    startAndWaitFor([this] { return settledIdle(); });
    // The reasons are joined with the microphone's first; the computer's carries its own prefix so
    // that the two can be told apart.
    EXPECT_EQ(check->note(), "Устройство занято. Звук компьютера: Нет звука.")
        << "neither source runs: the problems end the check";
    EXPECT_EQ(check->sysState(), "Недоступен");
    EXPECT_EQ(check->micState(), "Недоступен");
    // A stream that fails to start is reported in the note alone; the alert belongs to a refused
    // permission, as in the next test.
    EXPECT_TRUE(alerts->shown.isEmpty());
}

TEST_F(SoundCheckFixture, ARefusedScreenCaptureIsExplained) {
    capture->nextMonitorError =
        PlatformError(CaptureErrors::domain, CaptureErrors::userDeclined, "Отказано.");
    startAndWaitFor([this] { return check->sysState() == "Недоступен" && micStarted(); });
    // Waited for separately, because the word can change before the note is written.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !check->note().isEmpty(); }, 5000));
    EXPECT_EQ(check->note(), "Звук компьютера: Отказано.");
    ASSERT_EQ(alerts->shown.size(), 1);
    EXPECT_EQ(alerts->shown.first().message, "Запись экрана и системного звука недоступна");
    endAndSettle();
    EXPECT_EQ(check->sysState(), "Недоступен");
    EXPECT_EQ(check->micState(), "Ожидание") << "never measured: keeps its last word";
}

TEST_F(SoundCheckFixture, EndingTheCheckWhileTheDisplayPickerIsOpenCancelsIt) {
    model->setAlwaysChooseDisplay(true);
    startAndWaitFor([this] { return picker->presented == 1; });
    // The start is still waiting for a choice at this point, so ending the check has to withdraw
    // the picker as well.
    check->toggle();
    ASSERT_TRUE(QTest::qWaitFor([this] { return settledIdle(); }, 5000));
    EXPECT_EQ(check->sysState(), "—") << "a cancelled choice is no problem";
    EXPECT_EQ(check->note(), "");
    EXPECT_FALSE(picker->active);
}

TEST_F(SoundCheckFixture, TheButtonStartsOnlyWhileTheModelIsIdle) {
    DededadaProbe::setPhase(*model, Phase::recording);
    EXPECT_FALSE(check->canToggle());
    // Put back to idle first, since a check can be started from no other phase.
    DededadaProbe::setPhase(*model, Phase::idle);
    EXPECT_TRUE(check->canToggle());
    startAndWaitFor([this] { return micStarted(); });
    EXPECT_TRUE(check->canToggle()) << "a running check can always be ended";
    endAndSettle();
}

TEST_F(SoundCheckFixture, ClosingTheWindowEndsTheCheckAndReturnsTheModelToIdle) {
    startAndWaitFor([this] { return micStarted() && capture->lastMonitor; });
    check.reset();
    // The check is gone, so settledIdle, which reads it, cannot be used; the model has to finish
    // on its own.
    ASSERT_TRUE(QTest::qWaitFor([this] { return model->phase() == Phase::idle; }, 5000));
    // The session has gone with the check, but its count was kept in the fixture.
    EXPECT_EQ(stops, 1);
}

}  // namespace
