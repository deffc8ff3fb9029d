/*
 * Samples the desktop by three routes: window titles combined with audio use, a timed walk through
 * browser accessibility trees, and the tab bridge. The first and third hand their raw text to
 * MeetingRules, while the walk collects rooms that walkBrowserWindow reports. Nothing is kept here
 * between calls; only a QuietWindows passed in by the caller links one walk to the next. The
 * sources are dereferenced unchecked, so they must have been through withNullObjects.
 */
#include "detect/MacSignals.h"

#include <QList>
#include <algorithm>

#include "detect/BrowserWindowWalk.h"
#include "detect/MeetingRules.h"
#include "detect/QuietWindows.h"
#include "platform/ScriptingStatus.h"

namespace MacSignals {

namespace {

// The time one accessibility sample may take, and how long one request may wait for an
// application that does not answer.
constexpr std::chrono::milliseconds walkBudget{1200};
// Twelve unanswered requests in a row use up the whole walk budget: 12 × 100 ms = 1200 ms.
constexpr std::chrono::milliseconds messagingTimeout{100};
// Windows walked in one sample that turn out to show a page.
constexpr int maxWindows = 12;

// Audio often runs in an auxiliary process of the application ("<bundle>.helper…").
bool usesAudio(const QSet<QString>& identifiers, const QString& bundle) {
    // The dot keeps similar names apart: "com.example.app.helper.audio" counts for
    // "com.example.app", "com.example.application" does not. Both sides must already be
    // lower-cased.
    const QString helper = bundle + QLatin1String(".helper");
    return std::any_of(identifiers.cbegin(), identifiers.cend(), [&](const QString& identifier) {
        return identifier == bundle || identifier.startsWith(helper);
    });
}

// The owners of one sample's windows, each process asked about once.
class Owners {
public:
    // Made afresh for each sample, because the system may give a finished process's number to
    // another application.
    explicit Owners(RunningApplications& applications) : applications_(applications) {}

