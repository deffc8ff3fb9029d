/*
 * Asks Lifecycle whether the application may quit and checks three results together: the reply,
 * the alerts shown and how often the update was applied. GuardFixture joins a real Dededada model,
 * built on fake platform parts, to the guard, which also holds a recording alert fake and a
 * scripted updater. The parameterised test sets a phase and an upload flag and asks once. The
 * plain tests ask again after a change of state, make the update throw, or take the model away.
 */
#include <gtest/gtest.h>

#include "support/DededadaProbe.h"
#include "support/QtPrinters.h"

#include "core/Dededada.h"
#include "core/Lifecycle.h"
#include "fakes/FakeAlerts.h"
#include "fakes/FakeAudioDevices.h"
#include "fakes/FakeIndicatorSurface.h"
#include "fakes/MemorySecretStore.h"
#include "fakes/TempSettings.h"
#include "service/RecorderError.h"
#include "support/Await.h"
#include "support/ServiceClient.h"

// The quit guard: asked on every attempt to quit, with the model in each of its states.

namespace {

class ScriptedUpdater : public UpdateApplier {
public:
    // The count goes up before the throw, so it tells of attempts, failed ones included. With no
    // failure set the call simply succeeds.
    void applyAtExit() override {
        ++applied;
        if (failure) {
            throw RecorderError(*failure);
        }
    }

    int applied = 0;
    std::optional<QString> failure;
};

// Member order matters: lifecycle is initialised from alerts and updater, so both must be declared
// above it. Destruction runs in reverse, so the guard goes before the model, and the model before
// the store whose settings it was given.
struct GuardFixture {
    TempSettings store;
    std::shared_ptr<FakeAlerts> alerts = std::make_shared<FakeAlerts>();
    std::shared_ptr<ScriptedUpdater> updater = std::make_shared<ScriptedUpdater>();
    std::unique_ptr<Dededada> model;
    Lifecycle lifecycle{alerts, updater};

    GuardFixture() {
        Platform platform;
        platform.audioDevices = std::make_shared<FakeAudioDevices>();
        platform.indicatorSurface = std::make_shared<FakeIndicatorSurface>();
        platform.secretStore = std::make_shared<MemorySecretStore>();
        model = std::make_unique<Dededada>(
            platform, *store.settings,
            test::serviceClient(QStringLiteral("https://service.test"), platform, *store.settings));
        // The guard gets a plain pointer while the fixture keeps ownership, which lets a test
        // destroy the model under the guard.
        lifecycle.setRecorder(model.get());
    }

    Lifecycle::TerminateReply ask() { return test::await(lifecycle.applicationShouldTerminate()); }
};

struct QuitCase {
    Phase phase;
    bool uploading;
    bool quits;
    const char* alert;  // "" for none
};

// The cases must use these two constants and not repeat their text, because the check of the
// informative text compares pointers with recordingAlert, not characters.
const char* const recordingAlert = "Сначала завершите запись";
const char* const uploadAlert = "Идёт загрузка записи";

}  // namespace

class QuitGuard : public ::testing::TestWithParam<QuitCase> {};

TEST_P(QuitGuard, RefusesWhileARecordingOrAnUploadRunsAndAppliesTheUpdateOtherwise) {
    const QuitCase& c = GetParam();
    GuardFixture fixture;
    // Phase and upload flag are set independently, so a case can combine them and show which alert
    // wins.
    DededadaProbe::setPhase(*fixture.model, c.phase);
    fixture.model->setUploading(c.uploading);

    const auto reply = fixture.ask();
    EXPECT_EQ(reply == Lifecycle::TerminateReply::terminateNow, c.quits);
    EXPECT_EQ(fixture.updater->applied, c.quits ? 1 : 0) << "the update is applied only on quit";
    // An empty text means that silence is expected. The early return is needed because there is no
    // first alert to look at below.
    if (QString::fromUtf8(c.alert).isEmpty()) {
        EXPECT_TRUE(fixture.alerts->shown.isEmpty());
        return;
    }
    // ASSERT stops here when the list is empty, before first() reads from it. The exact count also
    // shows that recording and uploading together give one alert, not two.
    ASSERT_EQ(fixture.alerts->shown.size(), 1);
    const Alert& alert = fixture.alerts->shown.first();
    EXPECT_EQ(alert.message, QString::fromUtf8(c.alert));
    EXPECT_EQ(alert.informative, c.alert == recordingAlert
                                     ? "Дождитесь сохранения MP4 перед выходом."
                                     : "Дождитесь окончания передачи и выйдите снова.");
    EXPECT_EQ(alert.buttons, QStringList{"ОК"}) << "the single default button, in Cyrillic";
}

