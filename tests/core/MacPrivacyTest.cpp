/*
 * Checks which buttons the microphone and screen permission alerts offer, and what follows from
 * each press, on desktops with and without the matching settings pane. PrivacyFixture puts fakes
 * for the workspace, the alerts and the privacy state into a Platform. A test first queues the
 * index of the button to press, then awaits the MacPrivacy call, and last reads back from the
 * fakes the alert shown and the panes opened.
 */
#include <gtest/gtest.h>

#include "support/QtPrinters.h"

#include "core/MacPrivacy.h"
#include "fakes/FakeAlerts.h"
#include "fakes/FakeWorkspace.h"
#include "support/Await.h"

// The permission alerts offer to open the system settings only where the desktop has a pane.

namespace {

struct PrivacyFixture {
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    std::shared_ptr<FakeAlerts> alerts = std::make_shared<FakeAlerts>();
    std::shared_ptr<FakePrivacy> privacy = std::make_shared<FakePrivacy>();
    Platform platform;

    PrivacyFixture() {
        platform.workspace = workspace;
        platform.alerts = alerts;
        platform.privacy = privacy;
        // Each test starts from denied microphone access, the state in which the microphone cases
        // expect their alert.
        privacy->access = MicrophoneAccess::Denied;
    }
};

// pressed and escape are both positions in buttons, so they must change whenever a button is added
// or left out. A pressed value of -1 matches no button and stands for an alert closed without a
// choice.
struct MicrophoneAlertCase {
    const char* name;
    bool settings;  // the desktop has a microphone pane
    bool preview;
    int pressed;
    QStringList buttons;
    int escape;
    MacPrivacy::MicrophoneChoice choice;
    bool opened;
};

// GoogleTest finds this overload through the type's namespace and prints the case name in failures
// instead of the raw bytes of the struct.
void PrintTo(const MicrophoneAlertCase& each, std::ostream* out) {
    *out << each.name;
}

class MicrophoneAlert : public ::testing::TestWithParam<MicrophoneAlertCase> {};

// The preview flag picks the wording of the middle choice: checkWithout for a preview,
// recordWithout for a recording.
const QString openMic = QStringLiteral("Открыть настройки микрофона");
const QString recordWithout = QStringLiteral("Записать без микрофона");
const QString checkWithout = QStringLiteral("Проверить без микрофона");
const QString cancel = QStringLiteral("Отмена");

}  // namespace

TEST_P(MicrophoneAlert, ButtonsAndChoiceFollowTheSettingsPane) {
    const MicrophoneAlertCase& each = GetParam();
    PrivacyFixture fixture;
    // Panes are present unless listed here, so only the cases without one need to change the
    // workspace.
    if (!each.settings) {
        fixture.workspace->withoutSettings = {SettingsPane::microphone};
    }
    // The answer has to be queued before the call, which waits for the alert's result before it
    // returns a choice.
    fixture.alerts->answers = {each.pressed};
    EXPECT_EQ(test::await(MacPrivacy::microphone(fixture.platform, each.preview)), each.choice);
    ASSERT_EQ(fixture.alerts->shown.size(), 1);
    EXPECT_EQ(fixture.alerts->shown[0].message, "Vornic Dededada нужен доступ к микрофону");
    EXPECT_EQ(fixture.alerts->shown[0].buttons, each.buttons);
    EXPECT_EQ(fixture.alerts->shown[0].escapeButton, each.escape);
    // Comparing the whole list also shows that no other pane was opened and that none was opened
    // twice.
    EXPECT_EQ(fixture.workspace->settingsOpened,
              each.opened ? QList{SettingsPane::microphone} : QList<SettingsPane>());
    EXPECT_TRUE(fixture.workspace->opened.isEmpty());
}

using Choice = MacPrivacy::MicrophoneChoice;
// Without the pane the first button disappears and the rest move up by one. Index 1 means skip in
// the recordWithout case but cancel in noPaneCancel, where skip sits at 0 and the escape button at
// 1 instead of 2. A press therefore has to be read against the buttons actually shown. Opening the
// settings also counts as cancel, so the recording does not go on behind them.
INSTANTIATE_TEST_SUITE_P(
    Panes, MicrophoneAlert,
    ::testing::Values(
        MicrophoneAlertCase{"openSettings",
                            true,
                            false,
                            0,
                            {openMic, recordWithout, cancel},
                            2,
                            Choice::cancel,
                            true},
        MicrophoneAlertCase{"recordWithout",
                            true,
                            false,
                            1,
                            {openMic, recordWithout, cancel},
                            2,
                            Choice::skip,
                            false},
        MicrophoneAlertCase{
            "cancel", true, true, 2, {openMic, checkWithout, cancel}, 2, Choice::cancel, false},
        MicrophoneAlertCase{"noPaneRecordWithout",
                            false,
                            false,
                            0,
                            {recordWithout, cancel},
                            1,
                            Choice::skip,
                            false},
        MicrophoneAlertCase{
            "noPaneCheckWithout", false, true, 0, {checkWithout, cancel}, 1, Choice::skip, false},
        MicrophoneAlertCase{
            "noPaneCancel", false, false, 1, {recordWithout, cancel}, 1, Choice::cancel, false},
        MicrophoneAlertCase{
            "noPaneClosed", false, false, -1, {recordWithout, cancel}, 1, Choice::cancel, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScreenAlert, OffersTheSettingsOnlyWhereThereIsAPane) {
    struct Case {
        bool settings;
        int pressed;
        QStringList buttons;
        bool opened;
    };
    const QString openScreen = QStringLiteral("Открыть настройки записи экрана");
    const QString close = QStringLiteral("Закрыть");
    const QList<Case> cases = {
        {true, 0, {openScreen, close}, true},
        {true, 1, {openScreen, close}, false},
        {false, 0, {close}, false},
    };
    // A new fixture in each round keeps the counts of alerts and activations to that case alone. A
    // failed ASSERT leaves the whole test, so the cases after it don't run.
    for (const Case& each : cases) {
        // Adds the pane flag and the pressed index to any failure, since the loop gives the cases
        // no names of their own.
        SCOPED_TRACE(testing::Message() << each.settings << " " << each.pressed);
        PrivacyFixture fixture;
        if (!each.settings) {
            fixture.workspace->withoutSettings = {SettingsPane::screenCapture};
        }
        fixture.alerts->answers = {each.pressed};
        test::await(MacPrivacy::screenDenied(fixture.platform));
        ASSERT_EQ(fixture.alerts->shown.size(), 1);
        EXPECT_EQ(fixture.alerts->shown[0].message, "Запись экрана и системного звука недоступна");
        EXPECT_EQ(fixture.alerts->shown[0].buttons, each.buttons);
        EXPECT_EQ(fixture.workspace->settingsOpened,
                  each.opened ? QList{SettingsPane::screenCapture} : QList<SettingsPane>());
        // The application is brought forward once in every case, whichever button is pressed and
        // even where there is no pane to open.
        EXPECT_EQ(fixture.workspace->activations, 1);
    }
}
