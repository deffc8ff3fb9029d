/*
 * Plays scripted timelines against the two trackers behind meeting detection, with made-up times
 * in place of a running clock. A case is a list of passes, and a pass holds a time, the providers
 * seen and the expected answer. One fresh tracker takes the passes in order, so its state carries
 * over from row to row, and the order and gaps of the rows decide the result. The first half
 * checks when a provider is announced, the second when a recorded meeting counts as over.
 */
#include <gtest/gtest.h>

#include <QList>
#include <vector>

#include "detect/MeetingPresence.h"
#include "support/QtPrinters.h"

namespace {

using Clock = std::chrono::steady_clock;

// Seconds since an arbitrary start; the trackers only use differences.
Clock::time_point at(double seconds) {
    // The added hour keeps a pass at 0 s apart from a default-constructed time point. Rounding
    // goes to the nearest clock tick, where a plain cast would cut 5.9 s short if the double lies
    // just below it.
    return Clock::time_point{} + std::chrono::hours(1) +
           std::chrono::round<Clock::duration>(std::chrono::duration<double>(seconds));
}

// The result becomes part of the test's name, so GoogleTest needs it to be non-empty, unique
// within its instantiation and made of ASCII letters, digits or underscores.
std::string caseName(const char* name) {
    return name;
}

const QSet<QString> none;
const QSet<QString> zoom{"Zoom"};

}  // namespace

// What was seen is a set, but what is announced is a list, so a case also fixes the order of the
// announcements.
struct PresencePass {
    double at;
    QSet<QString> present;
    QStringList announced;
};

