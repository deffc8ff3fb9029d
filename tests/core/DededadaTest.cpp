#include <gtest/gtest.h>

#include "support/QtPrinters.h"

#include <QSignalSpy>
#include <QTest>

#include "core/Dededada.h"
#include "core/Phase.h"
#include "fakes/FakeAudioDevices.h"
#include "fakes/FakeIndicatorSurface.h"
#include "fakes/MemorySecretStore.h"
#include "fakes/TempSettings.h"
#include "platform/base/SettingsKeys.h"
#include "service/API.h"
#include "service/CookieJar.h"
#include "service/RecorderError.h"
#include "service/SessionVault.h"
#include "support/DededadaProbe.h"
#include "support/ServiceClient.h"

namespace {

// Keeps its own shared pointers to the fakes, so a test can change or inspect them after the model
// has received them through Platform. The settings live here as well and are lent to the model by
// reference, so the fixture has to be declared before the model and outlive it.
struct ModelFixture {
    TempSettings store;
    std::shared_ptr<FakeAudioDevices> audio = std::make_shared<FakeAudioDevices>();
    std::shared_ptr<FakeIndicatorSurface> surface = std::make_shared<FakeIndicatorSurface>();
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();

    std::unique_ptr<Dededada> make() {
        Platform platform;
        platform.audioDevices = audio;
        platform.indicatorSurface = surface;
        platform.secretStore = secrets;
        std::unique_ptr<API> client = test::serviceClient(origin, platform, *store.settings);
        // The raw pointer is taken before the client is moved into the model, because the
        // unique_ptr is empty afterwards. It is valid only while that model lives.
        api = client.get();
        return std::make_unique<Dededada>(platform, *store.settings, std::move(client));
    }

    API* api = nullptr;  // the last model's own client

    const QString origin = QStringLiteral("https://service.test");
};

QNetworkCookie sessionCookie() {
    QNetworkCookie cookie("SESSION", "s3cr3t");
    // Domain and path match the host of the fixture's origin.
    cookie.setDomain(QStringLiteral("service.test"));
    cookie.setPath(QStringLiteral("/"));
    return cookie;
}

}  // namespace

TEST(Dededada, FreshInstallationStartsWithDefaults) {
    ModelFixture fixture;
    auto model = fixture.make();
    EXPECT_EQ(model->phase(), Phase::idle);
    EXPECT_EQ(model->owner(), "");
    EXPECT_EQ(model->message(), "");
    EXPECT_FALSE(model->quota());
    EXPECT_FALSE(model->started());
    EXPECT_TRUE(model->systemAudio());
    EXPECT_TRUE(model->microphone());
    EXPECT_EQ(model->microphoneID(), "");
    EXPECT_FALSE(model->alwaysChooseDisplay());
    EXPECT_EQ(model->selected(), 0u);
    EXPECT_TRUE(model->folder().endsWith("/Vornic Dededada"));
    EXPECT_TRUE(fixture.surface->calls.isEmpty()) << "construction must not touch the desktop";
    // Constructing the settings and the model only reads: the file first appears when a choice is
    // written.
    EXPECT_FALSE(QFile::exists(fixture.store.path)) << "construction must not write settings";
}

TEST(Dededada, ConstructionReadsTheStoredChoices) {
    ModelFixture fixture;
    fixture.store.settings->set("micID", "usb-mic");
    // The file stores mutes while the model exposes what is recorded, so the flags are inverted:
    // muteSystem true reads back as systemAudio() false, and muteMic false as microphone() true.
    fixture.store.settings->set("muteSystem", true);
    fixture.store.settings->set("muteMic", false);
    fixture.store.settings->set("alwaysChooseDisplay", true);
    auto model = fixture.make();
    EXPECT_EQ(model->microphoneID(), "usb-mic");
    EXPECT_FALSE(model->systemAudio());
    EXPECT_TRUE(model->microphone());
    EXPECT_TRUE(model->alwaysChooseDisplay());
}

