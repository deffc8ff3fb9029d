#pragma once

#include <QString>
#include <optional>

#include "detect/MacSignals.h"
#include "detect/MeetingRules.h"
#include "platform/AccessibilityTree.h"

// The end of the time one accessibility sample may take.
struct WalkDeadline {
    MacSignals::Now now;
    MacSignals::Clock::time_point at;

    bool passed() const { return now() >= at; }
};

// What one browser window's accessibility tree says: the meeting room it shows and, for a
// Google Meet page, which of the call's buttons it offers.
struct BrowserWindowReading {
    std::optional<MeetingRules::Room> room;
    bool leaveSeen = false;
    bool rejoinSeen = false;
    // The window shows a page (its document, or a page found in it); browsers also keep
    // untitled frames and alerts as windows.
    bool page = false;
    // Neither the deadline nor an element that could not be read cut the walk short: what it
    // did not find is not there.
    bool complete = true;
};

// Walks one window depth first, the browser's own controls and the Google Meet page only,
// until the deadline or `maxElements` visited elements. Where the browser searches its own tree,
// the pages, fields and buttons are found that way (each found element counts as visited).
BrowserWindowReading walkBrowserWindow(AccessibleElement& window, const WalkDeadline& deadline,
                                       int maxElements = 800);
