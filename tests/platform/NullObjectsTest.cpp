#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <functional>

#include "core/DisplayConsent.h"
#include "fakes/FakeWorkspace.h"
#include "platform/base/PlatformError.h"
#include "platform/null/NullAlerts.h"
#include "platform/null/NullObjects.h"
#include "platform/null/NullRecordingRepair.h"
#include "support/Await.h"
#include "support/QtPrinters.h"

// The stand-ins for what a desktop lacks: every absent piece is filled, and each says "nothing
// here" in a way its caller cannot take for a success.

namespace {

struct Piece {
    const char* name;
    std::function<bool(const Platform&)> present;
};

void PrintTo(const Piece& piece, std::ostream* out) {
    *out << piece.name;
}

const Piece platformPieces[] = {
    {"audioDevices", [](const Platform& p) { return bool(p.audioDevices); }},
    {"workspace", [](const Platform& p) { return bool(p.workspace); }},
    {"displayPicker", [](const Platform& p) { return bool(p.displayPicker); }},
    {"alerts", [](const Platform& p) { return bool(p.alerts); }},
    {"recordingRepair", [](const Platform& p) { return bool(p.recordingRepair); }},
    {"microphoneSession",
     [](const Platform& p) { return p.microphoneSession && p.microphoneSession(); }},
    {"accessibilitySwitch", [](const Platform& p) { return bool(p.accessibilitySwitch); }},
    {"loginStart", [](const Platform& p) { return bool(p.loginStart); }},
    {"notifications", [](const Platform& p) { return bool(p.notifications); }},
    {"diskSpace", [](const Platform& p) { return bool(p.diskSpace); }},
    {"sleepWatch", [](const Platform& p) { return bool(p.sleepWatch); }},
    {"connectivity", [](const Platform& p) { return bool(p.connectivity); }},
};

class AbsentPlatformPiece : public ::testing::TestWithParam<Piece> {};

}  // namespace

TEST_P(AbsentPlatformPiece, IsFilledWithItsNullObject) {
    EXPECT_TRUE(GetParam().present(withNullObjects(Platform{})));
}

INSTANTIATE_TEST_SUITE_P(Pieces, AbsentPlatformPiece, ::testing::ValuesIn(platformPieces),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NullObjects, APresentPieceIsKept) {
    Platform platform;
    auto workspace = std::make_shared<FakeWorkspace>();
    platform.workspace = workspace;
    EXPECT_EQ(withNullObjects(platform).workspace, workspace);
}

TEST(NullObjects, EveryAbsentSignalSourceIsFilled) {
    const SignalSources sources = withNullObjects(SignalSources{});
    for (bool present :
         {bool(sources.audioProcesses), bool(sources.runningApplications), bool(sources.windowList),
          bool(sources.accessibility), bool(sources.browserTabs)}) {
        EXPECT_TRUE(present);
    }
}

struct AlertCase {
    const char* name;
    QStringList buttons;
    int escapeButton;
};

void PrintTo(const AlertCase& c, std::ostream* out) {
    *out << c.name;
}

class NullAlertAnswer : public ::testing::TestWithParam<AlertCase> {};

// Nobody is there to agree: the answer is the one Escape gives, never the first button.
TEST_P(NullAlertAnswer, IsTheEscapeButton) {
    NullAlerts alerts;
    Alert alert{"?", "", GetParam().buttons, GetParam().escapeButton};
    EXPECT_EQ(test::await(alerts.run(alert)), GetParam().escapeButton);
}

INSTANTIATE_TEST_SUITE_P(
    Alerts, NullAlertAnswer,
    ::testing::Values(AlertCase{"cancelLast", {"Обновить", "Позже"}, 1},
                      AlertCase{"cancelInTheMiddle", {"Открыть", "Отмена", "Записать"}, 1},
                      AlertCase{"noEscape", {"ОК"}, -1}),
    [](const auto& info) { return std::string(info.param.name); });

// Asking a desktop without a chooser for a display ends in an error, not in a wait forever.
TEST(NullObjects, AConsentWithoutAPickerFailsAtOnce) {
    DisplayConsent consent(nullptr);
    try {
        test::await(consent.choose(), std::chrono::seconds(10));
        FAIL() << "a display was chosen without a chooser";
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.domain(), CaptureErrors::domain);
        EXPECT_EQ(error.code(), CaptureErrors::failedToStart);
    }
}

// Without a way to read a recording, a file that holds bytes is kept as it stands and an empty
// one is not; a rewrite is never claimed.
TEST(NullObjects, RecordingRepairKeepsWhatHoldsBytesAndNeverRewrites) {
    QTemporaryDir folder;
    const QString empty = folder.filePath("empty.mp4");
    const QString written = folder.filePath("written.mp4");
    QFile(empty).open(QIODevice::WriteOnly);
    QFile file(written);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("ftyp");
    file.close();

    NullRecordingRepair repair;
    EXPECT_FALSE(repair.holdsMedia(empty));
    EXPECT_FALSE(repair.holdsMedia(folder.filePath("missing.mp4")));
    EXPECT_TRUE(repair.holdsMedia(written));
    EXPECT_THROW(test::await(repair.repair(written)), PlatformError);
    QFile after(written);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), "ftyp");
}