TEST(Dededada, ChoicesArePersistedOnEveryWrite) {
    ModelFixture fixture;
    auto model = fixture.make();
    model->setSystemAudio(false);
    model->setMicrophone(false);
    model->setMicrophoneID("usb-mic");
    model->setAlwaysChooseDisplay(true);

    // A second settings object reads what was really written, not values held in memory by the
    // first one.
    auto next = fixture.store.reopened();
    EXPECT_EQ(next->object("muteSystem"), QJsonValue(true));
    EXPECT_EQ(next->object("muteMic"), QJsonValue(true));
    EXPECT_EQ(next->object("micID"), QJsonValue("usb-mic"));
    EXPECT_EQ(next->object("alwaysChooseDisplay"), QJsonValue(true));

    // Turning sound back on has to store an explicit false over the earlier true, otherwise the
    // next start would still read it as muted.
    model->setSystemAudio(true);
    EXPECT_EQ(fixture.store.reopened()->object("muteSystem"), QJsonValue(false));
}

TEST(Dededada, ChangesAreAnnouncedOnlyWhenTheValueChanges) {
    ModelFixture fixture;
    auto model = fixture.make();
    QSignalSpy owner(model.get(), &Dededada::ownerChanged);
    QSignalSpy pending(model.get(), &Dededada::pendingChanged);
    model->setOwner("9f1c");
    model->setOwner("9f1c");
    // One real change per spy: the repeated owner adds no second signal, and pending moves once,
    // to 2.
    model->setPending(2);
    EXPECT_EQ(owner.count(), 1);
    EXPECT_EQ(pending.count(), 1);
    // Reading by name goes through the meta-object, so this also covers the Q_PROPERTY declaration
    // that bindings depend on.
    EXPECT_EQ(model->property("owner").toString(), "9f1c");
}

// One step between two phases and whether the desktop indicator has to be touched by it.
struct PhaseCase {
    Phase from;
    Phase to;
    bool refreshes;
};

class PhaseIndicator : public ::testing::TestWithParam<PhaseCase> {};

// The expected rule is that the indicator is refreshed when exactly one end of the step is
// recording. Starting to recording and recording to stopping qualify; idle to login does not, nor
// does recording to recording.
TEST_P(PhaseIndicator, RefreshesExactlyWhenCrossingRecording) {
    ModelFixture fixture;
    auto model = fixture.make();
    model->setStarted(QDateTime::currentDateTimeUtc());
    DededadaProbe::setPhase(*model, GetParam().from);
    // Reaching the first phase may itself touch the surface. Its visibility is remembered and the
    // call log emptied, so only the second step is judged.
    const bool shownBefore = fixture.surface->statusItem;
    fixture.surface->calls.clear();

    DededadaProbe::setPhase(*model, GetParam().to);
    EXPECT_EQ(!fixture.surface->calls.isEmpty(), GetParam().refreshes);
    if (GetParam().refreshes) {
        // A refresh has to flip the status item, not merely repeat the call: hidden becomes shown
        // on entering recording, shown becomes hidden on leaving it.
        EXPECT_NE(fixture.surface->statusItem, shownBefore);
    }
}

INSTANTIATE_TEST_SUITE_P(Transitions, PhaseIndicator,
                         ::testing::Values(PhaseCase{Phase::starting, Phase::recording, true},
                                           PhaseCase{Phase::recording, Phase::stopping, true},
                                           PhaseCase{Phase::idle, Phase::login, false},
                                           PhaseCase{Phase::stopping, Phase::idle, false},
                                           PhaseCase{Phase::recording, Phase::recording, false}));

