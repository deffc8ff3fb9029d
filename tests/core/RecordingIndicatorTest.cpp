#include <gtest/gtest.h>

#include "support/QtPrinters.h"

#include "core/RecordingIndicator.h"
#include "fakes/FakeIndicatorSurface.h"

struct LabelCase {
    qint64 elapsedMs;
    const char* expected;
};

class IndicatorLabel : public ::testing::TestWithParam<LabelCase> {};

TEST_P(IndicatorLabel, FormatsWholeSeconds) {
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    EXPECT_EQ(RecordingIndicator::label(start, start.addMSecs(GetParam().elapsedMs)),
              GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Examples, IndicatorLabel,
                         ::testing::Values(LabelCase{400, "00:00:00"},
                                           LabelCase{3'725'000, "01:02:05"},
                                           LabelCase{3'725'999, "01:02:05"},
                                           LabelCase{360'000'000, "100:00:00"},
                                           LabelCase{-5'000, "00:00:00"}));

TEST(RecordingIndicator, RecordingShowsItemBadgeAndTickingPanel) {
    auto surface = std::make_shared<FakeIndicatorSurface>();
    RecordingIndicator indicator(surface);
    indicator.update(QDateTime::currentDateTimeUtc().addSecs(-61), 42, true);
    EXPECT_TRUE(surface->statusItem);
    EXPECT_EQ(surface->badge, "REC");
    EXPECT_TRUE(surface->panelShown);
    EXPECT_EQ(surface->panelDisplay, 42u);
    EXPECT_EQ(surface->panelText, "00:01:01");
    EXPECT_TRUE(indicator.ticking());
}

TEST(RecordingIndicator, HiddenTimerLeavesItemAndBadgeOnly) {
    auto surface = std::make_shared<FakeIndicatorSurface>();
    RecordingIndicator indicator(surface);
    indicator.update(QDateTime::currentDateTimeUtc(), 1, false);
    EXPECT_TRUE(surface->statusItem);
    EXPECT_EQ(surface->badge, "REC");
    EXPECT_FALSE(surface->panelShown);
    EXPECT_FALSE(indicator.ticking());
}

TEST(RecordingIndicator, EndingRemovesEverythingAndTheNextRecordingAddsOneItem) {
    auto surface = std::make_shared<FakeIndicatorSurface>();
    RecordingIndicator indicator(surface);
    indicator.update(QDateTime::currentDateTimeUtc(), 1, true);
    indicator.update(QDateTime::currentDateTimeUtc(), 1, true);  // a refresh while recording
    indicator.update(std::nullopt, 1, true);
    EXPECT_FALSE(surface->statusItem);
    EXPECT_EQ(surface->badge, "");
    EXPECT_FALSE(surface->panelShown);
    EXPECT_FALSE(indicator.ticking());

    surface->calls.clear();
    indicator.update(QDateTime::currentDateTimeUtc(), 1, true);
    EXPECT_EQ(surface->calls.count("showStatusItem"), 1);
}

TEST(RecordingIndicator, NothingRecordedNeverCreatesAnItem) {
    auto surface = std::make_shared<FakeIndicatorSurface>();
    RecordingIndicator indicator(surface);
    indicator.update(std::nullopt, 0, true);
    EXPECT_EQ(surface->calls, QStringList{"hidePanel"});
}