    // The reference points into the hash, and a later call may insert and move its entries, so use
    // it before asking about another process. A process without an application is remembered too,
    // as nullopt.
    const std::optional<RunningApplication>& of(qint64 processID) {
        auto found = known_.find(processID);
        if (found == known_.end()) {
            found = known_.insert(processID, applications_.application(processID));
        }
        return *found;
    }

private:
    RunningApplications& applications_;
    QHash<qint64, std::optional<RunningApplication>> known_;
};

std::optional<QString> classify(const WindowRecord& window, Owners& owners,
                                const AudioApps& audio) {
    // Layer 0 holds ordinary windows; menus, panels and overlays lie on others.
    if (window.layer != 0 || !window.ownerPID) {
        return std::nullopt;
    }
    const auto& owner = owners.of(*window.ownerPID);
    if (!owner || owner->bundleID.isEmpty()) {
        return std::nullopt;
    }
    const QString bundle = owner->bundleID.toLower();
    // A window without a readable name is judged with an empty title, so only its owner's audio
    // use can still tell a call.
    return MeetingRules::window(bundle, owner->localizedName, window.name.value_or(QString()),
                                usesAudio(audio.input, bundle), usesAudio(audio.output, bundle));
}

// Browsers, Firefox included, and the installed Google Meet web application.
bool showsWebPages(const RunningApplication& application) {
    return MeetingRules::browsers().contains(application.bundleID.toLower()) ||
           application.localizedName.toLower() == QLatin1String("google meet");
}

void record(const BrowserWindowReading& reading, BrowserView& view) {
    if (!reading.room) {
        return;
    }
    const MeetingRules::Room& room = *reading.room;
    // A rejoin button alone means the user has left. When both buttons are seen the room still
    // counts as open.
    if (reading.rejoinSeen && !reading.leaveSeen) {
        view.ended.insert(room.key);
        return;
    }
    view.rooms.insert(room.key, room.provider);
    if (room.provider == QLatin1String("Google Meet") && reading.leaveSeen) {
        view.activeMeet = true;
    }
}

// Adds to `view` as it goes, so a walk cut short by the deadline keeps the rooms found so far.
void readApplication(AccessibilityTree& tree, const RunningApplication& application,
                     const WalkDeadline& deadline, QuietWindows* quiet, BrowserView& view) {
    const auto element = tree.application(application.processID, messagingTimeout);
    const auto windows = element ? element->elements("AXWindows") : std::nullopt;
    if (!windows) {
        return;
    }
    int pages = 0;
    for (qsizetype i = 0; i < windows->size() && pages < maxWindows; ++i) {
        if (deadline.passed()) {
            return;
        }
        const auto& window = windows->at(i);
        if (!window) {
            continue;
        }
        // Without `quiet` the title stays empty, and that is what guards both uses of the pointer
        // below. A window whose title cannot be read is walked on every pass.
        const std::optional<QString> title = quiet ? window->text("AXTitle") : std::nullopt;
        const QuietWindows::Window place{application.processID, i, title.value_or(QString())};
        if (title && quiet->resting(place, deadline.now())) {
            continue;
        }
        const BrowserWindowReading reading = walkBrowserWindow(*window, deadline);
        // Untitled frames and alerts cost little and would push real windows out.
        pages += reading.page ? 1 : 0;
        // Only a window read to the end, under a title that could be read, showed no meeting.
        if (title) {
            quiet->walked(place, reading.room || !reading.complete, deadline.now());
        }
        record(reading, view);
    }
}

// The active application first, the others in the order the desktop gave.
QList<RunningApplication> activeFirst(QList<RunningApplication> applications) {
    // The walk may run out of time, so the application in use must come first. The comparison
    // treats two applications of equal state as equal, and the stable sort then keeps their order.
    std::stable_sort(applications.begin(), applications.end(),
                     [](const RunningApplication& a, const RunningApplication& b) {
                         return a.active && !b.active;
                     });
    return applications;
}

}  // namespace

AudioApps audioApps(const SignalSources& sources) {
    AudioApps apps;
    const auto processes = sources.audioProcesses->audioProcesses();
    // Without a process list both sets stay empty, and windows can then be recognised by their
    // titles only.
    if (!processes) {
        return apps;
    }
    for (const AudioProcess& process : *processes) {
        if (process.bundleID.isEmpty()) {
            continue;
        }
        const QString bundle = process.bundleID.toLower();
        if (process.runningInput) {
            apps.input.insert(bundle);
        }
        if (process.runningOutput) {
            apps.output.insert(bundle);
        }
    }
    return apps;
}

QSet<QString> windows(const SignalSources& sources) {
    QSet<QString> providers;
    const AudioApps audio = audioApps(sources);
    Owners owners(*sources.runningApplications);
    for (const WindowRecord& window : sources.windowList->windows()) {
        if (auto provider = classify(window, owners, audio)) {
            providers.insert(*provider);
        }
    }
    return providers;
}

BrowserView accessibleRooms(const SignalSources& sources, const Now& now, QuietWindows* quiet) {
    BrowserView view;
    if (!sources.accessibility->trusted()) {
        return view;
    }
    // One deadline covers all applications together, so a slow browser leaves less time for those
    // after it.
    const WalkDeadline deadline{now, now() + walkBudget};
    const auto applications = activeFirst(sources.runningApplications->runningApplications());
    for (const RunningApplication& application : applications) {
        if (deadline.passed()) {
            break;
        }
        if (showsWebPages(application)) {
            readApplication(*sources.accessibility, application, deadline, quiet, view);
        }
    }
    return view;
}

Tabs tabs(const SignalSources& sources, const RunningApplication& browser, bool background) {
    Tabs result;
    // The browser may have quit since it was listed, or its process number may now belong to
    // another application. Either way there are no tabs to read, which counts as a finished read
    // with no rooms.
    const auto running = sources.runningApplications->application(browser.processID);
    if (!running || running->bundleID.compare(browser.bundleID, Qt::CaseInsensitive) != 0) {
        result.ok = true;
        return result;
    }
    const bool safari = browser.bundleID.toLower() == QLatin1String("com.apple.safari");
    result.status = 0;
    const QList<QStringList> entries = sources.browserTabs->browserTabs(
        qint32(browser.processID), safari, background, result.status);
    for (const QStringList& entry : entries) {
        // An entry is an address followed by a title. A tab still at a room's address is dropped
        // when its title says the call is over, such as "You left the meeting".
        if (entry.size() != 2 || MeetingRules::endedTitle(entry.at(1))) {
            continue;
        }
        if (const auto room = MeetingRules::browserRoom(entry.at(0))) {
            result.rooms.insert(room->key, room->provider);
        }
    }
    // Rooms already gathered are kept even when the status reports a failure, so check `ok` before
    // taking a missing room as closed.
    result.denied = result.status == ScriptingStatus::refused;
    result.ok = result.status == 0;
    return result;
}

}  // namespace MacSignals
