/*
 * Runs the call detector against a faked desktop in virtual time and checks what it offers,
 * starts, stops and writes. A fixture test usually sets up the screen, calls configure, whose
 * first pass runs at 0 s, and then moves the clock with pass, 1.5 s a step, or with advance. The
 * fakes hold the outcome: recorder counts starts and stops and keeps the status texts, panels
 * keeps the prompts shown, and tabs answers for the browsers. A meeting is only announced on its
 * first pass and acted on from its second, so the order of screen change, configure and pass
 * decides the expected numbers. The last tests check the texts alone, without a desktop.
 */
#include <QThreadPool>
#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "detect/DetectorFixture.h"
#include "detect/DetectorTexts.h"
#include "support/QtPrinters.h"

using namespace std::chrono_literals;

// The detector's loops as timelines: the desktop changes between passes of virtual time.

namespace {

const QString zoom = QStringLiteral("Zoom");
const QString googleMeet = QStringLiteral("Google Meet");
const QString nothingDetected = QStringLiteral("Встреча пока не обнаружена.");

}  // namespace

// ---- offers while idle

TEST_F(DetectorFixture, ZoomIsOfferedOnItsSecondPassAndNotAgainOnceDismissedWhileItStays) {
    // Set before configure, so the pass at 0 s already sees Zoom: that pass writes the status, and
    // the one at 1.5 s makes the offer.
    zoomMeeting(true);
    configure(true);
    EXPECT_EQ(recorder->meetingStatus, QStringLiteral("Обнаружена встреча: Zoom."));
    EXPECT_TRUE(panels->shown.isEmpty()) << "announced on the second pass only";

    pass();
    ASSERT_EQ(panels->shown.size(), 1);
    const auto offer = panels->shown.first();
    EXPECT_EQ(offer->question.name, zoom);
    EXPECT_FALSE(offer->question.ending);
    EXPECT_EQ(detector.offered(), zoom);

    // Dismissing closes the panel and clears offered(), yet the detector must still remember the
    // meeting, or one of the next 20 passes would offer it again.
    offer->question.dismiss();
    EXPECT_TRUE(offer->closed);
    EXPECT_FALSE(detector.prompting());
    EXPECT_EQ(detector.offered(), std::nullopt);
    pass(20);
    EXPECT_EQ(panels->shown.size(), 1) << "a dismissed meeting is not offered while it stays";

    // Away for more than 45 seconds: a new Zoom meeting is offered again on its second pass.
    zoomMeeting(false);
    // 31 passes of 1.5 s make 46.5 s, the first step past the 45 seconds after which a dismissal
    // lapses; 30 passes would make exactly 45 s.
    pass(31);
    EXPECT_EQ(recorder->meetingStatus, nothingDetected);
    zoomMeeting(true);
    // The returning meeting starts over: this pass only announces it, and the next one opens the
    // second panel.
    pass();
    EXPECT_EQ(panels->shown.size(), 1);
    pass();
    ASSERT_EQ(panels->shown.size(), 2);
    EXPECT_EQ(panels->shown.last()->question.name, zoom);
}

TEST_F(DetectorFixture, AMeetingBackWithin45SecondsIsNotOfferedAgain) {
    zoomMeeting(true);
    configure(true);
    pass();
    panels->shown.first()->question.dismiss();
    zoomMeeting(false);
    pass(29);  // last seen 43.5 s before the pass that sees it again
    zoomMeeting(true);
    pass(3);
    EXPECT_EQ(panels->shown.size(), 1);
}

TEST_F(DetectorFixture, AnOfferClosesWhenItsMeetingIsNoLongerDetected) {
    zoomMeeting(true);
    configure(true);
    pass();
    ASSERT_TRUE(openPrompt());
    zoomMeeting(false);
    // One pass without the meeting is enough to withdraw an offer, whereas the question about
    // ending a recording waits for 6 seconds of absence.
    pass();
    EXPECT_EQ(openPrompt(), nullptr);
    EXPECT_EQ(detector.offered(), std::nullopt);
}