// For example, recording with an upload running expects a refusal, no applied update and the
// single alert about the recording. Idle with the same upload expects the alert about the upload
// instead.
INSTANTIATE_TEST_SUITE_P(Phases, QuitGuard,
                         ::testing::Values(QuitCase{Phase::idle, false, true, ""},
                                           QuitCase{Phase::preview, false, true, ""},
                                           QuitCase{Phase::login, false, true, ""},
                                           QuitCase{Phase::logout, false, true, ""},
                                           QuitCase{Phase::restoring, false, true, ""},
                                           QuitCase{Phase::updating, false, true, ""},
                                           QuitCase{Phase::starting, false, false, recordingAlert},
                                           QuitCase{Phase::recording, false, false, recordingAlert},
                                           QuitCase{Phase::stopping, false, false, recordingAlert},
                                           QuitCase{Phase::idle, true, false, uploadAlert},
                                           // A recording takes precedence over an upload.
                                           QuitCase{Phase::recording, true, false, recordingAlert},
                                           QuitCase{Phase::stopping, true, false, recordingAlert}));

TEST(QuitGuard, AsksAgainOnEveryAttempt) {
    GuardFixture fixture;
    fixture.model->setUploading(true);
    EXPECT_EQ(fixture.ask(), Lifecycle::TerminateReply::terminateCancel);
    fixture.model->setUploading(false);
    EXPECT_EQ(fixture.ask(), Lifecycle::TerminateReply::terminateNow);
    // One alert after two attempts: the refusal showed it, and the allowed quit added none.
    EXPECT_EQ(fixture.alerts->shown.size(), 1);
}

TEST(QuitGuard, AFailedUpdateIsShownAndTheApplicationStillQuits) {
    GuardFixture fixture;
    // This text travels in the exception the updater throws and must come out unchanged as the
    // alert's informative part, while the reply stays terminateNow.
    fixture.updater->failure = QStringLiteral("Нет места для новой версии.");
    EXPECT_EQ(fixture.ask(), Lifecycle::TerminateReply::terminateNow);
    ASSERT_EQ(fixture.alerts->shown.size(), 1);
    EXPECT_EQ(fixture.alerts->shown[0].message, "Обновление сорвалось");
    EXPECT_EQ(fixture.alerts->shown[0].informative, "Нет места для новой версии.");
}

TEST(QuitGuard, WithoutTheModelYetQuittingIsAllowedAndTheUpdateApplied) {
    GuardFixture fixture;
    fixture.lifecycle.setRecorder(nullptr);
    EXPECT_EQ(fixture.ask(), Lifecycle::TerminateReply::terminateNow);
    EXPECT_EQ(fixture.updater->applied, 1);
    // A model that is gone counts as absent: the reference is weak.
    fixture.lifecycle.setRecorder(fixture.model.get());
    // A recording model would refuse the quit, so terminateNow after the reset proves that its
    // last phase no longer counts.
    DededadaProbe::setPhase(*fixture.model, Phase::recording);
    fixture.model.reset();
    EXPECT_EQ(fixture.ask(), Lifecycle::TerminateReply::terminateNow);
}
