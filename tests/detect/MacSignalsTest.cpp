/*
 * Exercises the four readers of MacSignals (audioApps, windows, tabs and accessibleRooms) on fake
 * desktop sources. A test first fills or spoils the fakes, then calls one reader with the shared
 * `sources` and compares the plain value that comes back. The fakes also count reads and record
 * requests, so several tests check what was left unasked as well as what was found. The
 * accessibility tests run on a hand-moved clock, because deadlines and resting times decide how
 * much of a browser is read. Many of them run twice, once walking the element tree and once
 * searching it, and expect the same rooms both ways.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>

#include "detect/MacSignals.h"
#include "detect/QuietWindows.h"
#include "fakes/FakeAccessibilityTree.h"
#include "fakes/FakeAudioProcesses.h"
#include "fakes/FakeBrowserTabs.h"
#include "fakes/FakeRunningApplications.h"
#include "fakes/FakeWindowList.h"
#include "support/QtPrinters.h"

using namespace std::chrono_literals;

namespace {

using Rooms = QHash<QString, QString>;

const QString chrome = QStringLiteral("com.google.Chrome");
const QString firefox = QStringLiteral("org.mozilla.firefox");
const QString slack = QStringLiteral("com.tinyspeck.slackmacgap");
const QString zoom = QStringLiteral("us.zoom.xos");
// Room keys are normalised addresses: the https scheme is present, and the query and any trailing
// slash are gone. Tests feed in variants such as `meetKey + "?authuser=0"` and expect exactly this
// form back.
const QString meetKey = QStringLiteral("https://meet.google.com/abc-defg-hij");
const QString zoomKey = QStringLiteral("https://us02web.zoom.us/j/81234567890");

// Holds one fake for each desktop source, fresh for each test. Tests change the fakes through
// these pointers, and `sources` sees the changes because it refers to the same objects.
class DesktopFixture : public ::testing::Test {
protected:
    std::shared_ptr<FakeAudioProcesses> audio = std::make_shared<FakeAudioProcesses>();
    std::shared_ptr<FakeRunningApplications> apps = std::make_shared<FakeRunningApplications>();
    std::shared_ptr<FakeWindowList> windowList = std::make_shared<FakeWindowList>();
    std::shared_ptr<FakeAccessibilityTree> tree = std::make_shared<FakeAccessibilityTree>();
    std::shared_ptr<FakeBrowserTabs> bridge = std::make_shared<FakeBrowserTabs>();
    // Must stay below the five pointers: members are initialised in the order of their
    // declaration, so higher up it would take pointers that are not yet constructed.
    SignalSources sources{audio, apps, windowList, tree, bridge};
};

}  // namespace

// ---- audioApps

TEST_F(DesktopFixture, AudioAppsSplitsByDirectionInLowerCase) {
    // Each record is a bundle id, then whether it captures, then whether it plays. The first lands
    // only in `input`, the second in both sets, the third only in `output`, and the idle one in
    // neither. The record with an empty id is dropped although both of its flags are set.
    audio->processes = QList<AudioProcess>{
        {"com.Google.Chrome.helper", true, false},
        {"US.ZOOM.XOS", true, true},
        {"com.apple.Music", false, true},
        {"com.example.idle", false, false},
        {"", true, true},  // identity unknown
    };
    const MacSignals::AudioApps apps = MacSignals::audioApps(sources);
    EXPECT_EQ(apps.input, (QSet<QString>{"com.google.chrome.helper", "us.zoom.xos"}));
    EXPECT_EQ(apps.output, (QSet<QString>{"us.zoom.xos", "com.apple.music"}));
}

TEST_F(DesktopFixture, AudioAppsOfAnUnreadableListAreEmpty) {
    // `nullopt` is a failed read, unlike an empty list of processes. The result is the same for
    // the caller: two empty sets and no error.
    audio->processes = std::nullopt;
    const MacSignals::AudioApps apps = MacSignals::audioApps(sources);
    EXPECT_TRUE(apps.input.isEmpty());
    EXPECT_TRUE(apps.output.isEmpty());
}

// ---- windows

struct WindowsCase {
    const char* name;
    RunningApplication owner;  // process 7 owns the window unless the record says otherwise
    WindowRecord window;
    // The processes with audio while the window is on screen. They are matched to the window's
    // owner by bundle id, since these records carry no process id.
    QList<AudioProcess> audio;
    QSet<QString> providers;
};

// GoogleTest finds this overload through the type of its argument and prints the case name when a
// test fails, instead of the raw bytes of the struct.
void PrintTo(const WindowsCase& c, std::ostream* out) {
    *out << c.name;
}

class Windows : public DesktopFixture, public ::testing::WithParamInterface<WindowsCase> {};

// One application, one window and one audio list per case, so the expected set holds at most one
// provider and a failure points at a single rule.
TEST_P(Windows, ClassifiesOrdinaryWindowsWithTheirOwnersAudio) {
    const WindowsCase& c = GetParam();
    apps->list = {c.owner};
    windowList->list = {c.window};
    audio->processes = c.audio;
    EXPECT_EQ(MacSignals::windows(sources), c.providers);
}

// These globals copy the bundle id constants defined above. Within one source file globals are
// initialised from top to bottom, so they have to stay below those constants.
const RunningApplication slackApp{7, slack, "Slack", false};
const RunningApplication zoomApp{7, zoom, "zoom.us", false};
const RunningApplication chromeApp{7, chrome, "Google Chrome", false};
// Made by a function: g++ 12 sees a braced optional<QString> in the table as uninitialised.
WindowRecord record(std::optional<qint64> layer, std::optional<qint64> owner,
                    std::optional<QString> title) {
    // `nullopt` in a field stands for a value that could not be read, which differs from a value
    // that is present but empty. Layer 0 is the one the table treats as an ordinary window.
    WindowRecord window;
    window.layer = layer;
    window.ownerPID = owner;
    window.name = std::move(title);
    return window;
}

// The title names no meeting, so only the owner's audio can turn this window into a call.
const WindowRecord channel = record(0, 7, "general - Acme");

// A window counts only on layer 0 and with an owner that is a running application with a bundle
// id. After that, either audio or the title can decide. Slack needs capture, and playing alone is
// not enough, while a Zoom helper that only plays does count. A helper matches without regard to
// case when its id starts with the bundle id plus ".helper", so the owner's id followed by "x" or
// "-helper" belongs to another application.
std::vector<WindowsCase> windowsCases() {
    return {
        WindowsCase{"slackWithoutAudio", slackApp, channel, {}, {}},
        WindowsCase{"slackCapturing", slackApp, channel, {{slack, true, false}}, {"Slack"}},
        // Audio often runs in a helper process: "<bundle>.helper" and anything after it.
        WindowsCase{"slackHelperCapturing",
                    slackApp,
                    channel,
                    {{"com.tinyspeck.SlackMacGap.Helper (Renderer)", true, false}},
                    {"Slack"}},
        WindowsCase{"anotherAppWithTheSamePrefix",
                    slackApp,
                    channel,
                    {{slack + "x", true, false}, {slack + "-helper", true, false}},
                    {}},
        WindowsCase{
            "slackHelperOnlyPlaying", slackApp, channel, {{slack + ".helper", false, true}}, {}},
        WindowsCase{"zoomHelperPlaying",
                    zoomApp,
                    record(0, 7, "Zoom Workplace"),
                    {{"us.zoom.xos.helper.audio", false, true}},
                    {"Zoom"}},
        WindowsCase{"zoomMeetingTitle", zoomApp, record(0, 7, "Zoom Meeting"), {}, {"Zoom"}},
        WindowsCase{"menuLayer", zoomApp, record(24, 7, "Zoom Meeting"), {}, {}},
        WindowsCase{"overlayLayer", zoomApp, record(3, 7, "Zoom Meeting"), {}, {}},
        WindowsCase{"layerUnreadable", zoomApp, record(std::nullopt, 7, "Zoom Meeting"), {}, {}},
        WindowsCase{"ownerUnreadable", zoomApp, record(0, std::nullopt, "Zoom Meeting"), {}, {}},
        WindowsCase{"ownerNotAnApplication", zoomApp, record(0, 8, "Zoom Meeting"), {}, {}},
        WindowsCase{"ownerWithoutIdentity",
                    {7, "", "zoom.us", false},
                    record(0, 7, "Zoom Meeting"),
                    {},
                    {}},
        WindowsCase{"untitledWhileCapturing",
                    slackApp,
                    record(0, 7, std::nullopt),
                    {{slack, true, false}},
                    {"Slack"}},
        WindowsCase{"browserTitleWithMeetingWord",
                    chromeApp,
                    record(0, 7, "Weekly meeting | Microsoft Teams"),
                    {},
                    {"Microsoft Teams"}},
        WindowsCase{"browserRendererCapturing",
                    chromeApp,
                    record(0, 7, "Jitsi Meet"),
                    {{"com.google.chrome.helper.renderer", true, false}},
                    {"Jitsi Meet"}}};
}

// The case names become part of the test names, so they must be unique and consist of letters,
// digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Cases, Windows, ::testing::ValuesIn(windowsCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DesktopFixture, WindowsCollectsEveryProviderOnce) {
    // Four windows of two applications give two providers: both Zoom windows fall into one set
    // entry, and "Inbox" adds nothing because neither its title nor any audio points to a call.
    apps->list = {{7, zoom, "zoom.us", false}, {9, chrome, "Google Chrome", true}};
    windowList->list = {{0, 7, "Zoom Meeting"},
                        {0, 9, "Standup meeting - Microsoft Teams"},
                        {0, 7, "Zoom Meeting 2"},
                        {0, 9, "Inbox"}};
    EXPECT_EQ(MacSignals::windows(sources), (QSet<QString>{"Zoom", "Microsoft Teams"}));
}

// ---- tabs

class Tabs : public DesktopFixture {
protected:
    void SetUp() override {
        // Two processes share one bundle id, so the id alone cannot tell which browser is meant
        // and the process id has to take part in the match.
        apps->list = {{42, chrome, "Google Chrome", false}, {43, chrome, "Google Chrome", false}};
    }
};

TEST_F(Tabs, BrowserNoLongerRunningIsNoError) {
    const RunningApplication browser = apps->list.first();
    // This status would be reported as a refusal if the bridge were asked. A clean result
    // therefore shows that the running check comes first.
    bridge->answerStatus = -1743;
    // Gone, or its process id now another application's.
    using Running = QList<RunningApplication>;
    // The second list reuses process id 42 for another application. Both the process id and the
    // bundle id must still match, otherwise the request would go to a program that is not the
    // browser.
    for (const Running& now : {Running{}, Running{{42, zoom, "zoom.us", false}}}) {
        apps->list = now;
        // A browser that has quit gives no rooms, no denial, ok and status 0, so a caller cannot
        // take it for a browser that failed to answer.
        EXPECT_EQ(MacSignals::tabs(sources, browser, true), (MacSignals::Tabs{{}, false, true, 0}));
    }
    EXPECT_TRUE(bridge->requests.isEmpty());
}

TEST_F(Tabs, AsksTheBrowsersOwnProcess) {
    apps->list.append({50, "com.apple.Safari", "Safari", false});
    for (const bool background : {false, true}) {
        bridge->requests.clear();
        // Process 43 is the second entry in the list, and both the case of the id and the name
        // differ from the running one. The request must still go to 43, so the match ignores case
        // and does not depend on the name.
        MacSignals::tabs(sources, {43, "COM.GOOGLE.CHROME", "Chromium", false}, background);
        MacSignals::tabs(sources, {50, "com.apple.safari", "Safari", false}, background);
        ASSERT_EQ(bridge->requests.size(), 2);
        EXPECT_EQ(bridge->requests[0].processID, 43);
        EXPECT_FALSE(bridge->requests[0].safari);
        EXPECT_EQ(bridge->requests[0].background, background);
        EXPECT_EQ(bridge->requests[1].processID, 50);
        // The Safari flag follows from the bundle id. `background` is handed through unchanged,
        // which is why both of its values are tried.
        EXPECT_TRUE(bridge->requests[1].safari);
        EXPECT_EQ(bridge->requests[1].background, background);
    }
}

TEST_F(Tabs, KeepsMeetingAddressesOfTabsStillInTheMeeting) {
    // Each entry should be a pair of address and title. Entries with one or three strings are
    // skipped even where the address is a meeting, and a title that says the meeting is over drops
    // an otherwise valid address.
    bridge->entries = {
        {meetKey + "?authuser=0", "Meet - abc-defg-hij"},
        {zoomKey, "Meeting ended - Zoom"},                                 // left
        {"https://teams.live.com/meet/9312345678"},                        // no title
        {"https://meet.jit.si/Room", "Jitsi", "extra"},                    // not a pair
        {"https://example.org/abc-defg-hij", "Example"},                   // no meeting
        {"https://telemost.yandex.ru/j/123", "Вы покинули встречу"},       // left
        {"meet.google.com/abc-defg-hij/", "Meet - abc-defg-hij (again)"},  // same room
    };
    const MacSignals::Tabs tabs = MacSignals::tabs(sources, apps->list.first(), true);
    // Two of the seven entries survive and both become `meetKey`: the first loses its query, the
    // last gains the scheme and loses its slash. Malformed entries are skipped without making the
    // whole answer a failure.
    EXPECT_EQ(tabs.rooms, (Rooms{{meetKey, "Google Meet"}}));
    EXPECT_TRUE(tabs.ok);
    EXPECT_FALSE(tabs.denied);
}

// Status 0 is the only one of these that is ok, and -1743 the only one that is denied. The other
// two are neither, so a caller must not read "not ok" as "permission refused".
TEST_F(Tabs, StatusOfTheBridgeDecidesOkAndDenied) {
    struct Row {
        qint64 status;
        bool denied;
        bool ok;
    };
    bridge->entries = {{zoomKey, "Zoom"}};
    for (const Row& row : {Row{0, false, true}, Row{-1743, true, false}, Row{-1712, false, false},
                           Row{-600, false, false}}) {
        bridge->answerStatus = row.status;
        const MacSignals::Tabs tabs = MacSignals::tabs(sources, apps->list.first(), false);
        EXPECT_EQ(tabs.status, row.status);
        EXPECT_EQ(tabs.denied, row.denied) << row.status;
        // Rooms and status are independent: an answer can carry rooms and still not be ok, so an
        // empty `rooms` is no test for failure.
        EXPECT_EQ(tabs.ok, row.ok) << row.status;
        // Tabs read before a refusal stay.
        EXPECT_EQ(tabs.rooms.value(zoomKey), "Zoom") << row.status;
    }
}

// ---- accessibleRooms

namespace {

// A test clock that elements move on as they are read.
struct TestClock {
    MacSignals::Clock::time_point time{};
    MacSignals::Now now() {
        // The returned function reads `time` through `this` at each call, so a change made in the
        // middle of a sample is seen at once. The clock has to outlive the function.
        return [this] { return time; };
    }
};

// Builds fake browser windows for accessibleRooms. The elements are shared with the tree, so a
// test can keep a pointer to one, change it between samples and look at its read count.
class AccessibleRooms : public DesktopFixture {
protected:
    // A browser window of process `pid`, optionally with the address of its page.
    std::shared_ptr<FakeElement> window(qint64 pid, const QString& document = {}) {
        auto element = FakeElement::make("AXWindow");
        // Without an address the attribute is left out altogether, so the room has to come from a
        // page or an address bar inside the window.
        if (!document.isEmpty()) {
            element->texts.insert("AXDocument", document);
        }
        // Each call adds one more window to the process, in order. That order matters to the tests
        // of the deadline and of the window limit.
        return tree->app(pid)->add(element, "AXWindows");
    }

    // The Google Meet page of `parent` with its toolbar group, where the buttons go.
    std::shared_ptr<FakeElement> meetToolbar(const std::shared_ptr<FakeElement>& parent) {
        // Returns the group and not the page, so buttons sit one level deeper. The reads of the
        // group then tell a walk, which passes through it, from a search, which does not.
        auto page = parent->add(FakeElement::make("AXWebArea", {{"AXURL", meetKey}}));
        return page->add(FakeElement::make("AXGroup"));
    }

    static std::shared_ptr<FakeElement> button(const QString& title,
                                               const QString& description = {}) {
        // Both attributes are set even when one is empty, so a button with no description still
        // answers with an empty text.
        return FakeElement::make("AXButton", {{"AXTitle", title}, {"AXDescription", description}});
    }

    // One sample; with `searching` the browser finds pages, fields and buttons by searching its
    // own tree, else they are walked to element by element.
    MacSignals::BrowserView sample(QuietWindows* quiet = nullptr) {
        // Marks the applications that exist at this moment, so a test must build its windows
        // before it samples. When `searching` is false the flags are left alone, which lets a test
        // set them by hand for single elements.
        if (searching) {
            for (const auto& application : std::as_const(tree->applications)) {
                application->setSearchable(true);
            }
        }
        return MacSignals::accessibleRooms(sources, clock.now(), quiet);
    }

    // Stands still unless a test or an `onRead` hook moves it, so the deadline cannot cut short a
    // test that is about something else.
    TestClock clock;
    bool searching = false;
};

// The same cases, read either way.
class EitherWay : public AccessibleRooms, public ::testing::WithParamInterface<bool> {
protected:
    // Runs before the test body, so each sample of the test uses the way given by the parameter.
    void SetUp() override { searching = GetParam(); }
};

std::string wayName(bool searching) {
    return searching ? "searched" : "walked";
}

}  // namespace

struct MeetButtonsCase {
    const char* name;
    QList<std::pair<QString, QString>> buttons;  // title, description
    bool open;                                   // the key is in `rooms`
    // A leave button was found on the Meet page. An open room alone does not imply it: a page with
    // neither kind of button stays in `rooms` but is not active.
    bool activeMeet;
};

void PrintTo(const MeetButtonsCase& c, std::ostream* out) {
    *out << c.name;
}

// The parameter pairs a case with the way of reading, so the twelve cases run as 24 tests.
class MeetButtons : public AccessibleRooms,
                    public ::testing::WithParamInterface<std::tuple<MeetButtonsCase, bool>> {};

// Leave makes the meeting active, rejoin moves the room from `rooms` to `ended`, and a leave
// button wins over a rejoin button whichever comes first.
TEST_P(MeetButtons, TellJoinedFromLeft) {
    const auto& [c, searched] = GetParam();
    searching = searched;
    apps->list = {{5, chrome, "Google Chrome", true}};
    auto toolbar = meetToolbar(window(5));
    for (const auto& [title, description] : c.buttons) {
        toolbar->add(button(title, description));
    }
    const MacSignals::BrowserView view = sample();
    EXPECT_EQ(view.rooms.contains(meetKey), c.open);
    EXPECT_EQ(view.ended.contains(meetKey), !c.open);
    // The default value lets a missing key pass, so this line checks only that a room which is
    // present carries the right provider. Presence itself is checked two lines above.
    EXPECT_EQ(view.rooms.value(meetKey, "Google Meet"), "Google Meet");
    EXPECT_EQ(view.activeMeet, c.activeMeet);
    // A search asks nothing of the elements between the page and its buttons.
    EXPECT_EQ(toolbar->reads == 0, searched);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MeetButtons,
    ::testing::Combine(
        ::testing::Values(
            MeetButtonsCase{"neither", {{"Turn off microphone", "Mute"}}, true, false},
            MeetButtonsCase{"leaveByDescription", {{"", "Leave call"}}, true, true},
            MeetButtonsCase{"leaveMeetingByTitle", {{"Leave meeting", ""}}, true, true},
            MeetButtonsCase{"leaveRussian", {{"Покинуть встречу", ""}}, true, true},
            MeetButtonsCase{"endCallRussian", {{"", "Завершить звонок"}}, true, true},
            MeetButtonsCase{"endCallRussianOtherWord", {{"", "Завершить вызов"}}, true, true},
            MeetButtonsCase{"leaveCallRussian", {{"", "Покинуть звонок"}}, true, true},
            // The label is the title, a space and the description.
            MeetButtonsCase{"labelAcrossTitleAndDescription", {{"Leave", "call"}}, true, true},
            MeetButtonsCase{"rejoin", {{"Rejoin", ""}}, false, false},
            MeetButtonsCase{"rejoinRussian", {{"", "Вернуться на встречу"}}, false, false},
            MeetButtonsCase{"rejoinAndLeave", {{"Rejoin", ""}, {"", "Leave call"}}, true, true},
            MeetButtonsCase{"leaveAndRejoin", {{"", "Leave call"}, {"Rejoin", ""}}, true, true}),
        ::testing::Bool()),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_" + wayName(std::get<1>(info.param));
    });

// Only buttons inside a Meet page say anything about the call. Here the page itself has none, so
// the room stays open and inactive, although one button lies outside the page and the other on a
// page of another service.
TEST_P(EitherWay, ButtonsOutsideTheMeetPageDoNotCount) {
    apps->list = {{5, chrome, "Google Chrome", true}};
    auto meetWindow = window(5);
    meetWindow->add(button("Leave call"));  // the browser's own toolbar
    meetToolbar(meetWindow);
    auto otherWindow = window(5);
    otherWindow->add(FakeElement::make("AXWebArea", {{"AXURL", zoomKey}}))->add(button("Rejoin"));
    const MacSignals::BrowserView view = sample();
    EXPECT_EQ(view.rooms, (Rooms{{meetKey, "Google Meet"}, {zoomKey, "Zoom"}}));
    EXPECT_FALSE(view.activeMeet);
    EXPECT_TRUE(view.ended.isEmpty());
}

struct AddressBarCase {
    const char* name;
    QString role;
    QString description;
    bool read;  // the field counts as the address bar
};

void PrintTo(const AddressBarCase& c, std::ostream* out) {
    *out << c.name;
}

class AddressBar : public AccessibleRooms,
                   public ::testing::WithParamInterface<std::tuple<AddressBarCase, bool>> {};

// The page has no address, so a room can only come from the toolbar field. The field must have the
// right role as well as a description that marks it as an address bar.
TEST_P(AddressBar, GivesTheRoomWhenThePageIsUnreadable) {
    const auto& [c, searched] = GetParam();
    searching = searched;
    apps->list = {{5, chrome, "Google Chrome", true}};
    auto browserWindow = window(5);
    auto toolbar = browserWindow->add(FakeElement::make("AXToolbar"));
    // The value lacks a scheme, as browsers often show it. It must still become `zoomKey`, the
    // same key that a page address gives.
    toolbar->add(FakeElement::make(
        c.role, {{"AXDescription", c.description}, {"AXValue", "us02web.zoom.us/j/81234567890"}}));
    browserWindow->add(FakeElement::make("AXWebArea"));  // no address to read
    const Rooms expected{{zoomKey, "Zoom"}};
    EXPECT_EQ(sample().rooms, c.read ? expected : Rooms());
}

// The description decides among text fields: "Search or enter website name" passes while plain
// "Search" does not. A static text is rejected even when it is described as an address.
INSTANTIATE_TEST_SUITE_P(
    Cases, AddressBar,
    ::testing::Combine(
        ::testing::Values(
            AddressBarCase{"addressAndSearchBar", "AXTextField", "Address and search bar", true},
            AddressBarCase{"russianComboBox", "AXComboBox", "Адресная строка", true},
            AddressBarCase{"firefoxField", "AXTextField", "Search or enter website name", true},
            AddressBarCase{"searchField", "AXTextField", "Search", false},
            AddressBarCase{"notAField", "AXStaticText", "Address", false}),
        ::testing::Bool()),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_" + wayName(std::get<1>(info.param));
    });

TEST_F(AccessibleRooms, TheWindowsDocumentGivesTheRoom) {
    apps->list = {{5, chrome, "Google Chrome", true}};
    // There is no page element in this window, so the document address alone is enough. Its query
    // is dropped from the key, and the second window, with an ordinary address, adds no room.
    window(5, zoomKey + "?pwd=x");
    window(5, "https://example.org/");
    EXPECT_EQ(sample().rooms, (Rooms{{zoomKey, "Zoom"}}));
}

// Only a Meet page is entered, because its buttons matter. A page without a meeting, a Zoom page
// and a page with an empty address are judged from the page element alone.
TEST_P(EitherWay, OtherPagesAreNotWalked) {
    apps->list = {{5, chrome, "Google Chrome", true}};
    QList<std::shared_ptr<FakeElement>> inside;
    for (const QString& url : {QString("https://example.org/"), zoomKey, QString()}) {
        auto page = window(5)->add(FakeElement::make("AXWebArea", {{"AXURL", url}}));
        // Bait: were this field read as an address bar, `meetKey` would show up among the rooms.
        // The leave button would likewise make a call active.
        auto field = page->add(
            FakeElement::make("AXTextField", {{"AXDescription", "Address"}, {"AXValue", meetKey}}));
        auto leave = page->add(button("Leave call"));
        inside << field << leave;
    }
    const MacSignals::BrowserView view = sample();
    EXPECT_EQ(view.rooms, (Rooms{{zoomKey, "Zoom"}}));
    EXPECT_FALSE(view.activeMeet);
    for (const auto& element : inside) {
        EXPECT_EQ(element->reads, 0);
    }
}

// A window that showed no meeting is not walked again while its title stays and it has rested
// less than 10 s; a new title, the end of the rest, or a meeting in it brings the walk back.
// Windows with the same title, or none (a browser's popups), rest each on its own.
TEST_P(EitherWay, WindowsWithoutAMeetingRestWhileTheyShowTheSamePage) {
    apps->list = {{5, chrome, "Google Chrome", true}};
    QList<std::shared_ptr<FakeElement>> pages;
    // Two equal titles and two empty ones show that the title alone cannot identify a window. If
    // it did, one window's rest would cover its twin.
    for (const char* title :
         {"Docs - Chromium", "New Tab - Chromium", "New Tab - Chromium", "", ""}) {
        auto quietWindow = window(5);
        quietWindow->texts.insert("AXTitle", title);
        pages << quietWindow->add(
            FakeElement::make("AXWebArea", {{"AXURL", "https://example.org/"}}));
    }
    auto docs = tree->app(5)->lists["AXWindows"].first();
    auto meet = window(5);
    meet->texts.insert("AXTitle", "Meet - abc-defg-hij - Chromium");
    meetToolbar(meet)->add(button("Leave call"));
    // Carries the rests from one sample to the next, so the same object must be passed to each
    // sample.
    QuietWindows quiet;
    // Which of the quiet windows were walked.
    const auto pass = [&](std::chrono::milliseconds later) {
        clock.time += later;
        // The counts grow over the whole test, so only the difference across one sample tells
        // whether a window was walked.
        QList<int> before;
        for (const auto& page : pages) {
            before << page->reads;
        }
        const MacSignals::BrowserView view = sample(&quiet);
        EXPECT_EQ(view.rooms, (Rooms{{meetKey, "Google Meet"}})) << "the meeting is read each pass";
        EXPECT_TRUE(view.activeMeet);
        QList<bool> walked;
        for (qsizetype i = 0; i < pages.size(); ++i) {
            walked << (pages[i]->reads > before[i]);
        }
        return walked;
    };
    const QList<bool> all{true, true, true, true, true};
    const QList<bool> none{false, false, false, false, false};
    // The clock stands at 0, 1.5, 7.5, 9, 9.5, 10 and 19 s in these passes. The new title at 9 s
    // restarts the rest of the first window only. At 10 s the other four have rested for 10 s and
    // are walked, while the first has rested 1 s. At 19 s it is the first one's turn, and the
    // others have rested just 9 s.
    EXPECT_EQ(pass(0ms), all) << "first seen";
    EXPECT_EQ(pass(1500ms), none) << "same page, resting";
    EXPECT_EQ(pass(6000ms), none);
    docs->texts.insert("AXTitle", "Mail - Chromium");
    const QList<bool> docsOnly{true, false, false, false, false};
    EXPECT_EQ(pass(1500ms), docsOnly) << "another page";
    EXPECT_EQ(pass(500ms), none);
    EXPECT_EQ(pass(500ms), (QList<bool>{false, true, true, true, true})) << "rested 10 s";
    EXPECT_EQ(pass(9000ms), docsOnly) << "rested 10 s since its new page";
    // The same page now holding a meeting is found once the rest is over, and then never rests.
    pages.first()->texts.insert("AXURL", zoomKey);
    // The first window was last walked at 19 s, so at 29 s its rest is over and the new address is
    // noticed. Its title did not change, so nothing would have brought the walk back sooner.
    clock.time += 10s;
    EXPECT_EQ(sample(&quiet).rooms.value(zoomKey), "Zoom");
    clock.time += 1500ms;
    // Only 1.5 s later the room is found again, which shows that a window with a meeting did not
    // start a rest.
    EXPECT_EQ(sample(&quiet).rooms.value(zoomKey), "Zoom");
}

// A window read only in part may hold a meeting after all: it is walked again at the next pass.
TEST_P(EitherWay, AWindowReadOnlyInPartDoesNotRest) {
    // A window with a toolbar field and a page; what goes wrong while it is read.
    struct Window {
        std::shared_ptr<FakeElement> frame, toolbar, field;
    };
    struct Row {
        const char* name;
        // Breaks one thing after the window is built and before the first sample, so the rows
        // differ in nothing else.
        std::function<void(const Window&, TestClock&)> spoil;
        bool rests;
        bool searchedToo;  // a search reads no children
    };
    const Row rows[] = {
        {"readToTheEnd", [](const Window&, TestClock&) {}, true, true},
        {"deadline",
         [](const Window& w, TestClock& clock) {
             // The hook runs at each read of the field, but the clock may jump only once. A second
             // jump could stop the second sample before the page as well, and the window would
             // look as if it rested. The flag is behind a shared pointer because a lambda that is
             // not mutable cannot change its own captured copy.
             w.field->onRead = [&clock, late = std::make_shared<bool>(false)] {
                 if (!std::exchange(*late, true)) {
                     clock.time += 1200ms;
                 }
             };
         },
         false, true},
        {"roleUnreadable",
         [](const Window& w, TestClock&) { w.field->unreadable.insert("AXRole"); }, false, true},
        {"titleUnreadable",
         [](const Window& w, TestClock&) { w.frame->unreadable.insert("AXTitle"); }, false, true},
        {"childrenUnreadable",
         [](const Window& w, TestClock&) { w.toolbar->unreadable.insert("AXChildren"); }, false,
         false},
    };
    for (const Row& row : rows) {
        if (searching && !row.searchedToo) {
            continue;
        }
        SCOPED_TRACE(row.name);
        // Each row starts with an empty tree, time zero and its own QuietWindows, so neither a
        // spoiled element nor a rest carries over from the row before.
        tree->applications.clear();
        clock.time = {};
        apps->list = {{5, chrome, "Google Chrome", true}};
        Window w;
        w.frame = window(5);
        w.frame->texts.insert("AXTitle", "Docs - Chromium");
        w.toolbar = w.frame->add(FakeElement::make("AXToolbar"));
        w.field = w.toolbar->add(FakeElement::make("AXTextField", {{"AXDescription", "Search"}}));
        auto page =
            w.frame->add(FakeElement::make("AXWebArea", {{"AXURL", "https://example.org/"}}));
        row.spoil(w, clock);
        QuietWindows quiet;
        EXPECT_TRUE(sample(&quiet).rooms.isEmpty());
        const int before = page->reads;
        // Well below the 10 s rest, and the title is the same. If the page is read again now, the
        // first sample did not put the window to rest.
        clock.time += 1500ms;
        sample(&quiet);
        EXPECT_EQ(page->reads == before, row.rests);
    }
}

TEST_F(AccessibleRooms, WithoutPermissionNothingIsRead) {
    apps->list = {{5, chrome, "Google Chrome", true}};
    meetToolbar(window(5))->add(button("Leave call"));
    tree->trust = false;
    // A missing permission gives the same value as a desktop without meetings. The empty request
    // list shows that not one application was asked for its tree.
    EXPECT_EQ(sample(), MacSignals::BrowserView{});
    EXPECT_TRUE(tree->requested.isEmpty());
}

TEST_F(AccessibleRooms, ReadsBrowsersAndTheMeetAppActiveFirst) {
    // The Zoom application is no browser, so its window is not read even though it holds a valid
    // address. The Meet web app is included by its own bundle id.
    apps->list = {
        {1, zoom, "zoom.us", false},
        {2, chrome, "Google Chrome", false},
        {3, "com.google.Chrome.app.kjgfgldnnfoeklkmfkjfagphfepbbdan", "Google Meet", false},
        {4, firefox, "Firefox", true},
        {6, "com.vivaldi.Vivaldi", "Vivaldi", false},  // exposes no tree
        {8, "com.brave.Browser", "Brave Browser", false},
    };
    window(1, zoomKey);
    window(2, "https://teams.live.com/meet/9312345678");
    window(3, meetKey);
    window(4, "https://meet.jit.si/Room");
    tree->app(8)->lists.remove("AXWindows");  // windows unreadable
    const MacSignals::BrowserView view = sample();
    // The active browser moves to the front and the rest keep their order in the list. Processes 6
    // and 8 are asked but yield nothing, and they do not spoil what the others gave.
    EXPECT_EQ(tree->requested, (QList<qint64>{4, 2, 3, 6, 8}));
    for (const auto timeout : tree->timeouts) {
        EXPECT_EQ(timeout, 100ms);
    }
    EXPECT_EQ(view.rooms, (Rooms{{"https://teams.live.com/meet/9312345678", "Microsoft Teams"},
                                 {meetKey, "Google Meet"},
                                 {"https://meet.jit.si/Room", "Jitsi Meet"}}));
}

TEST_P(EitherWay, StopsAtTheDeadline) {
    struct Row {
        std::chrono::milliseconds elapsed;  // when the third button is read
        bool rest;                          // the rest is still read
    };
    // The sample starts at 0 and the limit is 1200 ms, exclusive: at 1199 ms reading goes on, at
    // 1200 ms it stops.
    for (const Row& row : {Row{1199ms, true}, Row{1200ms, false}}) {
        SCOPED_TRACE(row.elapsed.count());
        tree->applications.clear();
        tree->requested.clear();
        clock.time = {};
        apps->list = {{5, chrome, "Google Chrome", true}, {6, firefox, "Firefox", false}};
        auto toolbar = meetToolbar(window(5));
        for (int i = 0; i < 5; ++i) {
            toolbar->add(button(i == 4 ? "Leave call" : "Mute"));
        }
        // The third of five buttons moves the clock, and the leave button is the fifth, so it is
        // reached only if reading continues. The time is set and not added to, so reading the
        // button more than once does no harm.
        toolbar->lists["AXChildren"][2]->onRead = [this, row] {
            clock.time = MacSignals::Clock::time_point(row.elapsed);
        };
        auto nextWindow = window(5, zoomKey);
        window(6, "https://meet.jit.si/Room");

        const MacSignals::BrowserView view = sample();
        // The window being walked keeps what it found so far.
        EXPECT_TRUE(view.rooms.contains(meetKey));
        // The deadline covers the whole sample: once it has passed, the remaining buttons, the
        // next window and the next browser are all skipped.
        EXPECT_EQ(view.activeMeet, row.rest);
        EXPECT_EQ(view.rooms.contains(zoomKey), row.rest);
        EXPECT_EQ(nextWindow->reads > 0, row.rest);
        EXPECT_EQ(tree->requested.contains(6), row.rest);
    }
}

TEST_P(EitherWay, VisitsAtMost800ElementsOfAWindow) {
    // The window is the first element visited, the page the second, its buttons the others.
    for (const int leaveAt : {797, 798}) {
        SCOPED_TRACE(leaveAt);
        tree->applications.clear();
        apps->list = {{5, chrome, "Google Chrome", true}};
        auto browserWindow = window(5);
        auto page = browserWindow->add(FakeElement::make("AXWebArea", {{"AXURL", meetKey}}));
        for (int i = 0; i < 900; ++i) {
            page->add(button(i == leaveAt ? "Leave call" : "Mute"));
        }
        EXPECT_EQ(sample().activeMeet, leaveAt == 797);
        // The count starts again in the next window.
        meetToolbar(window(5))->add(button("Leave call"));
        // The first window is still there and still too large in the second round. The call is
        // found only because the new window has its own count, in which the leave button is the
        // fourth element.
        EXPECT_TRUE(sample().activeMeet);
    }
}

// GoogleTest applies this to all tests of the suite, including those defined further down in this
// file.
INSTANTIATE_TEST_SUITE_P(Ways, EitherWay, ::testing::Bool(),
                         [](const auto& info) { return wayName(info.param); });

// A browser that answers the window's search but not the page's is walked to after all.
TEST_F(AccessibleRooms, AFailedSearchFallsBackToTheWalk) {
    apps->list = {{5, chrome, "Google Chrome", true}};
    auto browserWindow = window(5);
    auto toolbar = meetToolbar(browserWindow);
    toolbar->add(button("Leave call"));
    // Turns on searching by hand, since `searching` is false here and sample() then leaves the
    // flags as they are. The loop below changes only the page's own flag.
    browserWindow->setSearchable(true);
    auto page = browserWindow->lists["AXChildren"].first();
    for (const bool pageSearches : {false, true}) {
        SCOPED_TRACE(pageSearches);
        page->searchable = pageSearches;
        toolbar->reads = 0;
        const MacSignals::BrowserView view = sample();
        EXPECT_EQ(view.rooms, (Rooms{{meetKey, "Google Meet"}}));
        EXPECT_TRUE(view.activeMeet);
        // When the page's search fails, its buttons are reached through the toolbar, which is
        // therefore read. When it works, the toolbar stays untouched. The view is the same in both
        // rounds.
        EXPECT_EQ(toolbar->reads > 0, !pageSearches);
    }
}

// Chromium lists two untitled frames with each window, and its alerts, among its windows.
TEST_P(EitherWay, OnlyWindowsWithAPageCountTowardsTheTwelve) {
    apps->list = {{5, chrome, "Google Chrome", true}};
    auto key = [](int i) { return QString("https://zoom.us/j/%1").arg(1000 + i); };
    // Each round adds four windows, of which only the last holds a page, so the twelfth page is in
    // the 48th window. Counting all windows would end after three rounds, with three rooms instead
    // of twelve.
    for (int i = 0; i < 12; ++i) {
        window(5)->add(FakeElement::make("AXGroup"));
        window(5);
        auto alert = window(5);
        alert->texts.insert("AXTitle", "Translate this page?");
        alert->add(FakeElement::make("AXButton", {{"AXTitle", "Translate"}}));
        window(5)->add(FakeElement::make("AXWebArea", {{"AXURL", key(i)}}));
    }
    // The thirteenth window with an address, one past the limit, so its key must be missing.
    window(5, key(12));
    const MacSignals::BrowserView view = sample();
    EXPECT_EQ(view.rooms.size(), 12);
    EXPECT_TRUE(view.rooms.contains(key(11)));
    EXPECT_FALSE(view.rooms.contains(key(12)));
}

TEST_F(AccessibleRooms, ReadsTheFirst12WindowsOfABrowser) {
    apps->list = {{5, chrome, "Google Chrome", true}};
    auto key = [](int i) { return QString("https://zoom.us/j/%1").arg(1000 + i); };
    for (int i = 0; i < 13; ++i) {
        // These windows have a document address but no page element, and they use up the limit
        // just the same: keys 1000 to 1011 are read and 1012 is not.
        window(5, key(i));
    }
    const MacSignals::BrowserView view = sample();
    EXPECT_EQ(view.rooms.size(), 12);
    EXPECT_TRUE(view.rooms.contains(key(11)));
    EXPECT_FALSE(view.rooms.contains(key(12)));
}