// Outsiders hold "preview" or "updating" only while the model is idle, and "idle" comes back when
// the lease ends, however it ends, unless the model has moved on meanwhile.
TEST(Dededada, APhaseLeaseIsGivenOnlyWhenIdleAndPutsIdleBack) {
    ModelFixture fixture;
    auto model = fixture.make();
    {
        // The inner block lets the lease end through its destructor; the explicit release() is
        // covered further down.
        PhaseLease preview = model->enter(Phase::preview);
        ASSERT_TRUE(preview);
        EXPECT_EQ(model->phase(), Phase::preview);
        EXPECT_FALSE(model->enter(Phase::updating)) << "busy: no second lease";
        EXPECT_EQ(model->phase(), Phase::preview);
        // After the move only the new object holds the lease. Both are destroyed at the closing
        // brace, and idle must come back once, from the one that still holds it.
        PhaseLease moved = std::move(preview);
        EXPECT_FALSE(preview);
        EXPECT_EQ(model->phase(), Phase::preview) << "a move hands the lease on";
    }
    EXPECT_EQ(model->phase(), Phase::idle);

    PhaseLease updating = model->enter(Phase::updating);
    ASSERT_TRUE(updating);
    DededadaProbe::setPhase(*model, Phase::starting);  // the model moved on by itself
    // The phase is no longer the one the lease set, so releasing must leave it alone. Writing idle
    // here would cancel a recording that is just starting.
    updating.release();
    EXPECT_EQ(model->phase(), Phase::starting);

    DededadaProbe::setPhase(*model, Phase::idle);
    PhaseLease outlived = model->enter(Phase::preview);
    // The lease is deliberately kept longer than its model, so release() has to notice that the
    // model is gone.
    model.reset();
    outlived.release();  // the model is gone: nothing to put back, and no crash
}

TEST(Dededada, IndicatorFollowsTheTimerSetting) {
    ModelFixture fixture;
    fixture.store.settings->set("showRecordingTimer", false);
    auto model = fixture.make();
    // With displays 7 and 8 and display 7 being recorded, the timer panel can only go to 8.
    fixture.surface->displays = {7, 8};
    model->setSelected(7);
    DededadaProbe::setPhase(*model, Phase::recording);
    model->setStarted(QDateTime::currentDateTimeUtc());
    EXPECT_TRUE(fixture.surface->statusItem);
    EXPECT_EQ(fixture.surface->badge, "REC");
    EXPECT_FALSE(fixture.surface->panelShown);

    fixture.store.settings->set("showRecordingTimer", "false");  // text counts as absent
    // The setting was changed behind the model's back, so the indicator is asked to read it again.
    // The string is not a boolean, the default applies, and the panel appears.
    model->refreshIndicator();
    EXPECT_TRUE(fixture.surface->panelShown);
    EXPECT_EQ(fixture.surface->panelDisplay, 8u);  // never on the recorded display
}

TEST(Dededada, DevicesDropAMicrophoneThatIsGone) {
    ModelFixture fixture;
    fixture.store.settings->set("micID", "gone-mic");
    fixture.audio->devices = {{"usb-mic", "USB Microphone"}, {"built-in", "Built-in"}};
    auto model = fixture.make();
    QSignalSpy spy(model.get(), &Dededada::microphonesChanged);

    // The saved id is missing from the list, so the choice falls back to the empty id, which is
    // also what a fresh installation has. The fallback is written to the settings too, or the next
    // start would bring the missing device back.
    model->devices();
    EXPECT_EQ(model->microphones(), fixture.audio->devices);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(model->microphoneID(), "");
    EXPECT_EQ(fixture.store.reopened()->object("micID"), QJsonValue(""));
}

TEST(Dededada, DevicesKeepAMicrophoneThatIsPresent) {
    ModelFixture fixture;
    fixture.store.settings->set("micID", "usb-mic");
    fixture.audio->devices = {{"usb-mic", "USB Microphone"}};
    auto model = fixture.make();
    model->devices();
    EXPECT_EQ(model->microphoneID(), "usb-mic");
}

