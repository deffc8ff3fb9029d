/*
 * Keeps the time of the last empty walk per window, with one mutex held for the whole of each
 * lookup or update.
 */
#include "detect/QuietWindows.h"

QuietWindows::QuietWindows(std::chrono::milliseconds rest) : rest_(rest) {}

bool QuietWindows::resting(const Window& window, Clock::time_point now) {
    QMutexLocker lock(&mutex_);
    // Windows that rested long enough (or closed) are forgotten.
    quiet_.removeIf([&](const auto& entry) { return now - entry.value() >= rest_; });
    // Expired entries are already gone, so presence is enough: with a rest of 10 s, an entry 9 s
    // old still rests and one of 10 s does not.
    return quiet_.contains(window);
}

void QuietWindows::walked(const Window& window, bool unsettled, Clock::time_point now) {
    QMutexLocker lock(&mutex_);
    if (unsettled) {
        quiet_.remove(window);
    } else {
        quiet_.insert(window, now);
    }
}