TEST_F(DetectorFixture, AnOfferLeftAloneGoesAfter45SecondsAndItsTimerSparesANewerOne) {
    zoomMeeting(true);
    configure(true);
    pass();  // 1.5 s: the Zoom offer, due to go at 46.5 s
    const auto older = openPrompt();
    ASSERT_TRUE(older);
    // Dismissing the Zoom offer makes room for another one, while its 45 seconds, counted from 1.5
    // s, still run out at 46.5 s with the newer offer open.
    older->question.dismiss();
    meetWindow(MeetPage::lobby);
    pass(2);  // 4.5 s: Google Meet announced, offered while Zoom stays dismissed
    const auto newer = openPrompt();
    ASSERT_TRUE(newer);
    EXPECT_EQ(newer->question.name, googleMeet);

    advance(42s);  // 46.5 s: the older offer's time is up
    // A timeout may close only the offer it was set for. If it closed whichever prompt is open,
    // Google Meet would go after 42 s instead of 45.
    EXPECT_FALSE(newer->closed);
    EXPECT_EQ(detector.offered(), googleMeet);
    advance(3s);  // 49.5 s: the newer offer's 45 seconds are up
    EXPECT_TRUE(newer->closed);
    EXPECT_FALSE(detector.prompting());
}

// ---- automatic start

TEST_F(DetectorFixture, AutoStartWaitsForTheUserToJoinAGoogleMeetCall) {
    meetWindow(MeetPage::lobby);
    // The switches are, in order, offers, background tabs, automatic start and automatic stop.
    // With offers on as well, a call that is not yet joined is offered while the automatic start
    // waits.
    configure(true, false, true);
    pass();
    EXPECT_EQ(recorder->starts, 0) << "no leave button yet: not in the call";
    const auto offer = openPrompt();
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->question.name, googleMeet);
    EXPECT_TRUE(detector.waitForMeet());
    pass(2);
    EXPECT_EQ(recorder->starts, 0);
    EXPECT_TRUE(detector.waitForMeet());

    // The meeting was announced in the lobby, so joining needs no second pass: the next one starts
    // the recording and closes the offer that is still open.
    meetWindow(MeetPage::inCall);
    pass();
    EXPECT_EQ(recorder->starts, 1);
    EXPECT_EQ(recorder->currentActivity, MeetingRecorder::Activity::recording);
    EXPECT_TRUE(offer->closed);
    EXPECT_FALSE(detector.waitForMeet());
    // The provider goes through two stages: the start leaves it in pendingCall(), and the
    // following pass moves it to recordingMeeting() and empties pendingCall(). Code that looks at
    // the recorded meeting must allow for that one pass in between.
    EXPECT_EQ(detector.pendingCall(), googleMeet);
    pass();
    EXPECT_EQ(detector.recordingMeeting().providers(), QSet<QString>{googleMeet});
    EXPECT_EQ(detector.pendingCall(), std::nullopt);
    EXPECT_EQ(detector.recordingStart(), recorder->startedAt);
}

TEST_F(DetectorFixture, AutoStartRecordsANativeMeetingWithoutAsking) {
    zoomMeeting(true);
    // Automatic start works with offers switched off. Zoom has no lobby state to wait for here, so
    // the second pass starts the recording.
    configure(false, false, true);
    pass();
    EXPECT_EQ(recorder->starts, 1);
    EXPECT_TRUE(panels->shown.isEmpty());
}

TEST_F(DetectorFixture, AFailedStartClearsThePendingCall) {
    // The recorder still counts the attempt, so starts becomes 1 although no recording begins.
    recorder->startWorks = false;
    zoomMeeting(true);
    configure(true, false, true);
    pass();
    EXPECT_EQ(recorder->starts, 1);
    EXPECT_EQ(detector.pendingCall(), std::nullopt);
    // The meeting stays on screen, so these three passes would show a retry on every pass as a
    // growing count.
    pass(3);
    EXPECT_EQ(recorder->starts, 1) << "an announced meeting is not started again";
}

