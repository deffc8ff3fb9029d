/*
 * Runs meeting detection as two coroutine loops that sample on pool threads and apply what they
 * find to the detector's members. The browser loop publishes rooms, read status and the Firefox
 * processes it covered after a full pass; the main loop merges those rooms with its own window and
 * accessibility samples and passes the resulting providers to the idle or the recording branch.
 * After sampling, a pass goes on only if the detector still exists and its handle and generation
 * are current, so a loop from an earlier configuration does not apply its findings.
 */
#include <QLoggingCategory>
#include <QPointer>
#include <algorithm>
#include <tuple>

#include "detect/CallDetector.h"
#include "detect/DetectionThreads.h"
#include "detect/DetectorTexts.h"
#include "detect/MeetingRules.h"
#include "platform/base/OffThread.h"

using namespace std::chrono_literals;

// What each pass saw, for whoever needs to know why a meeting was or was not taken up
// (QT_LOGGING_RULES="vornic.detector.debug=true").
Q_LOGGING_CATEGORY(detectorLog, "vornic.detector", QtWarningMsg)

namespace {

const QString googleMeet = QStringLiteral("Google Meet");
const QString firefox = QStringLiteral("org.mozilla.firefox");

bool isFirefox(const RunningApplication& application) {
    return application.bundleID.toLower() == firefox;
}

// Firefox has no scripting of its own: only a Firefox in which our extension is connected can
// be read, and then like any other browser.
bool scriptable(const SignalSources& sources, const RunningApplication& application) {
    if (!MeetingRules::browsers().contains(application.bundleID.toLower())) {
        return false;
    }
    // Short-circuits for other browsers, so only Firefox is asked for authorisation here; status 0
    // means it can be read.
    return !isFirefox(application) ||
           sources.browserTabs->authorizeBrowser(qint32(application.processID)) == 0;
}

// The running browsers that the tab bridge can read, each process once, by identifier then
// process: browsers that share an identifier (Chromium and Google Chrome) are each read.
QList<RunningApplication> scriptableBrowsers(const SignalSources& sources) {
    QList<RunningApplication> browsers;
    for (const RunningApplication& application :
         sources.runningApplications->runningApplications()) {
        if (!browsers.contains(application) && scriptable(sources, application)) {
            browsers << application;
        }
    }
    // The order decides how the refused and failed lists are filled and which browser's entry wins
    // for a duplicate room key. Two processes 410 and 87 with one identifier are read as 87, then
    // 410.
    std::sort(browsers.begin(), browsers.end(),
              [](const RunningApplication& a, const RunningApplication& b) {
                  return std::tie(a.bundleID, a.processID) < std::tie(b.bundleID, b.processID);
              });
    return browsers;
}

// The name the user knows a browser by, the identifier's when the process gives none.
QString browserName(const RunningApplication& browser) {
    return browser.localizedName.isEmpty() ? DetectorTexts::browserName(browser.bundleID)
                                           : browser.localizedName;
}

bool isRecording(const std::weak_ptr<MeetingRecorder>& recorder) {
    const std::shared_ptr<MeetingRecorder> model = recorder.lock();
    return model && model->activity() == MeetingRecorder::Activity::recording;
}

// What the main loop samples in each pass, in this order.
struct DesktopSample {
    QSet<QString> windows;
    MacSignals::BrowserView view;
};

}  // namespace

QCoro::Task<void> CallDetector::browserLoop(bool tabs, WeakRecorder recorder, quint64 generation,
                                            LoopHandle handle) {
    QPointer<CallDetector> self(this);
    std::shared_ptr<LoopClock> clock = services_.clock;
    ++runningLoops_;
    while (self && !*handle) {
        // During a recording every tab counts: a meeting in a background tab is still open.
        const bool background = tabs || isRecording(recorder);
        if (!co_await browserPass(background, generation, handle) || !self) {
            break;
        }
        // A recording is watched closely; reading every tab of every window is slower.
        const auto pause = isRecording(recorder) ? 2000ms : tabs ? 6000ms : 3000ms;
        // Cancellation does not cut the sleep short. The handle is looked at again only
        // afterwards, so runningLoops_ still counts a cancelled loop for the rest of its pause.
        co_await clock->sleep(pause);
    }
    if (self) {
        --runningLoops_;
    }
}