// The list follows the sound server's notifications; before its first answer the saved choice
// is not judged against a list that is not known yet.
TEST(Dededada, DevicesFollowTheSoundServer) {
    ModelFixture fixture;
    fixture.store.settings->set("micID", "usb-mic");
    // The device list is still empty here. Without the answered flag, the model would take the
    // saved microphone for unplugged and forget it.
    fixture.audio->answered = false;
    auto model = fixture.make();

    emit fixture.audio->changed();
    EXPECT_EQ(model->microphoneID(), "usb-mic");

    fixture.audio->answered = true;
    fixture.audio->devices = {{"usb-mic", "USB Microphone"}, {"built-in", "Built-in"}};
    emit fixture.audio->changed();
    EXPECT_EQ(model->microphones(), fixture.audio->devices);
    EXPECT_EQ(model->microphoneID(), "usb-mic");

    // Now the server has answered and the device is really missing, so the same notification does
    // clear the choice.
    fixture.audio->devices = {{"built-in", "Built-in"}};
    emit fixture.audio->changed();
    EXPECT_EQ(model->microphones(), fixture.audio->devices);
    EXPECT_EQ(model->microphoneID(), "");
}

// An error as an exception_ptr, since the reporter receives whatever was thrown, together with the
// message expected and whether the session ends.
struct ReportCase {
    const char* name;
    std::exception_ptr error;
    bool signsOut;
    QString message;
};

class Reporter : public ::testing::TestWithParam<ReportCase> {};

TEST_P(Reporter, SignsOutOnlyOn401AndShowsTheDescription) {
    ModelFixture fixture;
    auto model = fixture.make();
    // Each piece of session state gets a value first, so that signing out has something to clear
    // and any other error has something to lose.
    model->setOwner("9f1c");
    model->setAccount("Анна");
    model->setQuota(Quota{"Pro", 1000, 2000});
    model->setPending(3);
    fixture.api->cookies().insertCookie(sessionCookie());
    fixture.secrets->items.insert({SessionVault::service, fixture.origin}, "record");

    DededadaProbe::report(*model, GetParam().error);
    EXPECT_EQ(fixture.api->cookies().all().isEmpty(), GetParam().signsOut);
    if (GetParam().signsOut) {
        // The stored record is removed in the background.
        EXPECT_TRUE(QTest::qWaitFor([&] { return fixture.secrets->items.isEmpty(); }, 5000));
    } else {
        QCoreApplication::processEvents();  // a removal started by mistake would run now
        EXPECT_FALSE(fixture.secrets->items.isEmpty());
    }
    // The text is shown in both outcomes: signing out must not wipe the reason for it.
    EXPECT_EQ(model->message(), GetParam().message);
    EXPECT_EQ(model->owner().isEmpty(), GetParam().signsOut);
    EXPECT_EQ(model->account().isEmpty(), GetParam().signsOut);
    EXPECT_EQ(!model->quota().has_value(), GetParam().signsOut);
    EXPECT_EQ(model->pending(), GetParam().signsOut ? 0 : 3);
}

// Only status 401 signs out. A 500, an error without a status and an exception of a foreign type
// keep the account, and for the last one the text comes from what().
INSTANTIATE_TEST_SUITE_P(
    Errors, Reporter,
    ::testing::Values(
        ReportCase{
            "status401",
            std::make_exception_ptr(RecorderError("Сессия завершилась. Войдите снова.", 401)), true,
            "Сессия завершилась. Войдите снова."},
        ReportCase{"status500",
                   std::make_exception_ptr(RecorderError("Сервис вернул HTTP 500.", 500)), false,
                   "Сервис вернул HTTP 500."},
        ReportCase{"noStatus", std::make_exception_ptr(RecorderError("Не удалось.")), false,
                   "Не удалось."},
        ReportCase{"foreign", std::make_exception_ptr(std::runtime_error("disk full")), false,
                   "disk full"}),
    [](const auto& info) { return std::string(info.param.name); });
