#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <chrono>
#include <functional>

#include "platform/SignalSources.h"

// What the desktop shows about meetings right now, reduced by the meeting rules to provider
// names and room keys. Every call is one self-contained sample that may block for a while (the
// accessibility walk up to about 1.2 s plus one messaging time-out): never call it on the
// window's thread. A source that cannot be read counts as showing nothing.
class QuietWindows;

namespace MacSignals {

using Clock = std::chrono::steady_clock;
// Where the accessibility walk reads the time; tests pass their own.
using Now = std::function<Clock::time_point()>;

// Lower-cased bundle identifiers of the processes running audio input and output.
struct AudioApps {
    QSet<QString> input;
    QSet<QString> output;
};

// Meeting rooms open in browser windows, as the accessibility tree shows them.
struct BrowserView {
    QHash<QString, QString> rooms;  // room key -> provider
    QSet<QString> ended;            // Google Meet rooms the user has left
    bool activeMeet = false;        // some Google Meet room shows its leave-call button

    bool operator==(const BrowserView&) const = default;
};

// The meeting tabs of one browser read through the tab bridge, with the bridge's outcome.
struct Tabs {
    QHash<QString, QString> rooms;  // room key -> provider
    bool denied = false;            // automation of the browser refused
    bool ok = false;                // the read finished
    qint64 status = 0;              // the bridge's status, 0 on success

    bool operator==(const Tabs&) const = default;
};

// Each reading takes sources with every piece there: a null object (withNullObjects) for one
// the desktop lacks.
AudioApps audioApps(const SignalSources& sources);

// Providers of the ordinary windows that look like a meeting.
QSet<QString> windows(const SignalSources& sources);

// Walks the browsers' accessibility trees, the active application first, for at most 1.2 s.
// With `quiet`, windows that showed no meeting a moment ago and still show the same page are
// not walked again (see QuietWindows).
BrowserView accessibleRooms(const SignalSources& sources, const Now& now = Clock::now,
                            QuietWindows* quiet = nullptr);

// The meeting rooms among the tabs of the running `browser` (its own process: two browsers may
// share an identifier): the active tab of each window, or every tab when `background`. A
// browser that is no longer running is no error.
Tabs tabs(const SignalSources& sources, const RunningApplication& browser, bool background);

}  // namespace MacSignals