QCoro::Task<bool> CallDetector::browserPass(bool background, quint64 generation,
                                            LoopHandle handle) {
    QPointer<CallDetector> self(this);
    const SignalSources sources = services_.sources;
    auto listing = [sources] { return scriptableBrowsers(sources); };
    const QList<RunningApplication> browsers =
        co_await offThread(DetectionThreads::pool(), listing);
    QHash<QString, QString> rooms;
    QStringList refused;
    QStringList failed;
    QSet<qint64> firefoxRead;
    // With no readable browser running this stays true, so an empty pass counts as fully read.
    bool allOK = true;
    for (const RunningApplication& browser : browsers) {
        // Stopping here leaves a partial result, but the same two conditions make the check after
        // the loop return false, so it is never published.
        if (!self || *handle) {
            break;
        }
        // Noted before the read and kept even if the read fails; a failure clears allOK instead,
        // which still counts against an automatic stop.
        if (isFirefox(browser)) {
            firefoxRead << browser.processID;
        }
        auto reading = [sources, browser, background] {
            return MacSignals::tabs(sources, browser, background);
        };
        const MacSignals::Tabs read = co_await offThread(DetectionThreads::pool(), reading);
        rooms.insert(read.rooms);
        allOK = allOK && read.ok;
        if (read.denied) {
            refused << browserName(browser);
        } else if (!read.ok) {
            failed << browserName(browser);
        }
    }
    if (!self || !self->alive(generation, handle)) {
        co_return false;
    }
    // The three members are replaced with no suspension between them, so the main loop never
    // combines rooms from one pass with the status of another.
    browserRooms_ = rooms;
    browsersOK_ = allOK;
    firefoxRead_ = firefoxRead;
    qCDebug(detectorLog) << "browser pass:" << browsers.size() << "browsers, rooms" << rooms
                         << "refused" << refused << "failed" << failed;
    if (const Recorder model = recorder_.lock()) {
        model->setBrowserAccessNote(DetectorTexts::browserAccessNote(refused, failed));
    }
    co_return true;
}

QCoro::Task<void> CallDetector::mainLoop(WeakRecorder recorder, quint64 generation,
                                         LoopHandle handle) {
    QPointer<CallDetector> self(this);
    std::shared_ptr<LoopClock> clock = services_.clock;
    ++runningLoops_;
    while (co_await mainPass(recorder, generation, handle)) {
        co_await clock->sleep(1500ms);
    }
    if (self) {
        --runningLoops_;
    }
}

QCoro::Task<bool> CallDetector::mainPass(WeakRecorder recorder, quint64 generation,
                                         LoopHandle handle) {
    QPointer<CallDetector> self(this);
    const auto signedIn = [&recorder] {
        const Recorder model = recorder.lock();
        return model && !model->owner().isEmpty();
    };
    if (*handle || !signedIn()) {
        co_return false;
    }
    const SignalSources sources = services_.sources;
    auto windowSample = [sources] { return MacSignals::windows(sources); };
    // The shared pointer is captured by value, so the cache outlives the detector if that is
    // destroyed during the walk.
    auto viewSample = [sources, quiet = quietWindows_] {
        return MacSignals::accessibleRooms(sources, MacSignals::Clock::now, quiet.get());
    };
    DesktopSample sample;
    sample.windows = co_await offThread(DetectionThreads::pool(), windowSample);
    sample.view = co_await offThread(DetectionThreads::pool(), viewSample);
    // A sign-out or a new configuration can arrive during the two samples, so the conditions
    // checked at the top are checked again.
    if (!self || !self->alive(generation, handle) || !signedIn()) {
        co_return false;
    }
    const Recorder model = recorder.lock();
    const QSet<QString> now = current(sample.windows, sample.view);
    qCDebug(detectorLog) << "pass: windows" << sample.windows << "browser rooms" << browserRooms_
                         << "accessible rooms" << sample.view.rooms << "leave button"
                         << sample.view.activeMeet << "recorder"
                         << static_cast<int>(model->activity());
    model->setMeetingStatus(DetectorTexts::meetingStatus(now));
    if (model->activity() == MeetingRecorder::Activity::idle) {
        co_await idlePass(model, now, sample.view);
    } else if (model->activity() == MeetingRecorder::Activity::recording) {
        co_await recordingPass(model, now, sample.view);
    } else {
        closePrompt();
    }
    co_return static_cast<bool>(self);
}