// ---- the end of a recorded meeting

TEST_F(DetectorFixture, TheEndIsAskedSixSecondsAfterTheMeetingVanishedAndClosesWhenItReturns) {
    zoomMeeting(true);
    configure(true, false, true);
    pass(2);  // started at 1.5 s, its meeting taken at 3 s
    ASSERT_EQ(detector.recordingMeeting().providers(), QSet<QString>{zoom});
    zoomMeeting(false);
    // Both steps at the start matter: without the pass at 3 s the recording would have no meeting
    // whose absence could be measured.
    pass(4);  // missed from 4.5 s; 9 s is 4.5 s later
    EXPECT_TRUE(panels->shown.isEmpty());
    pass();  // 10.5 s: 6 seconds
    const auto question = openPrompt();
    ASSERT_TRUE(question);
    EXPECT_TRUE(question->question.ending);
    EXPECT_EQ(question->question.name, QString());
    EXPECT_TRUE(detector.endPrompt());

    // 60 s is longer than the 45 s after which an offer goes, so a timeout shared by both kinds of
    // prompt would show here.
    advance(60s);
    EXPECT_FALSE(question->closed) << "the end question never times out";
    EXPECT_EQ(panels->shown.size(), 1) << "asked once per absence";

    // The return of the meeting withdraws the question without an answer, and the recording runs
    // on with no stop counted.
    zoomMeeting(true);
    pass();
    EXPECT_TRUE(question->closed);
    EXPECT_FALSE(detector.endPrompt());
    EXPECT_EQ(recorder->stops, 0);
}

TEST_F(DetectorFixture, ARecordingWithoutAKnownMeetingNeverAsksToEnd) {
    configure(true);
    // Begun on the recorder directly, so there is no pending call to take over; with no provider
    // known, nothing can go missing and 15 s pass without a question.
    recorder->begin();  // the user's own recording
    pass(10);
    EXPECT_TRUE(detector.recordingMeeting().providers().isEmpty());
    EXPECT_TRUE(panels->shown.isEmpty());
}

// Firefox is read only through our extension: without it Firefox cannot be read at all.
enum class Firefox { none, withoutExtension, withExtension, withExtensionTimedOut };