struct PresenceCase {
    const char* name;
    std::vector<PresencePass> passes;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PresenceCase.
void PrintTo(const PresenceCase& c, std::ostream* out) {
    *out << c.name;
}

class PresenceTimeline : public ::testing::TestWithParam<PresenceCase> {};

TEST_P(PresenceTimeline, AnnouncesOnTheSecondPassInARow) {
    MeetingPresence presence;
    for (const PresencePass& pass : GetParam().passes) {
        // A failed EXPECT lets the loop go on, so the trace tells which pass went wrong first;
        // later failures may only follow from it.
        SCOPED_TRACE(testing::Message() << "pass at " << pass.at << " s");
        EXPECT_EQ(presence.sample(pass.present, at(pass.at)), pass.announced);
    }
}

// Time away counts from the last pass that saw the provider. Last seen at 10 s, Zoom is 45.1 s
// away at 55.1 and forgotten, so two new sightings announce it again; at 55 it is exactly 45 s
// away and kept, and its return at 56.5 stays silent. A sighting renews the time: seen at 54 and
// 55.5, it is still known at 99.
INSTANTIATE_TEST_SUITE_P(
    Passes, PresenceTimeline,
    ::testing::Values(
        PresenceCase{"secondPassAnnouncesOnce",
                     {{0, zoom, {}}, {1.5, zoom, {"Zoom"}}, {3, zoom, {}}, {4.5, zoom, {}}}},
        PresenceCase{"missedPassRestartsTheCount",
                     {{0, zoom, {}}, {1.5, none, {}}, {3, zoom, {}}, {4.5, zoom, {"Zoom"}}}},
        PresenceCase{"backWithin45SecondsIsNotAnnouncedAgain",
                     {{1.5, zoom, {}},
                      {3, zoom, {"Zoom"}},
                      {4.5, none, {}},
                      {20, none, {}},
                      {40, none, {}},
                      {41.5, zoom, {}},
                      {43, zoom, {}}}},
        PresenceCase{"forgottenJustOver45SecondsAway",
                     {{8.5, zoom, {}},
                      {10, zoom, {"Zoom"}},
                      {11.5, none, {}},
                      {55.1, none, {}},
                      {56.5, zoom, {}},
                      {58, zoom, {"Zoom"}}}},
        PresenceCase{"keptAtExactly45SecondsAway",
                     {{8.5, zoom, {}},
                      {10, zoom, {"Zoom"}},
                      {11.5, none, {}},
                      {55, none, {}},
                      {56.5, zoom, {}},
                      {58, zoom, {}}}},
        PresenceCase{"backBeforeForgettingIsNeverAnnouncedAgain",
                     {{8.5, zoom, {}},
                      {10, zoom, {"Zoom"}},
                      {11.5, none, {}},
                      {54, zoom, {}},
                      {55.5, zoom, {}},
                      {70, none, {}},
                      {99, none, {}},
                      {100.5, zoom, {}},
                      {102, zoom, {}}}},
        PresenceCase{"twoProvidersInAscendingOrder",
                     {{0, {"Zoom", "Google Meet"}, {}},
                      {1.5, {"Zoom", "Google Meet"}, {"Google Meet", "Zoom"}}}},
        PresenceCase{"eachProviderCountsOnItsOwn",
                     {{0, zoom, {}},
                      {1.5, {"Zoom", "Slack"}, {"Zoom"}},
                      {3, {"Slack"}, {"Slack"}},
                      {4.5, {"Slack", "Zoom"}, {}},
                      {6, {"Slack", "Zoom"}, {}}}},
        PresenceCase{"providerAppearingMeanwhileDoesNotKeepAnother",
                     {{0, zoom, {}},
                      {1.5, zoom, {"Zoom"}},
                      {3, {"Slack"}, {}},
                      {50, {"Slack"}, {"Slack"}},
                      {51.5, zoom, {}},
                      {53, zoom, {"Zoom"}}}}),
    [](const auto& info) { return caseName(info.param.name); });

// The defaults describe an ordinary pass, so a row adds the last two values only when it tests
// them.
struct EndPass {
    double at;
    QSet<QString> present;
    bool ended;
    bool reliable = true;
    bool explicitExit = false;
};

struct EndCase {
    const char* name;
    QSet<QString> recorded;  // empty: the recording has no known meeting
    std::vector<EndPass> passes;
};

void PrintTo(const EndCase& c, std::ostream* out) {
    *out << c.name;
}

class EndTimeline : public ::testing::TestWithParam<EndCase> {};

TEST_P(EndTimeline, ReportsTheEndOncePerAbsence) {
    RecordingMeeting meeting;
    // Has to come before the first pass: it names the providers whose absence is measured. With an
    // empty set even a pass with an explicit exit answers false.
    meeting.began(GetParam().recorded);
    for (const EndPass& pass : GetParam().passes) {
        SCOPED_TRACE(testing::Message() << "pass at " << pass.at << " s");
        // The call both answers and moves the tracker on, so it runs exactly once for a pass.
        EXPECT_EQ(meeting.ended(pass.present, at(pass.at), pass.reliable, pass.explicitExit),
                  pass.ended);
    }
}

// The six seconds run from the first reliable pass without the meeting: 0 starts them, 5.9 is too
// early, 6 reports. After a report the tracker stays silent until some provider is seen: Slack at
// 7.5 rearms it, 9 starts a new absence and 15 ends it. An unreliable pass drops the count, so
// after one at 4.5 it starts again at 6 and ends at 12. An explicit exit skips the wait, but only
// on a reliable pass that doesn't see the meeting.
INSTANTIATE_TEST_SUITE_P(
    Passes, EndTimeline,
    ::testing::Values(
        EndCase{"unknownMeetingNeverEnds",
                {},
                {{0, none, false}, {6, none, false}, {60, none, false, true, true}}},
        EndCase{"endsAfterSixSecondsAway",
                zoom,
                {{0, none, false}, {3, none, false}, {5.9, none, false}, {6, none, true}}},
        EndCase{"reportedOnlyOnce", zoom, {{0, none, false}, {6, none, true}, {9, none, false}}},
        EndCase{"anyProviderRearms",
                zoom,
                {{0, none, false},
                 {6, none, true},
                 {7.5, {"Slack"}, false},
                 {9, none, false},
                 {14.9, none, false},
                 {15, none, true}}},
        EndCase{"presenceRestartsTheAbsence",
                zoom,
                {{0, none, false},
                 {4.5, zoom, false},
                 {6, none, false},
                 {11.9, none, false},
                 {12, none, true}}},
        EndCase{"unreliablePassRestartsTheCount",
                zoom,
                {{0, none, false},
                 {3, none, false},
                 {4.5, none, false, false},
                 {6, none, false},
                 {11.9, none, false},
                 {12, none, true}}},
        EndCase{"unreliablePassesNeverEnd",
                zoom,
                {{0, none, false, false}, {10, none, false, false}, {20, none, false, false}}},
        EndCase{"explicitExitEndsAtOnce",
                {"Google Meet"},
                {{0, none, true, true, true}, {1.5, none, false, true, true}}},
        EndCase{"explicitExitIgnoredWhileTheMeetingIsSeen",
                {"Google Meet"},
                {{0, {"Google Meet"}, false, true, true}}},
        EndCase{"explicitExitIgnoredOnAnUnreliablePass",
                {"Google Meet"},
                {{0, none, false, false, true}, {1.5, none, true, true, true}}}),
    [](const auto& info) { return caseName(info.param.name); });

TEST(RecordingMeeting, BeganKeepsTheProvidersAndForgetsAnEarlierEnd) {
    RecordingMeeting meeting;
    EXPECT_TRUE(meeting.providers().isEmpty());
    meeting.began(zoom);
    // The explicit exit reports the end on the very first pass, which leaves the tracker in the
    // reported state that the next began() has to clear.
    EXPECT_TRUE(meeting.ended(none, at(0), true, true));

    meeting.began({"Google Meet"});
    EXPECT_EQ(meeting.providers(), QSet<QString>{"Google Meet"});
    EXPECT_FALSE(meeting.notified());
    EXPECT_FALSE(meeting.missingSince());
    EXPECT_FALSE(meeting.ended(none, at(1), true));
    // Absent since 1 s, so 7 s completes the six seconds. Had the earlier report survived began(),
    // this would stay false.
    EXPECT_TRUE(meeting.ended(none, at(7), true));
}
