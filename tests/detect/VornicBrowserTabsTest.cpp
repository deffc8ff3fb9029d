/*
 * Runs ScriptedBrowserTabs over windows scripted through FakeScriptingBridge and checks the
 * entries returned, the status written and which windows were asked. The table-driven walk covers
 * when one failing window ends the walk and when the next is still read. The later tests cover a
 * process without an application, the authorization answer, and VornicEventStatus on its own,
 * whose precedence between failures is the same as the walk cases expect.
 */
#include <gtest/gtest.h>

#include "detect/ScriptedBrowserTabs.h"
#include "detect/VornicEventStatus.h"
#include "fakes/FakeScriptingBridge.h"
#include "support/QtPrinters.h"

namespace {

const QString meet = "https://meet.google.com/abc-defg-hij";
const QString zoom = "https://us02web.zoom.us/j/123456789";
const QString docs = "https://docs.example.test/page";

// Takes variants so that a case can give a number or a null where text is expected.
ScriptedTab tab(QVariant url, QVariant title) {
    return ScriptedTab{url, title};
}
ScriptedTab tab(const QString& url) {
    return ScriptedTab{url, "title of " + url};
}
// The result expected for `tab(url)`; both build the same title, so change them together.
QStringList entry(const QString& url) {
    return {url, "title of " + url};
}

struct WalkCase {
    const char* name;
    FakeBrowserScript script;
    bool background = false;
    QList<QStringList> entries;
    qint64 status = 0;
    // Window indexes in the order asked; empty when the list of windows itself fails.
    QList<qint64> asked;
};

std::ostream& operator<<(std::ostream& out, const WalkCase& c) {
    return out << c.name;
}

// The window still holds a tab, so an entry for `docs` would give away a walk that read on despite
// the failure.
FakeWindow failing(qint64 code) {
    return FakeWindow{{tab(docs)}, 0, code, false};
}
const FakeWindow throwing{{tab(docs)}, 0, 0, true};

// Each case is the script, background flag, entries, status and windows asked. Place decides what
// -1712 does: as the first failure it ends the walk at window 1 with `meet` kept, but after a
// throwing window (-1708) window 2 is still read. A -1743 ends the walk wherever it comes and
// leaves no entries. Statics of one file are initialised top to bottom, so the table must stay
// below the values it copies.
const WalkCase walkCases[] = {
    {"ActiveTabOfEachWindow",
     {{FakeWindow{{tab(docs), tab(meet)}, 1}, FakeWindow{{tab(zoom), tab(docs)}, 0}}},
     false,
     {entry(meet), entry(zoom)},
     0,
     {0, 1}},
    {"EveryTabInTheBackground",
     {{FakeWindow{{tab(docs), tab(meet)}, 1}, FakeWindow{{tab(zoom)}, 0}}},
     true,
     {entry(docs), entry(meet), entry(zoom)},
     0,
     {0, 1}},
    {"WindowWithoutActiveTabGivesNothing",
     {{FakeWindow{{tab(meet)}, -1}, FakeWindow{{tab(zoom)}, 0}}},
     false,
     {entry(zoom)},
     0,
     {0, 1}},
    {"TabsWithoutAddressTextSkippedMissingTitleEmpty",
     {{FakeWindow{{tab("", "empty"), tab(5, "number"), tab(QVariant(), "none"),
                   tab(meet, QVariant()), tab(zoom, 7)},
                  0}}},
     true,
     {{meet, ""}, {zoom, ""}},
     0,
     {0}},
    {"RefusalInFirstWindowStops",
     {{failing(-1743), FakeWindow{{tab(zoom)}, 0}}},
     false,
     {},
     -1743,
     {0}},
    {"RefusalAfterAnotherFailureWins",
     {{throwing, failing(-1743), FakeWindow{{tab(zoom)}, 0}}},
     false,
     {},
     -1743,
     {0, 1}},
    {"TimeOutStopsKeepingEarlierEntries",
     {{FakeWindow{{tab(meet)}, 0}, failing(-1712), FakeWindow{{tab(zoom)}, 0}}},
     false,
     {entry(meet)},
     -1712,
     {0, 1}},
    {"UnreadableWindowSkippedOthersRead",
     {{throwing, FakeWindow{{tab(zoom)}, 0}}},
     false,
     {entry(zoom)},
     -1708,
     {0, 1}},
    // The first failure is the one reported: a later time-out neither replaces it nor stops.
    {"FirstFailureKept",
     {{throwing, failing(-1712), FakeWindow{{tab(zoom)}, 0}}},
     false,
     {entry(zoom)},
     -1708,
     {0, 1, 2}},
    {"WindowsListRefused", {{FakeWindow{{tab(meet)}, 0}}, -1743}, false, {}, -1743, {}},
    {"WindowsListUnreadable", {{FakeWindow{{tab(meet)}, 0}}, 0, true}, false, {}, -1708, {}},
};

class BrowserTabsWalk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(BrowserTabsWalk, ReadsTabsAndStatus) {
    const WalkCase& c = GetParam();
    auto bridge = std::make_shared<FakeScriptingBridge>();
    bridge->script = c.script;
    ScriptedBrowserTabs tabs(bridge);
    // Starts at a value no case expects, so success has to write 0 itself.
    qint64 status = 99;
    EXPECT_EQ(tabs.browserTabs(bridge->processID, false, c.background, status), c.entries);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(bridge->askedWindows, c.asked);
}

// The case name becomes part of the test name, so it must be unique and hold no spaces.
INSTANTIATE_TEST_SUITE_P(Cases, BrowserTabsWalk, ::testing::ValuesIn(walkCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BrowserTabsBridge, NoApplicationForTheProcess) {
    auto bridge = std::make_shared<FakeScriptingBridge>();
    bridge->script = {{FakeWindow{{tab(meet)}, 0}}};
    ScriptedBrowserTabs tabs(bridge);
    qint64 status = 0;
    // One past the fake's process matches no application: -600 and no entries, although the script
    // has a readable tab.
    EXPECT_TRUE(tabs.browserTabs(bridge->processID + 1, false, true, status).isEmpty());
    EXPECT_EQ(status, -600);
}

TEST(BrowserTabsBridge, AuthorizationIsThePlatformAnswer) {
    auto bridge = std::make_shared<FakeScriptingBridge>();
    ScriptedBrowserTabs tabs(bridge);
    // One object gives both answers, so a remembered 0 would fail the second round.
    for (qint32 answer : {0, -1743}) {
        bridge->permission = answer;
        EXPECT_EQ(tabs.authorizeBrowser(bridge->processID), answer);
    }
}

struct StatusCase {
    QList<qint64> failures;
    qint64 code;
};

TEST(VornicEventStatus, KeepsFirstFailureButRefusalWins) {
    const StatusCase cases[] = {
        {{}, 0},
        {{-1712}, -1712},
        {{-1712, -1708}, -1712},
        {{-1708, -1743}, -1743},
        {{-1743, -1712}, -1743},
    };
    for (const StatusCase& c : cases) {
        // Made anew for each case, because failures add up: -1708 then -1743 gives -1743, and the
        // reverse order of a refusal and a time-out keeps -1743 too.
        VornicEventStatus status;
        for (qint64 failure : c.failures) {
            status.eventDidFail(failure);
        }
        EXPECT_EQ(status.code(), c.code) << ::testing::PrintToString(c.failures);
    }
}

}  // namespace