// One desktop for the automatic stop: how Firefox can be reached, the status of Chrome's tab read
// with 0 for success, and whether the recording should stop by itself.
struct AutoStopCase {
    const char* name;
    Firefox firefox;
    qint64 tabStatus;  // of Chrome's tab read
    bool stops;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failures; without
// it the struct would be shown as raw bytes.
void PrintTo(const AutoStopCase& c, std::ostream* out) {
    *out << c.name;
}

class AutoStop : public DetectorFixture, public ::testing::WithParamInterface<AutoStopCase> {};

// Records Zoom, takes it away and looks at 10.5 s, when the 6 seconds of absence are over. If
// every running browser was read, there is one stop and no open panel. If one was not, the
// automatic stop gives way to the question: no stop and one open panel.
TEST_P(AutoStop, StopsOnlyWhenEveryBrowserCouldBeRead) {
    const AutoStopCase& c = GetParam();
    if (c.firefox != Firefox::none) {
        addApplication(
            {firefoxPid, QStringLiteral("org.mozilla.firefox"), QStringLiteral("Firefox"), false});
    }
    if (c.firefox == Firefox::withoutExtension) {
        // Keyed by process ID, so only Firefox refuses and Chrome keeps answering by tabStatus.
        tabs->authorizationOf.insert(qint32(firefoxPid), -1743);
    }
    if (c.firefox == Firefox::withExtensionTimedOut) {
        tabs->statusOf.insert(qint32(firefoxPid), -1712);
    }
    meetWindow(MeetPage::none);  // Chrome runs, its tabs are read
    tabs->answerStatus = c.tabStatus;
    zoomMeeting(true);
    configure(true, false, true, true);
    pass(2);
    zoomMeeting(false);
    pass(5);
    EXPECT_EQ(recorder->stops, c.stops ? 1 : 0);
    EXPECT_EQ(panels->open().size(), c.stops ? 0 : 1);
    const bool firefoxAsked =
        std::any_of(tabs->requests.cbegin(), tabs->requests.cend(),
                    [](const FakeBrowserTabs::Request& r) { return r.processID == firefoxPid; });
    // Without the extension Firefox must not even be sent a tab request. One that times out has
    // been asked, so the request is recorded there too.
    EXPECT_EQ(firefoxAsked,
              c.firefox == Firefox::withExtension || c.firefox == Firefox::withExtensionTimedOut);
    // A Firefox without the extension is as it always was, not a browser that refused.
    if (c.firefox == Firefox::withoutExtension) {
        EXPECT_FALSE(recorder->browserAccessNote.contains("Firefox"))
            << recorder->browserAccessNote.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    CallDetector, AutoStop,
    ::testing::Values(AutoStopCase{"everythingRead", Firefox::none, 0, true},
                      AutoStopCase{"firefoxWithoutExtension", Firefox::withoutExtension, 0, false},
                      AutoStopCase{"firefoxWithExtension", Firefox::withExtension, 0, true},
                      AutoStopCase{"firefoxNotAnswering", Firefox::withExtensionTimedOut, 0, false},
                      AutoStopCase{"chromeRefused", Firefox::none, -1743, false},
                      AutoStopCase{"chromeTimedOut", Firefox::none, -1712, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The counterpart to the Zoom cases above, where an unreadable Firefox holds back the stop. Here
// the Meet page itself shows that the call was left, so neither the other browsers nor the 6
// seconds count: the first pass after leaving, at 4.5 s, stops the recording.
TEST_F(DetectorFixture, LeavingAGoogleMeetCallStopsAtOnceEvenWithFirefoxRunning) {
    addApplication(
        {firefoxPid, QStringLiteral("org.mozilla.firefox"), QStringLiteral("Firefox"), false});
    tabs->authorizationOf.insert(qint32(firefoxPid), -1743);
    meetWindow(MeetPage::inCall);
    configure(true, false, true, true);
    pass(2);
    ASSERT_EQ(detector.recordingMeeting().providers(), QSet<QString>{googleMeet});
    meetWindow(MeetPage::left);
    pass();
    EXPECT_EQ(recorder->stops, 1);
    EXPECT_TRUE(panels->shown.isEmpty());
}

// ---- configuration

TEST_F(DetectorFixture, AReconfigurationDropsTheBrowserPassInFlight) {
    meetWindow(MeetPage::none);
    configure(true);
    EXPECT_EQ(recorder->browserAccessNote, QString());

    // The pass at 3 s reads a refusing Chrome with a Meet tab, and is held there.
    tabs->answerStatus = -1743;
    tabs->entries = {{meetUrl, QStringLiteral("Meet")}};
    // Must come before the clock moves: the next read then stays blocked inside the browser pass,
    // so configure can be called while that pass is unfinished.
    tabs->holdNextRead();
    advance(3s);
    ASSERT_EQ(tabs->waiting(), 1);

    // From here on the desktop is clean. A room or an access note seen after the release can
    // therefore only come from the held pass of the earlier configuration.
    tabs->answerStatus = 0;
    tabs->entries.clear();
    configure(true, false, false, true);  // automatic stop switched on
    tabs->open();
    settle();
    pass();
    EXPECT_TRUE(detector.browserRooms().isEmpty());
    EXPECT_EQ(recorder->browserAccessNote, QString());
    EXPECT_EQ(recorder->meetingStatus, nothingDetected);
    // Two are the main loop and the browser loop of the new configuration; a higher count would
    // mean that an old loop survived beside them.
    EXPECT_EQ(detector.runningLoops(), 2) << "the earlier loops have ended";
}

// The switches as they stand after the change, in the order configure takes them. The tests begin
// with offers and automatic start on and the other two off.
struct SwitchChange {
    const char* name;
    bool enabled, tabs, autoStart, autoStop;
};

void PrintTo(const SwitchChange& c, std::ostream* out) {
    *out << c.name;
}

class SwitchChanged : public DetectorFixture, public ::testing::WithParamInterface<SwitchChange> {
protected:
    void reconfigure() {
        const SwitchChange& c = GetParam();
        configure(c.enabled, c.tabs, c.autoStart, c.autoStop);
    }
};

// Stopped from the window while the call is still on screen: the same meeting is not taken up
// again, neither recorded nor offered.
TEST_P(SwitchChanged, DuringARecordedMeetingTheMeetingIsNotRecordedAgainAfterAStop) {
    zoomMeeting(true);
    configure(true, false, true);
    pass(2);
    ASSERT_EQ(recorder->starts, 1);
    reconfigure();
    pass();
    // Puts the recorder into the state after a stop without going through the detector, which has
    // to notice on its next pass that the recording is gone.
    recorder->currentActivity = MeetingRecorder::Activity::idle;
    recorder->startedAt.reset();
    // Four passes are more than the two an unknown meeting needs to be offered or started, so a
    // meeting forgotten during the reconfiguration would show up here.
    pass(4);
    EXPECT_EQ(recorder->starts, 1);
    EXPECT_TRUE(panels->shown.isEmpty());
}

// The question opens at 10.5 s under the old switches. It has to survive the new ones, not be
// asked twice, and keep an answer that still reaches the recorder.
TEST_P(SwitchChanged, TheEndQuestionStaysAndStillAnswers) {
    zoomMeeting(true);
    configure(true, false, true);
    pass(2);
    zoomMeeting(false);
    pass(5);
    const auto question = openPrompt();
    ASSERT_TRUE(question);
    reconfigure();
    pass(3);
    EXPECT_FALSE(question->closed);
    EXPECT_TRUE(detector.endPrompt());
    EXPECT_EQ(panels->shown.size(), 1) << "asked once per absence";
    EXPECT_EQ(recorder->stops, 0);
    // On a question about the end, false means that recording should not go on, so it leads to
    // exactly one stop.
    question->question.record(false);
    settle();
    EXPECT_EQ(recorder->stops, 1);
}

// The last argument turns the case name into the test name. GoogleTest accepts only letters,
// digits and underscores there and needs each name to be unique.
INSTANTIATE_TEST_SUITE_P(CallDetector, SwitchChanged,
                         // The first is what ticking the card's checkbox writes.
                         ::testing::Values(SwitchChange{"autoStopTicked", true, false, true, true},
                                           SwitchChange{"autoStartOff", true, false, false, false},
                                           SwitchChange{"promptsOff", false, false, true, false},
                                           SwitchChange{"backgroundTabsOn", true, true, true,
                                                        false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A dismissal belongs to the signed-in owner. With user-1 still signed in, switching background
// tabs on keeps it; after a change to user-2 the same Zoom meeting is offered again within two
// passes.
TEST_F(DetectorFixture, ADismissedOfferStaysDismissedAcrossASwitchChangeButNotForANewOwner) {
    struct Row {
        const char* owner;
        bool offeredAgain;
    };
    zoomMeeting(true);
    for (const Row& row : {Row{"user-1", false}, Row{"user-2", true}}) {
        SCOPED_TRACE(row.owner);
        configure(true);
        pass();
        const auto offer = openPrompt();
        ASSERT_TRUE(offer);
        offer->question.dismiss();
        recorder->signedIn = QString::fromLatin1(row.owner);
        configure(true, true);
        pass(2);
        EXPECT_EQ(openPrompt() != nullptr, row.offeredAgain);
        if (const auto again = openPrompt()) {
            again->question.dismiss();
        }
        recorder->signedIn = QStringLiteral("user-1");
        // The second row depends on this step. Zoom stays on screen and was dismissed in the first
        // row, so the new offer that row asserts comes only if switching off has dropped the
        // dismissal.
        configure(false);
    }
}

TEST_F(DetectorFixture, ABrowserPassNamesTheBrowsersItCouldNotRead) {
    meetWindow(MeetPage::none);
    tabs->answerStatus = -1743;
    configure(true);
    EXPECT_EQ(recorder->browserAccessNote,
              QStringLiteral("Для распознавания вкладок разрешите Vornic Dededada управлять "
                             "браузером: Google Chrome."));
    // A refusal both names the browser in the note and marks the browsers as not fully read, the
    // state that keeps an automatic stop from happening.
    EXPECT_FALSE(detector.browsersOK());
    tabs->answerStatus = 0;
    tabs->entries = {{meetUrl, QStringLiteral("Meet")}};
    // The browser loop has its own step of 3 s. Its next pass replaces the earlier result as a
    // whole: the note is cleared and the Meet tab becomes a room.
    advance(3s);
    EXPECT_EQ(recorder->browserAccessNote, QString());
    EXPECT_TRUE(detector.browsersOK());
    EXPECT_EQ(detector.browserRooms().value(meetUrl), googleMeet);
}

// Chromium and Google Chrome share an identifier; each has its own extension host.
TEST_F(DetectorFixture, BrowsersSharingAnIdentifierAreEachReadAndNamed) {
    constexpr qint64 chromiumPid = 13;
    const QString teamsUrl = QStringLiteral("https://teams.live.com/meet/9312345678");
    meetWindow(MeetPage::none);
    addApplication(
        {chromiumPid, QStringLiteral("com.google.Chrome"), QStringLiteral("Chromium"), false});
    // The answers are set per process ID because the bundle identifier is the same for both. If
    // the detector kept its results by identifier, one of the two rooms would be lost.
    tabs->entriesOf.insert(qint32(chromePid), {{meetUrl, QStringLiteral("Meet")}});
    tabs->entriesOf.insert(qint32(chromiumPid), {{teamsUrl, QStringLiteral("Teams")}});
    configure(true);
    EXPECT_EQ(detector.browserRooms(),
              (QHash<QString, QString>{{meetUrl, googleMeet},
                                       {teamsUrl, QStringLiteral("Microsoft Teams")}}));
    EXPECT_TRUE(detector.browsersOK());

    // Only Chromium refuses now, so the note has to take the application's own name; a name looked
    // up by identifier would give Google Chrome.
    tabs->statusOf.insert(qint32(chromiumPid), -1743);
    advance(3s);
    EXPECT_FALSE(detector.browsersOK());
    EXPECT_EQ(recorder->browserAccessNote,
              QStringLiteral("Для распознавания вкладок разрешите Vornic Dededada управлять "
                             "браузером: Chromium."));
}

struct IdleCase {
    const char* name;
    QString owner;
    bool enabled, autoStart, autoStop;
};

void PrintTo(const IdleCase& c, std::ostream* out) {
    *out << c.name;
}

class NothingRuns : public DetectorFixture, public ::testing::WithParamInterface<IdleCase> {};

// Background tabs are on in both cases, so that switch alone must not start a loop. The status
// keeps its initial text, which shows that not even the pass at 0 s took place.
TEST_P(NothingRuns, WithoutAnOwnerOrWithEverySwitchOff) {
    const IdleCase& c = GetParam();
    recorder->signedIn = c.owner;
    zoomMeeting(true);
    configure(c.enabled, true, c.autoStart, c.autoStop);
    pass(4);
    EXPECT_EQ(detector.runningLoops(), 0);
    EXPECT_EQ(recorder->meetingStatus, QStringLiteral("(never written)"));
    EXPECT_TRUE(panels->shown.isEmpty());
    EXPECT_EQ(recorder->starts, 0);
}

INSTANTIATE_TEST_SUITE_P(CallDetector, NothingRuns,
                         ::testing::Values(IdleCase{"nobodySignedIn", "", true, true, true},
                                           IdleCase{"allSwitchesOff", "user-1", false, false,
                                                    false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The main loop notices the missing owner on its own next pass, without a call to configure.
TEST_F(DetectorFixture, SigningOutEndsTheMainLoop) {
    configure(true);
    recorder->signedIn.clear();
    pass();
    EXPECT_EQ(detector.runningLoops(), 1) << "only the browser loop runs on";
}

namespace {

// Every thread of a pool held until this goes.
class BusyPool {
public:
    explicit BusyPool(QThreadPool* pool) : pool_(pool) {
        for (int i = 0; i < pool_->maxThreadCount(); ++i) {
            pool_->start([this] {
                std::unique_lock lock(mutex_);
                // The predicate covers spurious wake-ups and also a job that gets its thread only
                // after the notification: it finds the flag set and returns at once.
                released_.wait(lock, [this] { return free_; });
            });
        }
    }
    ~BusyPool() {
        {
            // The flag changes under the mutex so that a job between its check and its wait cannot
            // miss the wake-up. The inner scope frees the lock before the jobs are notified.
            std::lock_guard lock(mutex_);
            free_ = true;
        }
        released_.notify_all();
        // Has to finish before the members are destroyed, since the jobs still lock the mutex on
        // their way out.
        pool_->waitForDone();
    }

private:
    QThreadPool* pool_;
    std::mutex mutex_;
    std::condition_variable released_;
    bool free_ = false;
};

}  // namespace

// Qt's shared pool, where the update unpacks and verifies, may be busy for long.
TEST_F(DetectorFixture, DetectionGoesOnWhileQtsSharedPoolIsBusy) {
    // Taken before configure, so even the first detection pass meets a full pool. If detection ran
    // its work there, no offer would come.
    const BusyPool busy(QThreadPool::globalInstance());
    zoomMeeting(true);
    configure(true);
    pass();
    EXPECT_EQ(detector.offered(), zoom);
}

// ---- the texts

TEST(DetectorTexts, StatusNamesProvidersInAscendingOrder) {
    // Given out of order on purpose: Zoom, Google Meet, Slack must come out as Google Meet, Slack,
    // Zoom.
    EXPECT_EQ(DetectorTexts::meetingStatus({"Zoom", "Google Meet", "Slack"}),
              QStringLiteral("Обнаружена встреча: Google Meet, Slack, Zoom."));
    EXPECT_EQ(DetectorTexts::meetingStatus({}), nothingDetected);
}

TEST(DetectorTexts, RefusalsComeBeforeFailedReads) {
    const QString refused =
        QStringLiteral("Для распознавания вкладок разрешите Vornic Dededada управлять браузером: ");
    const QString failed = QStringLiteral("Не удалось прочитать адрес вкладки: ");
    // With both lists filled only the refusals are written; Opera's failed read is left out until
    // no browser refuses.
    EXPECT_EQ(DetectorTexts::browserAccessNote({"Brave", "Google Chrome"}, {"Opera"}),
              refused + "Brave, Google Chrome.");
    EXPECT_EQ(DetectorTexts::browserAccessNote({}, {"Opera", "Vivaldi"}),
              failed + "Opera, Vivaldi.");
    EXPECT_EQ(DetectorTexts::browserAccessNote({}, {}), QString());
    // The identifier is matched in lower case here, while the desktop reports it with a capital C.
    // An unknown identifier comes back unchanged.
    EXPECT_EQ(DetectorTexts::browserName("com.google.chrome"), QStringLiteral("Google Chrome"));
    EXPECT_EQ(DetectorTexts::browserName("com.example.Unknown"),
              QStringLiteral("com.example.Unknown"));
}