QSet<QString> CallDetector::current(const QSet<QString>& windows,
                                    const MacSignals::BrowserView& view) const {
    QSet<QString> providers = windows;
    // Ended calls are dropped by room, not by provider. With rooms k1 and k2 both mapped to Google
    // Meet and k1 ended, k2 still adds Google Meet; a window or an accessible room can add it as
    // well.
    for (auto room = browserRooms_.cbegin(); room != browserRooms_.cend(); ++room) {
        if (!view.ended.contains(room.key())) {
            providers.insert(room.value());
        }
    }
    for (const QString& provider : view.rooms) {
        providers.insert(provider);
    }
    return providers;
}

QCoro::Task<void> CallDetector::idlePass(Recorder recorder, QSet<QString> current,
                                         MacSignals::BrowserView view) {
    const QStringList announced = presence_.sample(current, services_.clock->now());
    recordingStart_.reset();
    if (endPrompt_ || (offered_ && !current.contains(*offered_))) {
        closePrompt();
    }
    QString candidate;
    // A waiting Meet call was already announced when it was offered, so this branch must not
    // depend on announced. Pass 1 shows a room without the leave button: offered, waitForMeet_
    // set. Pass 2 announces nothing and returns with the flag kept. Pass 3 sees the button and
    // starts recording.
    if (current.contains(googleMeet) && waitForMeet_ && view.activeMeet) {
        candidate = googleMeet;
    } else {
        if (!current.contains(googleMeet)) {
            waitForMeet_ = false;
        }
        if (announced.isEmpty()) {
            co_return;
        }
        // If several meetings are announced together, only the first is taken up in this pass.
        candidate = announced.first();
    }
    waitForMeet_ = false;
    if (switches_.autoStart) {
        if (candidate != googleMeet || view.activeMeet) {
            co_await startRecording(recorder, candidate);
        } else if (!prompt_) {
            // A Meet room before the user joined the call: offered now, recorded once joined.
            waitForMeet_ = true;
            present(googleMeet, false);
        }
    } else if (switches_.prompts && !prompt_) {
        present(candidate, false);
    }
}

QCoro::Task<void> CallDetector::startRecording(Recorder recorder, QString candidate) {
    QPointer<CallDetector> self(this);
    closePrompt();
    // Set before the wait so that recordingPass() can add this provider to the meeting even if the
    // sample no longer shows it. After a successful start it is left for that pass to consume;
    // after a failure it is cleared here.
    pendingCall_ = candidate;
    co_await recorder->start();
    if (self && recorder->activity() != MeetingRecorder::Activity::recording) {
        pendingCall_.reset();
    }
}

QCoro::Task<void> CallDetector::recordingPass(Recorder recorder, QSet<QString> current,
                                              MacSignals::BrowserView view) {
    if (recordingStart_ != recorder->started()) {
        // A recording has begun since the last pass, whoever started it.
        closePrompt();
        recordingStart_ = recorder->started();
        QSet<QString> meeting = current;
        if (pendingCall_) {
            meeting.insert(*pendingCall_);
        }
        recordingMeeting_.began(meeting);
        pendingCall_.reset();
    }
    if (!current.isEmpty() && endPrompt_) {
        closePrompt();
    }
    const bool left = !view.ended.isEmpty();
    // Leaving Meet proves the end only when Meet was the whole meeting. With Google Meet and a
    // second provider in the set this is false, as the other one may still be going on.
    const bool explicitExit = left && recordingMeeting_.providers() == QSet<QString>{googleMeet};
    if (!recordingMeeting_.ended(current, services_.clock->now(), true, explicitExit)) {
        co_return;
    }
    // Stopping without asking needs evidence: a call seen as ended, or every browser read and no
    // unread Firefox. With browsersOK_ true, left false and Firefox process 512 absent from
    // firefoxRead_, the user is asked instead.
    if (switches_.autoStop && (left || (browsersOK_ && !unreadFirefoxRunning()))) {
        co_await recorder->stop();
    } else {
        present(QString(), true);
    }
}

// A Firefox whose tabs were not read may still hold the meeting.
bool CallDetector::unreadFirefoxRunning() const {
    // Asked anew here, so a Firefox started after the last browser pass counts as unread.
    const QList<RunningApplication> running =
        services_.sources.runningApplications->applications(firefox);
    return std::any_of(running.cbegin(), running.cend(), [this](const RunningApplication& each) {
        return !firefoxRead_.contains(each.processID);
    });
}
