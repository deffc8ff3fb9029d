/*
 * Drives a RecordingIndicator against a fake surface and checks what ends up on the status item,
 * the badge, the panel and the tooltip. Test and indicator share the surface: the test sets its
 * list of displays, calls update() with a start time, the recorded display and whether the timer
 * is wanted, then reads the fields the indicator left there. An empty start time ends the
 * recording. A changed list of displays takes effect at the next update(). The fake also logs its
 * calls, so that a test can count them.
 */
#include <gtest/gtest.h>

#include "support/QtPrinters.h"

#include <QTest>

#include "core/RecordingIndicator.h"
#include "fakes/FakeIndicatorSurface.h"

struct LabelCase {
    // Negative when the moment shown lies before the start, as after a clock set back.
    qint64 elapsedMs;
    const char* expected;
};

class IndicatorLabel : public ::testing::TestWithParam<LabelCase> {};

// label() is given both moments, so the real clock plays no part. Part seconds are dropped, not
// rounded: 3'725'999 ms is 3725 whole seconds, and 3600 + 120 + 5 gives 01:02:05. Hours run on
// past two digits (360'000 s is 100:00:00), and a negative time counts as zero.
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

// The panel must never be in the recording: it goes on a display that is not recorded, and
// without one the status item's tooltip carries the time instead.
struct PlacementCase {
    const char* name;
    QList<quint32> displays;  // where the desktop can place the panel, the main one first
    quint32 recorded;
    // Empty when no panel may show, and the tooltip must then carry the time.
    std::optional<quint32> panel;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PlacementCase; a failure then shows the case's name.
void PrintTo(const PlacementCase& each, std::ostream* out) {
    *out << each.name;
}

class IndicatorPlacement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(IndicatorPlacement, PanelBesideTheRecordedDisplayOrTimeInTheToolTip) {
    auto surface = std::make_shared<FakeIndicatorSurface>();
    surface->displays = GetParam().displays;
    RecordingIndicator indicator(surface);
    // A start 61 seconds back puts both a minute and a second in the label. A second may turn
    // before the label is made, hence 00:01:01 or 00:01:02 below.
    indicator.update(QDateTime::currentDateTimeUtc().addSecs(-61), GetParam().recorded, true);
    EXPECT_TRUE(surface->statusItem);
    EXPECT_EQ(surface->badge, "REC");
    EXPECT_TRUE(indicator.ticking());
    const QString shown = GetParam().panel ? surface->panelText : surface->toolTip;
    EXPECT_TRUE(shown.endsWith("00:01:01") || shown.endsWith("00:01:02")) << shown.toStdString();
    EXPECT_EQ(surface->panelShown, GetParam().panel.has_value());
    if (GetParam().panel) {
        EXPECT_EQ(surface->panelDisplay, *GetParam().panel);
        EXPECT_EQ(surface->toolTip, "Vornic Dededada — идёт запись");
    } else {
        EXPECT_TRUE(surface->toolTip.startsWith("Vornic Dededada — идёт запись · 00:01:0"))
            << surface->toolTip.toStdString();
    }
    // Either way the time moves on once a second.
    const QString before = GetParam().panel ? surface->panelText : surface->toolTip;
    // qWaitFor runs the event loop while it waits, which a Qt timer needs in order to fire. The
    // 2500 ms leave room for a one-second tick that comes late.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return (GetParam().panel ? surface->panelText : surface->toolTip) != before; },
        2500));
}

INSTANTIATE_TEST_SUITE_P(Displays, IndicatorPlacement,
                         ::testing::Values(PlacementCase{"mainRecorded", {11, 22}, 11, 22},
                                           PlacementCase{"secondRecorded", {11, 22}, 22, 11},
                                           PlacementCase{"firstNotRecorded", {11, 22, 33}, 22, 11},
                                           PlacementCase{"oneScreen", {11}, 11, std::nullopt},
                                           // Any of them may be the recorded one.
                                           PlacementCase{
                                               "recordedUnknown", {11, 22}, 99, std::nullopt},
                                           // The desktop places windows itself.
                                           PlacementCase{"nowhereToPlace", {}, 11, std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RecordingIndicator, ARefreshMovesTheTimeBetweenToolTipAndPanel) {
    auto surface = std::make_shared<FakeIndicatorSurface>();
    surface->displays = {11};
    RecordingIndicator indicator(surface);
    // The checks for " · 00:00:0" hold up to 00:00:09, so with five seconds already gone the rest
    // of the test has just under five more.
    const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-5);
    indicator.update(start, 11, true);
    EXPECT_FALSE(surface->panelShown);
    EXPECT_TRUE(surface->toolTip.contains(" · 00:00:0"));

    surface->displays = {11, 22};  // a second screen was plugged in
    // Start and recorded display are the same as before, so the move can come only from the new
    // list: 11 is recorded, which leaves 22.
    indicator.update(start, 11, true);
    EXPECT_TRUE(surface->panelShown);
    EXPECT_EQ(surface->panelDisplay, 22u);
    EXPECT_EQ(surface->toolTip, "Vornic Dededada — идёт запись");

    surface->displays = {11};
    indicator.update(start, 11, true);
    EXPECT_FALSE(surface->panelShown);
    EXPECT_TRUE(surface->toolTip.contains(" · 00:00:0"));
}

TEST(RecordingIndicator, HiddenTimerLeavesItemAndBadgeOnly) {
    auto surface = std::make_shared<FakeIndicatorSurface>();
    RecordingIndicator indicator(surface);
    indicator.update(QDateTime::currentDateTimeUtc(), 1, false);
    EXPECT_TRUE(surface->statusItem);
    EXPECT_EQ(surface->badge, "REC");
    EXPECT_FALSE(surface->panelShown);
    EXPECT_EQ(surface->toolTip, "Vornic Dededada — идёт запись");
    EXPECT_FALSE(indicator.ticking());
}

TEST(RecordingIndicator, EndingRemovesEverythingAndTheNextRecordingAddsOneItem) {
    auto surface = std::make_shared<FakeIndicatorSurface>();
    RecordingIndicator indicator(surface);
    indicator.update(QDateTime::currentDateTimeUtc(), 1, true);
    indicator.update(QDateTime::currentDateTimeUtc(), 1, true);  // a refresh while recording
    // The empty start alone ends the recording; the last argument still asks for the timer.
    indicator.update(std::nullopt, 1, true);
    EXPECT_FALSE(surface->statusItem);
    EXPECT_EQ(surface->badge, "");
    EXPECT_FALSE(surface->panelShown);
    EXPECT_FALSE(indicator.ticking());

    // Dropping the log here makes the count below cover the second recording alone.
    surface->calls.clear();
    indicator.update(QDateTime::currentDateTimeUtc(), 1, true);
    EXPECT_EQ(surface->calls.count("showStatusItem"), 1);
}

TEST(RecordingIndicator, NothingRecordedNeverCreatesAnItem) {
    auto surface = std::make_shared<FakeIndicatorSurface>();
    RecordingIndicator indicator(surface);
    indicator.update(std::nullopt, 0, true);
    // The whole log is compared, so a single further call, even one that hides the item, would
    // fail here.
    EXPECT_EQ(surface->calls, QStringList{"hidePanel"});
}
