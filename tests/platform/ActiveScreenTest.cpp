#include <gtest/gtest.h>

#include "platform/linux/desktop/ActiveScreen.h"

// Which of several screens holds the active window.

namespace {

struct HoldingCase {
    const char* name;
    QRect frame;
    std::optional<qsizetype> screen;
};

void PrintTo(const HoldingCase& given, std::ostream* out) {
    *out << given.name;
}

// A laptop panel at the left and a larger monitor beside it, its top 200 pixels lower.
const QList<QRect> desk{QRect(0, 0, 1920, 1080), QRect(1920, 200, 2560, 1440)};

class ActiveScreenHolding : public ::testing::TestWithParam<HoldingCase> {};

}  // namespace

TEST_P(ActiveScreenHolding, IsTheScreenUnderTheWindow) {
    EXPECT_EQ(ActiveScreen::holding(GetParam().frame, desk), GetParam().screen);
}

INSTANTIATE_TEST_SUITE_P(
    Desk, ActiveScreenHolding,
    ::testing::Values(
        HoldingCase{"OnTheFirst", QRect(100, 100, 800, 600), 0},
        HoldingCase{"OnTheSecond", QRect(2500, 400, 800, 600), 1},
        // Mostly on the second: its centre decides.
        HoldingCase{"AcrossTheSeam", QRect(1700, 300, 800, 600), 1},
        // Its centre is above the lower monitor, in no screen: the larger overlap decides.
        HoldingCase{"CentreInTheGapAboveTheMonitor", QRect(1800, 0, 1000, 300), 1},
        HoldingCase{"OffEveryScreen", QRect(-900, -900, 300, 300), std::nullopt}),
    [](const ::testing::TestParamInfo<HoldingCase>& given) {
        return std::string(given.param.name);
    });

TEST(ActiveScreenHoldingNone, WithoutScreensThereIsNone) {
    EXPECT_EQ(ActiveScreen::holding(QRect(0, 0, 10, 10), {}), std::nullopt);
}
